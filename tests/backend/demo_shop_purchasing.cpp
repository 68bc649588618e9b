// The demo shop's buying of stock: the purchase options with the user's last
// choices, the start of a purchase (one product, an earlier order or the last
// one), the product lookup with its units of purchase and their last costs,
// and the quick purchase, which makes one purchase order per token (listed
// with the other purchase orders: received, or pending until approved) and
// adds the stock in base units to the receiving shop when the user's
// purchases need no approval.
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

std::string costKey(const Json& productId, const Json& uomId) {
    return productId.dump() + "/" + uomId.dump();
}

// A discontinued product still named by the last order.
constexpr const char* kDiscontinued = "Soda ya chupa 300ml (zamani)";

}  // namespace

void DemoShop::mountPurchasing(TestBackend& backend) {
    {
        std::lock_guard lock(mutex_);
        seedPurchasingLocked();
    }
    backend.handle("GET", "/purchases/options",
                   [this](const RecordedRequest& r) { return purchaseOptions(r); });
    backend.handle("GET", "/purchases/start",
                   [this](const RecordedRequest& r) { return purchaseStart(r); });
    backend.handle("GET", "/purchases/lookup",
                   [this](const RecordedRequest& r) { return purchaseLookup(r); });
    backend.handle("POST", "/purchases/quick",
                   [this](const RecordedRequest& r) { return quickPurchase(r); });
}

void DemoShop::seedPurchasingLocked() {
    if (!purchaseOrders_.empty()) return;
    seedPurchaseOrdersLocked();
    // Last costs by product and unit: the packs cost less per piece.
    lastCosts_ = {{costKey(1, 1), 3000}, {costKey(1, 2), 56000}, {costKey(2, 3), 2300},
                  {costKey(3, 4), 380},  {costKey(3, 5), 8400},  {costKey(4, 6), 5200},
                  {costKey(5, 7), 900}};
    const int tenant = 1;
    rememberedPurchase_[1] = {{"warehouse_id", mainShopOf(tenant)},
                              {"supplier_id", 1},
                              {"payment_status", "paid"},
                              {"payment_method", "cash"}};
    // The owner's last purchase, received into the main shop: two bales of
    // sugar, three crates of water and a product no longer sold.
    const Json booked = {
        {{"product_id", 1}, {"uom_id", 2}, {"qty", 2}, {"base_qty", 40}, {"unit_cost", 56000}},
        {{"product_id", 3}, {"uom_id", 5}, {"qty", 3}, {"base_qty", 72}, {"unit_cost", 8400}},
        {{"product_id", 99}, {"uom_id", 1}, {"qty", 5}, {"base_qty", 5}, {"unit_cost", 700}}};
    const Json listed =
        listPurchaseLocked(tenant, Json(1), "", "AZ-5561", booked, true, "2026-12-15T10:30:00Z");
    purchaseOrders_.push_back({{"id", listed.at("id")},
                               {"po_no", listed.at("po_no")},
                               {"supplier_id", 1},
                               {"user_id", 1},
                               {"warehouse_id", mainShopOf(tenant)},
                               {"items", booked}});
}

Json DemoShop::listPurchaseLocked(int tenant, const Json& supplierId, std::string supplier,
                                  const std::string& reference, const Json& booked, bool received,
                                  const std::string& at) {
    for (const Json& s : suppliersOfLocked(tenant))
        if (s.at("id") == supplierId) supplier = textOf(s.at("name"));
    Json lines = Json::array();
    double total = 0;
    for (const Json& b : booked) {
        const Json* product = nullptr;
        for (const Json& p : products_)
            if (p.at("id") == b.at("product_id")) product = &p;
        std::string name = b.at("product_id") == 99 ? kDiscontinued : "";
        std::string unit = "Pcs";
        std::string base;
        if (product) {
            name = textOf(product->at("name"));
            base = textOf(product->value("base_uom", Json::object()).value("name", Json()));
            if (!base.empty()) unit = base;
            for (const Json& u : product->value("uom_prices", Json::array()))
                if (u.at("uom_id") == b.at("uom_id")) unit = textOf(u.at("uom").at("name"));
        }
        const double qty = numberOf(b.at("qty"));
        Json line = {{"product_id", b.at("product_id")},
                     {"uom_id", b.at("uom_id")},
                     {"name", name},
                     {"qty_ordered", b.at("qty")},
                     {"qty_received", received ? b.at("qty") : Json(0)},
                     {"unit", unit},
                     {"unit_cost", b.at("unit_cost")}};
        const double factor = numberOf(b.at("base_qty")) / qty;
        if (std::fabs(factor - 1) > 1e-9) {
            line["conversion_factor"] = factor;
            line["base_unit"] = base.empty() ? Json() : Json(base);
        }
        total += qty * numberOf(b.at("unit_cost"));
        lines.push_back(std::move(line));
    }
    return addPurchaseOrderLocked(tenant,
                                  {{"po_no", ""},
                                   {"reference", reference.empty() ? Json() : Json(reference)},
                                   {"supplier", supplier.empty() ? Json() : Json(supplier)},
                                   {"supplier_id", supplierId},
                                   {"total", total},
                                   {"status", received ? "received" : "pending"},
                                   {"can_receive", false},
                                   {"items", lines},
                                   {"created_at", at}});
}

std::size_t DemoShop::purchaseOrderCount() const {
    std::lock_guard lock(mutex_);
    return purchaseOrders_.size();
}

std::size_t DemoShop::purchasePostsOf(const std::string& token) const {
    std::lock_guard lock(mutex_);
    const auto it = purchasePostsByToken_.find(token);
    return it == purchasePostsByToken_.end() ? 0 : it->second;
}

double DemoShop::stockOf(int productId) const {
    std::lock_guard lock(mutex_);
    for (const Json& p : products_)
        if (p.at("id") == productId) return numberOf(p.at("stock_level"));
    return 0;
}

void DemoShop::delayPurchaseLookup(const std::string& q, int ms) {
    std::lock_guard lock(mutex_);
    lookupDelays_[q] = ms;
}

Answer DemoShop::purchaseOptions(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json& user = who->user->record;
    Json units = Json::array();
    std::set<std::string> seen;
    for (const Json& p : products_) {
        // A product priced without units has no base unit to offer.
        const Json base = p.value("base_uom", Json::object());
        const std::string name = textOf(base.value("name", Json()));
        if (!name.empty() && seen.insert(name).second)
            units.push_back({{"id", p.value("base_uom_id", Json())}, {"name", name}});
    }
    Json options = {{"suppliers", suppliersOfLocked(who->tenant)},
                    {"shops", shopsOf(who->tenant)},
                    {"default_shop_id", mainShopOf(who->tenant)},
                    {"methods", {"cash", "bank", "mobile_money", "cheque"}},
                    {"units", units},
                    {"can_pay", holds(user, "bookkeeping.manage")},
                    {"will_add_stock", holds(user, "purchase.approve")}};
    if (const auto it = rememberedPurchase_.find(who->user->id); it != rememberedPurchase_.end())
        options["remembered"] = it->second;
    return Answer::json(200, options);
}

Json DemoShop::purchaseItemLocked(const Json& p) const {
    Json units = Json::array();
    for (const Json& u : p.value("uom_prices", Json::array())) {
        const auto cost = lastCosts_.find(costKey(p.at("id"), u.at("uom_id")));
        units.push_back({{"id", u.at("uom_id")},
                         {"name", u.at("uom").at("name")},
                         {"factor", u.value("conversion_factor", Json(1))},
                         {"cost", cost == lastCosts_.end() ? Json() : Json(cost->second)},
                         {"selling_price", u.value("retail_price", Json())}});
    }
    const Json base = units.empty()
                          ? Json{{"cost", nullptr}, {"selling_price", p.value("price", Json())}}
                          : units.at(0);
    return {{"id", p.at("id")},
            {"name", p.at("name")},
            {"unit", p.value("base_uom", Json::object()).value("name", Json())},
            {"units", units},
            {"last_cost", base.at("cost")},
            {"selling_price", base.at("selling_price")},
            {"barcode", p.value("barcode", Json())},
            {"on_hand", p.at("stock_level")}};
}

Answer DemoShop::purchaseStart(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    Json items = Json::array();
    Json skipped = Json::array();
    Json supplier;
    const auto itemFor = [&](const Json& productId, const Json& uomId, double qty,
                             const Json& cost) {
        for (const Json& p : products_) {
            if (p.at("id") != productId) continue;
            Json item = purchaseItemLocked(p);
            item["uom_id"] = uomId.is_null() ? p.value("base_uom_id", Json()) : uomId;
            item["qty"] = qty;
            Json unitCost = cost;
            Json pack;
            for (const Json& u : item.at("units")) {
                if (u.at("id") != item.at("uom_id")) continue;
                if (unitCost.is_null()) unitCost = u.at("cost");
                if (numberOf(u.at("factor")) != 1) pack = u.at("factor");
            }
            item["cost"] = unitCost;
            item["pack_size"] = pack;
            items.push_back(std::move(item));
            return true;
        }
        return false;
    };
    if (req.hasQuery("product_id")) {
        const int id = queryInt(req, "product_id", 0);
        if (!itemFor(Json(id), Json(), 1, Json()))
            return Answer::json(404, Json{{"message", "Product not found."}});
        if (const auto it = rememberedPurchase_.find(who->user->id);
            it != rememberedPurchase_.end())
            supplier = it->second.value("supplier_id", Json());
    } else if (req.hasQuery("repeat")) {
        const std::string repeat = req.queryValue("repeat");
        const int supplierId = queryInt(req, "supplier_id", 0);
        const Json* order = nullptr;
        for (auto it = purchaseOrders_.rbegin(); it != purchaseOrders_.rend(); ++it) {
            const bool wanted = repeat == "last"
                                    ? (supplierId == 0 || it->at("supplier_id") == supplierId)
                                    : textOf(Json(it->at("id").dump())) == repeat;
            if (wanted) {
                order = &*it;
                break;
            }
        }
        if (order) {
            supplier = order->value("supplier_id", Json());
            for (const Json& line : order->at("items")) {
                if (!itemFor(line.at("product_id"), line.value("uom_id", Json()),
                             numberOf(line.at("qty")), line.value("unit_cost", Json())))
                    skipped.push_back(line.at("product_id") == 99
                                          ? Json(kDiscontinued)
                                          : Json(line.at("product_id").dump()));
            }
        } else if (const Json* listed = listedOrderLocked(who->tenant, repeat)) {
            // An order made elsewhere (a draft, an order to a supplier): its
            // lines in their units, the supplier when it is one of ours.
            supplier = listed->value("supplier_id", Json());
            for (const Json& s : suppliersOfLocked(who->tenant))
                if (supplier.is_null() && s.at("name") == listed->value("supplier", Json()))
                    supplier = s.at("id");
            for (const Json& line : listed->value("items", Json::array())) {
                Json uom = line.value("uom_id", Json());
                for (const Json& p : products_)
                    if (uom.is_null() && p.at("id") == line.value("product_id", Json()))
                        for (const Json& u : p.value("uom_prices", Json::array()))
                            if (u.at("uom").at("name") == line.value("unit", Json()))
                                uom = u.at("uom_id");
                if (!itemFor(line.value("product_id", Json()), uom,
                             numberOf(line.value("qty_ordered", Json())),
                             line.value("unit_cost", Json())))
                    skipped.push_back(line.value("name", Json("")));
            }
        } else {
            return Answer::json(404, Json{{"message", "No earlier order to repeat."}});
        }
    }
    Json reply = {{"supplier_id", supplier}, {"items", items}};
    if (!skipped.empty()) reply["skipped"] = skipped;
    return Answer::json(200, reply);
}

Answer DemoShop::purchaseLookup(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    const std::string q = trimmed(req.queryValue("q"));
    Json hits = Json::array();
    if (!q.empty()) {
        for (const Json& p : products_) {
            Json hit = purchaseItemLocked(p);
            bool match = containsText(textOf(p.at("name")), q) ||
                         textOf(p.value("barcode", Json())) == q ||
                         lower(textOf(p.value("sku", Json()))) == lower(q);
            for (const Json& u : p.value("uom_prices", Json::array())) {
                if (!q.empty() && textOf(u.value("barcode", Json())) == q) {
                    hit["scanned"] = true;
                    hit["buy_unit"] = u.at("uom_id");
                    match = true;
                }
            }
            if (textOf(p.value("barcode", Json())) == q) hit["scanned"] = true;
            if (match) hits.push_back(std::move(hit));
            if (hits.size() >= 20) break;
        }
    }
    Answer a = Answer::json(200, Json{{"data", hits}});
    if (const auto it = lookupDelays_.find(q); it != lookupDelays_.end()) a.delayMs = it->second;
    return a;
}

Answer DemoShop::quickPurchase(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    if (!body.is_object()) return validationError("items", "Add at least one product.");
    const std::string token = textOf(body.value("token", Json()));
    if (token.empty()) return validationError("token", "The token field is required.");
    ++purchasePostsByToken_[token];
    if (const auto it = purchasesByToken_.find(token); it != purchasesByToken_.end())
        return Answer::json(200, purchaseOrders_[it->second].at("result"));

    const Json items = body.value("items", Json());
    if (!items.is_array() || items.empty())
        return validationError("items", "Add at least one product.");
    const Json& user = who->user->record;
    const bool addsStock = holds(user, "purchase.approve");
    const bool canPay = holds(user, "bookkeeping.manage");
    Json shop = body.value("warehouse_id", Json());
    if (shop.is_null()) shop = mainShopOf(who->tenant);
    if (shopNameOf(who->tenant, shop).empty())
        return validationError("warehouse_id", "Choose a shop that receives the stock.");
    const Json supplier = body.value("supplier_id", Json());
    if (!supplier.is_null()) {
        bool known = false;
        for (const Json& s : suppliersOfLocked(who->tenant))
            known = known || s.at("id") == supplier;
        if (!known) return validationError("supplier_id", "Unknown supplier.");
    }

    // Every line is checked before anything is booked.
    double total = 0;
    for (const Json& line : items) {
        if (!line.is_object() || !line.value("qty", Json()).is_number() ||
            numberOf(line.at("qty")) <= 0)
            return validationError("items", "Each line needs a quantity above zero.");
        if (!line.value("unit_cost", Json()).is_number() || numberOf(line.at("unit_cost")) < 0)
            return validationError("items", "Each line needs a cost of zero or more.");
        if (line.contains("product_id")) {
            bool known = false;
            for (const Json& p : products_) known = known || p.at("id") == line.at("product_id");
            if (!known) return validationError("items", "Unknown product.");
        } else if (trimmed(textOf(line.value("new_name", Json()))).empty()) {
            return validationError("items", "Name the new product.");
        }
        total += numberOf(line.at("qty")) * numberOf(line.at("unit_cost"));
    }

    Json booked = Json::array();
    for (const Json& line : items) {
        Json productId = line.value("product_id", Json());
        if (productId.is_null()) {
            int next = 1;
            for (const Json& p : products_) next = std::max(next, static_cast<int>(p.at("id")) + 1);
            std::string unitName = "Pcs";
            for (const Json& p : products_)
                if (p.value("base_uom_id", Json()) == line.value("unit_id", Json()))
                    unitName = textOf(p.value("base_uom", Json::object()).value("name", Json()));
            const int uomId = 1000 + next;
            products_.push_back({{"id", next},
                                 {"name", trimmed(textOf(line.at("new_name")))},
                                 {"category_id", 0},
                                 {"category_name", ""},
                                 {"barcode", ""},
                                 {"sku", ""},
                                 {"price", line.value("selling_price", Json(0))},
                                 {"stock_level", 0},
                                 {"min_stock_level", 0},
                                 {"uom", unitName},
                                 {"images", Json::array()},
                                 {"base_uom_id", uomId},
                                 {"base_uom", {{"name", unitName}, {"allows_fraction", false}}},
                                 {"default_sale_uom_id", uomId},
                                 {"uom_prices",
                                  {{{"uom_id", uomId},
                                    {"uom", {{"name", unitName}, {"conversion_factor", 1}}},
                                    {"conversion_factor", 1},
                                    {"retail_price", line.value("selling_price", Json(0))},
                                    {"is_sellable", true},
                                    {"is_active", true},
                                    {"rules", Json::array()}}}}});
            productId = next;
        }
        for (Json& p : products_) {
            if (p.at("id") != productId) continue;
            Json uom = line.value("uom_id", Json());
            if (uom.is_null()) uom = p.value("base_uom_id", Json());
            double factor = 1;
            for (const Json& u : p.at("uom_prices"))
                if (u.at("uom_id") == uom) factor = numberOf(u.value("conversion_factor", Json(1)));
            if (line.value("pack_size", Json()).is_number())
                factor = numberOf(line.at("pack_size"));
            const double baseQty = numberOf(line.at("qty")) * factor;
            lastCosts_[costKey(productId, uom)] = numberOf(line.at("unit_cost"));
            booked.push_back({{"product_id", productId},
                              {"uom_id", uom},
                              {"qty", line.at("qty")},
                              {"base_qty", baseQty},
                              {"unit_cost", line.at("unit_cost")}});
        }
    }
    if (addsStock)
        for (const Json& b : booked)
            addStockLocked(shop.get<int>(), b.at("product_id").get<int>(),
                           numberOf(b.at("base_qty")));
    const Json payment = body.value("payment", Json::object());
    const std::string status = textOf(payment.value("status", Json("paid")));
    double paid = status == "paid"      ? total
                  : status == "partial" ? numberOf(payment.value("amount", Json(0)))
                                        : 0;
    if (!canPay) paid = 0;
    const double owed = std::max(0.0, total - paid);
    const Json listed = listPurchaseLocked(
        who->tenant, supplier, trimmed(textOf(body.value("new_supplier_name", Json()))),
        trimmed(textOf(body.value("reference", Json()))), booked, addsStock, nowUtc());
    const Json result = {{"po_no", listed.at("po_no")},
                         {"stock_added", addsStock},
                         {"owed", owed},
                         {"warnings", Json::array()}};
    purchaseOrders_.push_back({{"id", listed.at("id")},
                               {"po_no", listed.at("po_no")},
                               {"supplier_id", supplier},
                               {"user_id", who->user->id},
                               {"warehouse_id", shop},
                               {"items", booked},
                               {"total", total},
                               {"token", token},
                               {"result", result}});
    purchasesByToken_[token] = purchaseOrders_.size() - 1;
    rememberedPurchase_[who->user->id] = {
        {"warehouse_id", shop},
        {"supplier_id", supplier},
        {"payment_status", status},
        {"payment_method", payment.value("method", Json("cash"))}};
    return Answer::json(200, result);
}

}  // namespace norix
