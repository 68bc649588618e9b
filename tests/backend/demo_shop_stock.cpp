// The demo shop's stock routes: the bulk stock sheet of each shop and its
// changes (booked once per token), expiring batches of every class, the
// products without a purchase price, reorder suggestions, suppliers and
// reorder drafts (one purchase order per token).
#include <cmath>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

// Fixed sample row for expiry(). The days count is relative to today and can be negative for goods
// already past their date, so the rows keep their urgency whatever day the program runs.
struct Batch {
    int productId;
    const char* batch;  // nullptr: none
    int days;
    double qty;
    double value;
    int shop;
};

// Days from today; each class of urgency is there.
const Batch kBatches[] = {
    {3, "MJ-2405", -3, 24, 12000, 11},  {1, "SK-0611", 12, 40, 140000, 11},
    {4, nullptr, 45, 6, 39000, 12},     {2, "MC-0102", 80, 12.5, 35000, 11},
    {5, "SB-7781", 150, 30, 36000, 12},
};

// Adds whole 24-hour steps to the current time and formats the result in UTC, so no
// daylight-saving change can shift the day. With -3 on 2024-03-02 it gives 2024-02-28.
std::string dateIn(int days) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                               std::chrono::hours(24 * days));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d", &tm);
    return buf;
}

// Query values arrive as text while bodies may carry numbers, so both forms are read here. The
// integer 12 and the text "12" give 12; "12a", "", the fraction 12.5 and null give nullopt, which
// callers must handle as their own error or default.
std::optional<int> wholeNumber(const Json& v) {
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        char* end = nullptr;
        const long n = std::strtol(s.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so end must have reached the
        // terminator for the whole text to count. The empty test is separate because with "" end
        // is already at the terminator.
        if (!s.empty() && end && *end == '\0') return static_cast<int>(n);
    }
    return std::nullopt;
}

}  // namespace

// Needs products_ to be filled already, since the second shop's stock is derived from it. A path
// added to the lists below needs its own branch in stockHandler, or it gets an empty handler.
void DemoShop::mountStock(TestBackend& backend) {
    {
        // The block ends the lock before the routes are registered, so mutex_ is not held during
        // the calls into the backend.
        std::lock_guard lock(mutex_);
        // The second shop's stock; the first one's is the product list's.
        for (const Json& p : products_) {
            const int id = p.at("id").get<int>();
            // A third of the main figure, rounded to whole units: 10 gives 3 and 11 gives 4.
            shopStock_[12][id] = std::round(numberOf(p.at("stock_level")) / 3);
        }
        // A product with no entry in this map counts as missing in missingCosts() and gets no
        // unit_cost in reorder().
        purchasePrices_[1] = 2900;
        purchasePrices_[3] = 380;
    }
    for (const char* method : {"GET", "POST"})
        backend.handle(method, "/inventory/bulk-stock",
                       stockHandler(method, "/inventory/bulk-stock"));
    // GET /suppliers is the suppliers' own route; the stock screens read it too.
    for (const char* path : {"/expiry", "/products/missing-costs", "/reorder"})
        backend.handle("GET", path, stockHandler("GET", path));
    for (const char* path : {"/products/purchase-prices", "/reorder/draft"})
        backend.handle("POST", path, stockHandler("POST", path));
}

// Picks the member function once, at registration, so requests do no path matching here. The
// returned handler holds a plain pointer to this shop, which therefore has to outlive every use of
// the handler.
RouteHandler DemoShop::stockHandler(const std::string& method, const std::string& path) {
    auto bind = [this](Answer (DemoShop::*f)(const RecordedRequest&)) -> RouteHandler {
        return [this, f](const RecordedRequest& r) { return (this->*f)(r); };
    };
    if (path == "/inventory/bulk-stock")
        return bind(method == "GET" ? &DemoShop::bulkStockSheet : &DemoShop::postBulkStock);
    if (method == "GET") {
        if (path == "/expiry") return bind(&DemoShop::expiry);
        if (path == "/products/missing-costs") return bind(&DemoShop::missingCosts);
        if (path == "/reorder") return bind(&DemoShop::reorder);
        if (path == "/suppliers") return bind(&DemoShop::listSuppliers);
    }
    if (method == "POST") {
        if (path == "/products/purchase-prices") return bind(&DemoShop::postPurchasePrices);
        if (path == "/reorder/draft") return bind(&DemoShop::postReorderDraft);
    }
    // A method and path that match no branch give a default-constructed handler.
    return {};
}

// Looks through the businesses of all tenants, not just the caller's. The answer decides where
// stock lives: in stock_level of the product list for a main shop, in shopStock_ for any other.
// Like the other Locked methods it takes no lock itself and counts on the caller holding mutex_.
bool DemoShop::mainShopLocked(int shop) const {
    for (const auto& entry : businesses_)
        if (mainShopOf(entry.first) == shop) return true;
    return false;
}

// Nullopt means the product is not in the list; 0 means it is known but nothing is recorded for
// that shop. postBulkStock() relies on this difference to refuse unknown products.
std::optional<double> DemoShop::stockLocked(int shop, int productId) const {
    const Json* product = nullptr;
    for (const Json& p : products_)
        if (p.at("id") == productId) product = &p;
    if (!product) return std::nullopt;
    if (mainShopLocked(shop)) return numberOf(product->value("stock_level", Json(0)));
    const auto s = shopStock_.find(shop);
    if (s == shopStock_.end()) return 0.0;
    const auto it = s->second.find(productId);
    return it == s->second.end() ? 0.0 : it->second;
}

// Writes to the same place stockLocked() reads from. For a main shop an unknown product changes
// nothing; for another shop the map entries are created on first use.
void DemoShop::setStockLocked(int shop, int productId, double value) {
    if (!mainShopLocked(shop)) {
        shopStock_[shop][productId] = value;
        return;
    }
    for (Json& p : products_)
        if (p.at("id") == productId) p["stock_level"] = value;
}

// Reads, adds and writes back under the caller's lock. A negative qty takes stock out, and an
// unknown product is left alone because the read gives nullopt.
void DemoShop::addStockLocked(int shop, int productId, double qty) {
    if (const auto now = stockLocked(shop, productId)) setStockLocked(shop, productId, *now + qty);
}

// Takes the lock itself, so code already holding mutex_ uses stockLocked() instead. An unknown
// product and an empty shelf both read as 0 here.
double DemoShop::stockIn(int shop, int productId) const {
    std::lock_guard lock(mutex_);
    return stockLocked(shop, productId).value_or(0);
}

// Counts accepted posts, not rows. A repeat answered from its token does not raise it.
std::size_t DemoShop::stockChangesBooked() const {
    std::lock_guard lock(mutex_);
    return stockChanges_;
}

std::size_t DemoShop::draftCount() const {
    std::lock_guard lock(mutex_);
    return drafts_;
}

// Nullopt stands for no price; postPurchasePrices() never stores a price of 0 or less, so the two
// cannot be confused there.
std::optional<double> DemoShop::purchasePriceOf(int productId) const {
    std::lock_guard lock(mutex_);
    const auto it = purchasePrices_.find(productId);
    if (it == purchasePrices_.end()) return std::nullopt;
    return it->second;
}

Answer DemoShop::bulkStockSheet(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    int shop = mainShopOf(who->tenant);
    if (req.hasQuery("warehouse_id")) {
        const auto id = wholeNumber(Json(req.queryValue("warehouse_id")));
        // An empty name is how a shop that does not belong to this tenant shows itself, so it is
        // refused like an unreadable id.
        if (!id || shopNameOf(who->tenant, Json(*id)).empty())
            return validationError("warehouse_id", "The selected shop is not known.");
        shop = *id;
    }
    Json rows = Json::array();
    for (const Json& p : products_) {
        const int id = p.at("id").get<int>();
        rows.push_back({{"id", id},
                        {"name", p.at("name")},
                        {"sku", p.value("sku", Json(""))},
                        {"current", stockLocked(shop, id).value_or(0)}});
    }
    return Answer::json(
        200, Json{{"shop", {{"id", shop}, {"name", shopNameOf(who->tenant, Json(shop))}}},
                  {"shops", shopsOf(who->tenant)},
                  {"products", rows}});
}

// The order matters: token first, then shop, then a check of the rows, and only then the changes.
// Everything runs under one lock, so no other request can alter the stock between check and
// booking.
Answer DemoShop::postBulkStock(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    if (!body.is_object()) return validationError("rows", "The change is not readable.");
    std::string token = textOf(body.value("token", Json()));
    // With neither token nor client_ref there is nothing to recognise a repeat by, and each post
    // is booked anew.
    if (token.empty()) token = textOf(body.value("client_ref", Json()));
    if (!token.empty()) {
        // Answered before any check of the rows. If a change of -5 emptied a stock of 5, its
        // repeat would fail the zero check, yet the sender must hear that the first one went
        // through.
        if (const auto it = stockChangesByToken_.find(token); it != stockChangesByToken_.end())
            return Answer::json(200,
                                Json{{"message", "Stock already updated"}, {"data", it->second}});
    }
    const Json& warehouse = body.value("warehouse_id", Json());
    int shop = mainShopOf(who->tenant);
    if (!warehouse.is_null()) {
        const auto id = wholeNumber(warehouse);
        if (!id || shopNameOf(who->tenant, Json(*id)).empty())
            return validationError("warehouse_id", "The selected shop is not known.");
        shop = *id;
    }
    // Any mode other than exactly "set", a missing one included, adds the value to the present
    // stock.
    const bool set = textOf(body.value("mode", Json())) == "set";
    const Json& rows = body.value("rows", Json::array());
    // Check every row first: a change is booked whole or not at all.
    for (const Json& r : rows) {
        const auto id = r.is_object() ? wholeNumber(r.value("product_id", Json())) : std::nullopt;
        const std::optional<double> now = id ? stockLocked(shop, *id) : std::nullopt;
        if (!now) return validationError("rows", "A product of the change is not known.");
        const double v = numberOf(r.value("value", Json()));
        // In set mode the value itself must not be negative; otherwise the sum counts. With 5 in
        // stock, -5 passes and -7 is refused.
        if ((set ? v : *now + v) < 0) return validationError("rows", "Stock cannot go below zero.");
    }
    int updated = 0;
    for (const Json& r : rows) {
        // The loop above has already read every id, so the optional holds a value here.
        const int id = *wholeNumber(r.at("product_id"));
        const double v = numberOf(r.value("value", Json()));
        if (set)
            setStockLocked(shop, id, v);
        else
            addStockLocked(shop, id, v);
        ++updated;
    }
    ++stockChanges_;
    Json data = {{"updated", updated}, {"warehouse_id", shop}};
    // Stored only after the booking, so a refused change leaves its token free for a corrected
    // try.
    if (!token.empty()) stockChangesByToken_[token] = data;
    // Kept with the other records of the queue of other changes too.
    Json record = body;
    // Taken before the push, so the first record gets 1. It replaces any id the sender put in the
    // body.
    record["id"] = static_cast<int>(records_.size()) + 1;
    records_.push_back({"stock", record});
    return Answer::json(
        200, Json{{"message", "Stock updated for " + std::to_string(updated) + " products"},
                  {"data", data}});
}

// The window has only an upper end, so expired batches are in it for any days of 0 or more. With
// days=30 the rows are those at -3 and 12 days, and value_at_risk is 12000 + 140000 = 152000.
Answer DemoShop::expiry(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    // An unreadable number falls back to 90 like a missing one, instead of giving an error.
    const int days =
        req.hasQuery("days") ? wholeNumber(Json(req.queryValue("days"))).value_or(90) : 90;
    Json rows = Json::array();
    double risk = 0;
    for (const Batch& b : kBatches) {
        if (b.days > days) continue;
        std::string name;
        for (const Json& p : products_)
            if (p.at("id").get<int>() == b.productId) name = textOf(p.at("name"));
        // The first match wins and each upper bound is included: 30 days is d30, 31 is d60.
        // Everything past 90 is d180, which shows up only when the request asks for a longer
        // window.
        const std::string status = b.days < 0     ? "expired"
                                   : b.days <= 30 ? "d30"
                                   : b.days <= 60 ? "d60"
                                   : b.days <= 90 ? "d90"
                                                  : "d180";
        rows.push_back({{"product_id", b.productId},
                        {"name", name},
                        {"shop", shopNameOf(1, Json(b.shop))},
                        {"batch", b.batch ? Json(b.batch) : Json(nullptr)},
                        {"expiry", dateIn(b.days)},
                        {"days", b.days},
                        {"status", status},
                        {"qty", b.qty},
                        {"value", b.value}});
        risk += b.value;
    }
    return Answer::json(200, Json{{"days", days}, {"value_at_risk", risk}, {"rows", rows}});
}

Answer DemoShop::missingCosts(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    const std::string search = trimmed(req.queryValue("search"));
    Json rows = Json::array();
    int missing = 0;
    for (const Json& p : products_) {
        const int id = p.at("id").get<int>();
        if (purchasePrices_.count(id)) continue;
        // Counted before the search filter, so the total stays the same while the rows narrow.
        ++missing;
        if (!search.empty() && !containsText(textOf(p.at("name")), search) &&
            !containsText(textOf(p.value("sku", Json(""))), search))
            continue;
        rows.push_back({{"id", id},
                        {"name", p.at("name")},
                        {"retail_price", p.value("price", Json(0))},
                        {"stock", p.at("stock_level")}});
    }
    return Answer::json(200, Json{{"missing", missing}, {"data", rows}});
}

// Unlike a bulk stock change, this saves what it can: unusable entries are skipped and the rest
// kept. The saved count tells the sender how many went in, and it can be 0 in a 200 answer.
Answer DemoShop::postPurchasePrices(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    const Json body = req.json();
    const Json& prices = body.is_object() ? body.value("prices", Json()) : Json();
    if (!prices.is_array() || prices.empty())
        return validationError("prices", "The prices field is required.");
    int saved = 0;
    for (const Json& e : prices) {
        const auto id = e.is_object() ? wholeNumber(e.value("id", Json())) : std::nullopt;
        const double price = e.is_object() ? numberOf(e.value("purchase_price", Json())) : 0;
        if (!id || price <= 0) continue;
        purchasePrices_[*id] = price;
        ++saved;
    }
    return Answer::json(200, Json{{"saved", saved}});
}

// Works from stock_level, the main shop figure, and lists products with less than 30 days of
// cover.
Answer DemoShop::reorder(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json suppliers = suppliersOfLocked(who->tenant);
    Json rows = Json::array();
    int n = 0;
    for (const Json& p : products_) {
        const int id = p.at("id").get<int>();
        const double onHand = numberOf(p.at("stock_level"));
        // Made-up but repeatable sales per day, from 2 to 16 for ids of 0 or more, so the division
        // below never meets zero. Product 3 gets 2 + 3 * 3.5 = 12.5.
        const double daily = 2.0 + (id % 5) * 3.5;
        const double cover = onHand / daily;
        if (cover >= 30) continue;
        // The suggestion fills up to 21 days of sales. At 12.5 a day with 100 on hand, cover is 8
        // days and 262.5 - 100 rounds up to 163. With cover of 21 to 30 days the difference is
        // zero or less, so the floor of 1 applies.
        Json row = {{"product_id", id},
                    {"name", p.at("name")},
                    {"on_hand", onHand},
                    {"daily", daily},
                    {"cover_days", std::round(cover * 10) / 10},
                    {"suggested", std::max(1.0, std::ceil(daily * 21 - onHand))}};
        // Suppliers are dealt out in turn over the listed rows, as n rises only here. The empty
        // test also keeps the modulo from dividing by zero.
        if (!suppliers.empty())
            row["supplier"] =
                suppliers.at(static_cast<std::size_t>(n++) % suppliers.size()).at("name");
        if (const auto it = purchasePrices_.find(id); it != purchasePrices_.end())
            row["unit_cost"] = it->second;
        rows.push_back(row);
    }
    return Answer::json(200, Json{{"days", 30}, {"rows", rows}});
}

// Reads the same list that postReorderDraft() checks against, so an id taken from this answer is
// accepted there.
Answer DemoShop::listSuppliers(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    return Answer::json(200, Json{{"data", suppliersOfLocked(who->tenant)}});
}

// Makes a number and a count only: the rows are checked but not stored, and no stock changes.
Answer DemoShop::postReorderDraft(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    if (!body.is_object()) return validationError("rows", "The draft is not readable.");
    const std::string token = textOf(body.value("token", Json()));
    if (!token.empty())
        if (const auto it = draftsByToken_.find(token); it != draftsByToken_.end())
            return Answer::json(200,
                                Json{{"message", "Draft already made"}, {"po_no", it->second}});
    // A missing or unreadable id stays nullopt, matches no supplier and ends in the same error as
    // an unknown one.
    const auto supplier = wholeNumber(body.value("supplier_id", Json()));
    bool known = false;
    for (const Json& s : suppliersOfLocked(who->tenant))
        known = known || (supplier && s.at("id") == *supplier);
    if (!known) return validationError("supplier_id", "The selected supplier is not known.");
    const Json& rows = body.value("rows", Json());
    if (!rows.is_array() || rows.empty())
        return validationError("rows", "Add at least one product.");
    // One bad quantity refuses the whole draft, before the counter moves, so refused drafts use up
    // no number.
    for (const Json& r : rows)
        if (!r.is_object() || numberOf(r.value("qty", Json())) <= 0)
            return validationError("rows", "Every quantity must be above 0.");
    // Raised before the number is built: when drafts_ becomes 1, the order is PO-01041.
    ++drafts_;
    char po[32];
    std::snprintf(po, sizeof(po), "PO-%05zu", drafts_ + 1040);
    // A repeat with this token gets the same number back with status 200, where the first answer
    // has 201.
    if (!token.empty()) draftsByToken_[token] = po;
    return Answer::json(201, Json{{"message", "Draft created"}, {"po_no", po}});
}

}  // namespace norix
