// The demo shop's sales history seed and its returns: one return per client
// reference, one decision per return.
#include <cstdio>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

// Fills the demo shop with five sales and three returns, then answers the routes that list, raise
// and decide returns. A posted return is checked against the sale and line it names in sales_,
// appended to returns_ as pending, and later moved once to approved or rejected. The seed and the
// handlers share these lists and hold mutex_ for their whole run. The seeded returns name sales 1
// and 2 outright, so the seed needs sales_ to be empty when it starts.
void DemoShop::seedSalesHistory() {
    std::lock_guard lock(mutex_);
    auto add = [this](Json sale) {
        // The id is the position in the list plus one, so the first sale gets id 1 and the number
        // INV-000001.
        const int id = static_cast<int>(sales_.size()) + 1;
        char number[32];
        std::snprintf(number, sizeof(number), "INV-%06d", id);
        sale["id"] = id;
        sale["invoice_number"] = number;
        sale["invoice_no"] = number;
        const double total = numberOf(sale.value("total", Json(0)));
        // The total already includes the tax, so the tax is the 18/118 part of it: a total of 7000
        // holds about 1067.80.
        sale["tax"] = total * 18.0 / 118.0;
        if (!sale.contains("balance_due")) sale["balance_due"] = 0;
        sales_.push_back(std::move(sale));
        return id;
    };
    // Builds one sale line; its total is quantity times unit price, so 2.5 L at 2000 gives 5000.
    // Without a unit id, uom_id is stored as null rather than left out.
    auto line = [](int id, int product, const char* name, double qty, const char* unit,
                   double price, std::optional<int> uom = std::nullopt) {
        Json l = {{"id", id},
                  {"product_id", product},
                  {"name", name},
                  {"qty", qty},
                  {"unit", unit},
                  {"unit_price", price},
                  {"uom_id", uom ? Json(*uom) : Json()},
                  {"total", qty * price}};
        return l;
    };
    add({{"created_at", "2025-03-05T06:15:00Z"},
         {"customer_name", nullptr},
         {"invoice_type", "cash"},
         {"status", "paid"},
         {"total", 7000},
         {"items", Json::array({line(101, 1, "Maziwa Fresh 1L", 2.5, "L", 2000),
                                line(102, 2, "Mkate wa Boflo", 1, "pc", 2000)})}});
    add({{"created_at", "2025-03-05T09:40:00Z"},
         {"customer_name", "Juma Traders"},
         {"invoice_type", "credit"},
         {"status", "pending"},
         {"total", 120000},
         {"balance_due", 70000},
         {"items", Json::array({line(103, 3, "Sukari 50kg", 2, "bag", 60000)})}});
    add({{"created_at", "2025-03-06T11:05:00Z"},
         {"customer_name", "Baraka Stores"},
         {"invoice_type", "cash"},
         {"status", "void"},
         {"total", 3500},
         {"items", Json::array({line(104, 2, "Mkate wa Boflo", 1, "pc", 3500)})}});
    add({{"created_at", "2025-03-07T07:30:00Z"},
         {"customer_name", "Neema Shop"},
         {"invoice_type", "proforma"},
         {"status", "pending"},
         {"total", 36000},
         {"valid_until", "2025-04-07"},
         {"converted", false},
         {"items", Json::array({line(105, 4, "Soda 24x300ml", 3, "Box", 12000, 9)})}});
    add({{"created_at", "2025-03-04T08:00:00Z"},
         {"customer_name", "Mama Lucy"},
         {"invoice_type", "proforma"},
         {"status", "pending"},
         {"total", 24000},
         {"valid_until", "2025-03-20"},
         {"converted", true},
         {"items", Json::array({line(106, 4, "Soda 24x300ml", 2, "Box", 12000, 9)})}});
    // One return for each status. The first belongs to sale 1, which has no customer name, so its
    // customer is null; its total is 1.5 times 2000, that is 3000. The other two return one bag of
    // sale 2 at 60000.
    const char* statuses[] = {"pending", "approved", "rejected"};
    for (int i = 0; i < 3; ++i) {
        Json r = {{"id", static_cast<int>(returns_.size()) + 1},
                  {"status", statuses[i]},
                  {"product", {{"name", i == 0 ? "Maziwa Fresh 1L" : "Sukari 50kg"}}},
                  {"quantity", i == 0 ? 1.5 : 1.0},
                  {"unit_name", i == 0 ? "L" : "bag"},
                  {"total", i == 0 ? 3000 : 60000},
                  {"invoice",
                   {{"id", i == 0 ? 1 : 2}, {"invoice_no", i == 0 ? "INV-000001" : "INV-000002"}}},
                  {"customer", i == 0 ? Json() : Json{{"name", "Juma Traders"}}},
                  {"created_at", "2025-03-07T12:00:00Z"}};
        returns_.push_back(std::move(r));
    }
}

// The seeded returns are part of the count, so what a client added is the difference from the
// count after seeding.
std::size_t DemoShop::returnCount() const {
    std::lock_guard lock(mutex_);
    return returns_.size();
}

// The handlers keep a plain pointer to this shop, so it must outlive the backend's use of them.
void DemoShop::mountReturns(TestBackend& backend) {
    backend.handle("GET", "/returns", [this](const RecordedRequest& r) { return listReturns(r); });
    backend.handle("POST", "/returns", [this](const RecordedRequest& r) { return postReturn(r); });
    backend.handle("POST", "/returns/*",
                   [this](const RecordedRequest& r) { return decideReturn(r); });
}

Answer DemoShop::listReturns(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    Json rows = Json::array();
    // Walks backwards so the newest return comes first.
    for (auto it = returns_.rbegin(); it != returns_.rend(); ++it) rows.push_back(*it);
    return Answer::json(200, Json{{"data", rows}});
}

Answer DemoShop::postReturn(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    if (!holds(who->user->record, "returns.create"))
        return Answer::json(403, Json{{"message", "You may not raise returns."}});
    const Json body = req.json();
    if (!body.is_object()) return validationError("quantity", "Enter a quantity.");
    const std::string ref = textOf(body.value("client_ref", Json()));
    // Looked up before the rest of the body is checked, so a repeat gets the stored return as it
    // stands now, perhaps already approved, even when its other fields have changed.
    if (!ref.empty())
        if (const auto it = returnsByRef_.find(ref); it != returnsByRef_.end())
            return Answer::json(200, Json{{"data", returns_[it->second]}});
    const Json* sale = nullptr;
    for (const Json& s : sales_)
        if (s.at("id") == body.value("invoice_id", Json())) sale = &s;
    if (!sale) return validationError("invoice_id", "The sale was not found.");
    const Json* item = nullptr;
    for (const Json& i : sale->at("items"))
        if (i.is_object() && i.value("id", Json()) == body.value("invoice_item_id", Json()))
            item = &i;
    if (!item) return validationError("invoice_item_id", "The line was not found.");
    const double qty = numberOf(body.value("quantity", Json()));
    // The small margin keeps rounding in the doubles from refusing a return of the whole line.
    // With 2.5 sold, 2.5 passes while 0 and 2.6 are refused.
    if (qty <= 0 || qty > numberOf(item->value("qty", Json())) + 1e-9)
        return validationError("quantity", "The quantity is more than was sold.");
    // Name, unit and price come from the sale line and not from the request, so the total follows
    // the price sold at.
    Json r = {{"id", static_cast<int>(returns_.size()) + 1},
              {"status", "pending"},
              {"product",
               {{"id", item->value("product_id", Json())}, {"name", item->value("name", Json())}}},
              {"quantity", qty},
              {"unit_name", item->value("unit", Json())},
              {"total", qty * numberOf(item->value("unit_price", Json()))},
              {"invoice", {{"id", sale->at("id")}, {"invoice_no", sale->at("invoice_number")}}},
              {"customer", sale->value("customer_name", Json()).is_null()
                               ? Json()
                               : Json{{"name", sale->at("customer_name")}}},
              {"reason", body.value("reason", Json())},
              {"created_at", nowUtc()}};
    // Stored as a copy because r is still needed for the answer. The reference is kept only now,
    // so a refused request can be corrected and sent again under the same one.
    returns_.push_back(r);
    if (!ref.empty()) returnsByRef_[ref] = returns_.size() - 1;
    return Answer::json(201, Json{{"data", r}});
}

Answer DemoShop::decideReturn(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    // "/returns/{id}/approve" or "/reject".
    const std::string rest = req.path.substr(req.path.find("/returns/") + 9);
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return Answer::json(404, Json{{"message", "Not found"}});
    const std::string id = rest.substr(0, slash);
    const std::string action = rest.substr(slash + 1);
    if (action != "approve" && action != "reject")
        return Answer::json(404, Json{{"message", "Not found"}});
    if (!holds(who->user->record, "returns.approve"))
        return Answer::json(403, Json{{"message", "You may not decide returns."}});
    for (Json& r : returns_) {
        // Ids are compared as text, so an id that is not a number simply matches nothing, and "03"
        // does not find return 3.
        if (r.at("id").dump() != id) continue;
        // Only a pending return can change, so a second decision gets 422 and the first one
        // stands.
        if (r.at("status") != "pending")
            return Answer::json(422, Json{{"message", "This return was already decided."}});
        r["status"] = action == "approve" ? "approved" : "rejected";
        return Answer::json(200, Json{{"data", r}});
    }
    return Answer::json(404, Json{{"message", "Return not found"}});
}

}  // namespace norix
