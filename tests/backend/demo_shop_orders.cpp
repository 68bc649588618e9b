// The demo shop's purchase orders: every status, carton lines, approval,
// receipts into one of two shops that recognise their token, and the
// accounts an expense is recorded against.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

// Builds one order line, with quantities and cost counted in the ordered unit, not the base unit.
// With a factor of 1 neither conversion_factor nor base_unit is stored, and the receive step reads
// the missing factor as 1.
Json line(int id, int productId, const char* name, double ordered, double received,
          const char* unit, double cost, double factor, const char* baseUnit) {
    Json l = {{"id", id},
              {"product_id", productId},
              {"name", name},
              {"qty_ordered", ordered},
              {"qty_received", received},
              {"unit", unit},
              {"unit_cost", cost}};
    if (factor != 1) {
        l["conversion_factor"] = factor;
        l["base_unit"] = baseUnit;
    }
    return l;
}

// Values what was ordered, whatever has arrived so far. For 20 bales at 38000 and 4 cartons at
// 32000 it gives 760000 + 128000 = 888000.
double totalOf(const Json& items) {
    double total = 0;
    for (const Json& l : items)
        total += numberOf(l.value("qty_ordered", Json())) * numberOf(l.value("unit_cost", Json()));
    return total;
}

// The total is worked out before items is moved into the object; the braces evaluate their entries
// from left to right, so "total" has to stay above "items". po_no is left blank until
// addPurchaseOrderLocked knows the id.
Json order(const std::string& supplier, const char* status, Json reference, Json items,
           const char* createdAt) {
    Json o = {{"po_no", ""},
              {"reference", std::move(reference)},
              {"supplier", supplier},
              {"total", totalOf(items)},
              {"status", status},
              {"can_receive", false},
              {"items", std::move(items)},
              {"created_at", createdAt}};
    const std::string s = status;
    // can_receive must agree with the status. The approve and receive steps change the two
    // together for the same reason.
    o["can_receive"] = s == "approved" || s == "partial";
    return o;
}

// "12", "1500", "" (nothing arrived) or a number the back-end cannot read.
bool readQty(const Json& value, double& out) {
    if (value.is_number()) {
        out = value.get<double>();
        return std::isfinite(out);
    }
    if (!value.is_string()) return false;
    const std::string text = trimmed(value.get<std::string>());
    // A blank field means nothing arrived, so it reads as 0 and succeeds. Null, a boolean or a
    // list has already been refused above, with out left untouched.
    if (text.empty()) {
        out = 0;
        return true;
    }
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The whole text has to be used up, so "12kg" is refused although strtod reads 12 from it.
    // strtod also accepts "inf" and "nan", and isfinite turns those away.
    return end && *end == '\0' && std::isfinite(out);
}

// Pads to at least four digits: 7 with "PO" gives PO-0007, while 12345 keeps all five digits.
std::string numbered(const char* prefix, int n) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%s-%04d", prefix, n);
    return buf;
}

}  // namespace

void DemoShop::mountPurchaseOrders(TestBackend& backend) {
    {
        // The inner block releases the lock once the orders are seeded, before the routes are
        // registered. Seeding needs mutex_ held by its caller.
        std::lock_guard lock(mutex_);
        seedPurchaseOrdersLocked();
    }
    backend.handle("GET", "/purchase-orders",
                   [this](const RecordedRequest& r) { return listPurchaseOrders(r); });
    // GET /purchase-orders/{id}, POST /purchase-orders/{id}/approve and
    // POST /purchase-orders/{id}/receive.
    backend.handle("GET", "/purchase-orders/*",
                   [this](const RecordedRequest& r) { return purchaseOrderRoute(r); });
    // GET and POST share one method, which tells reading, approving and receiving apart by the
    // request method and the end of the path.
    backend.handle("POST", "/purchase-orders/*",
                   [this](const RecordedRequest& r) { return purchaseOrderRoute(r); });
    backend.handle("GET", "/stores", [this](const RecordedRequest& r) { return listStores(r); });
    backend.handle("GET", "/expenses/options",
                   [this](const RecordedRequest& r) { return expenseOptions(r); });
}

// Fills business 1 with one order in each status. It does nothing once orderLists_ has an entry,
// so mounting the routes again doesn't double the orders.
void DemoShop::seedPurchaseOrdersLocked() {
    if (!orderLists_.empty()) return;
    const int t = 1;
    const std::string first = supplierNameLocked(t, 1);
    const std::string second = supplierNameLocked(t, 2);
    const std::string third = supplierNameLocked(t, 3);
    // Ids follow the order of these calls, while each new order goes to the front of the list.
    // After seeding, the cancelled order is therefore listed first and this draft last.
    addPurchaseOrderLocked(
        t, order(first, "draft", nullptr,
                 Json::array({line(1, 101, "Soda 350ml", 5, 0, "Carton", 21000, 24, "Piece")}),
                 "2026-12-01T08:10:00Z"));
    addPurchaseOrderLocked(
        t,
        order(second, "pending", "INV-7781",
              Json::array({line(2, 103, "Unga wa Sembe 2kg", 20, 0, "Bale", 38000, 10, "Piece"),
                           line(3, 102, "Biskuti Marie 100g", 4, 0, "Carton", 32000, 48, "Piece")}),
              "2026-12-05T09:30:00Z"));
    addPurchaseOrderLocked(
        t, order(second, "approved", "KW-2291",
                 Json::array({line(4, 101, "Soda 350ml", 20, 0, "Carton", 20500, 24, "Piece"),
                              line(5, 105, "Chumvi 1kg", 50, 0, "Piece", 550, 1, "")}),
                 "2026-12-10T11:00:00Z"));
    // A half-delivered order: 6 of 10 bales are still open, and 0.3333 of the sack. The fraction
    // has four decimals, the precision to which the receive step rounds.
    addPurchaseOrderLocked(
        t, order(third, "partial", nullptr,
                 Json::array({line(6, 103, "Unga wa Sembe 2kg", 10, 4, "Bale", 37500, 10, "Piece"),
                              line(7, 105, "Chumvi 1kg", 1, 0.6667, "Sack", 30000, 50, "Piece")}),
                 "2026-12-12T14:20:00Z"));
    addPurchaseOrderLocked(
        t, order(first, "received", "AZ-5520",
                 Json::array({line(8, 101, "Soda 350ml", 2, 2, "Carton", 21000, 24, "Piece")}),
                 "2026-11-28T10:00:00Z"));
    addPurchaseOrderLocked(
        t,
        order(second, "cancelled", nullptr,
              Json::array({line(9, 102, "Biskuti Marie 100g", 1, 0, "Carton", 33000, 48, "Piece")}),
              "2026-11-20T16:45:00Z"));
}

// Takes the lock itself; code already holding mutex_ calls the Locked form instead.
Json DemoShop::addPurchaseOrder(int tenant, Json order) {
    std::lock_guard lock(mutex_);
    return addPurchaseOrderLocked(tenant, std::move(order));
}

// Stores the order and returns a copy with its numbers filled in. An id or po_no given by the
// caller is overwritten, and the caller must hold mutex_.
Json DemoShop::addPurchaseOrderLocked(int tenant, Json o) {
    const int id = nextPurchaseOrder_++;
    o["id"] = id;
    o["po_no"] = numbered("PO", id);
    auto& list = orderLists_[tenant];
    // Lines without an id get the next ones after every line of the business.
    int lastLine = 0;
    // The new order isn't in the list yet, so this finds the highest line id among the earlier
    // orders. If that is 9, two lines without ids become 10 and 11.
    for (const Json& other : list)
        for (const Json& l : other.value("items", Json::array()))
            if (l.is_object()) lastLine = std::max(lastLine, l.value("id", 0));
    if (o.contains("items") && o["items"].is_array())
        for (Json& l : o["items"])
            if (l.is_object() && !l.contains("id")) l["id"] = ++lastLine;
    // Newest first, the order in which listPurchaseOrders returns them.
    list.insert(list.begin(), o);
    return o;
}

// Compares ids as text, so a path part such as "abc" finds nothing rather than failing to parse.
// The result points into the stored list: changes through it are kept, and it may be used only
// while mutex_ is held.
Json* DemoShop::listedOrderLocked(int tenant, const std::string& id) {
    for (Json& o : orderLists_[tenant])
        if (std::to_string(o.value("id", 0)) == id) return &o;
    return nullptr;
}

// Counts in base units: 2 cartons of 24 received into a shop read as 48. find() is used so that
// asking about a pair that never received anything gives 0 without adding an entry.
double DemoShop::receivedInto(int productId, int shopId) const {
    std::lock_guard lock(mutex_);
    const auto it = receivedStock_.find({productId, shopId});
    return it == receivedStock_.end() ? 0 : it->second;
}

// Derived from the next receipt number, which moves on only when a receipt is applied. Refused
// receipts and repeats answered from a token don't count: with 4 as the next number, there were
// three.
std::size_t DemoShop::receiptCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(nextGrn_ - 1);
}

Answer DemoShop::listPurchaseOrders(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    Json rows = Json::array();
    // Each row is a copy, so dropping the lines here leaves the stored order whole. The lines come
    // with the single order's route.
    for (const Json& o : orderLists_[who->tenant]) {
        Json row = o;
        row.erase("items");
        rows.push_back(std::move(row));
    }
    return Answer::json(200, Json{{"data", std::move(rows)}});
}

Answer DemoShop::listStores(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    return Answer::json(200, Json{{"data", shopsOf(who->tenant)}});
}

Answer DemoShop::expenseOptions(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    // Other businesses get their own accounts, with ids that don't overlap those of business 1, so
    // a list shown to the wrong business can be told apart.
    if (who->tenant != 1)
        return Answer::json(
            200,
            Json{{"expense_accounts", Json::array({Json{{"id", 91}, {"name", "Office rent"}}})},
                 {"paid_from", Json::array({Json{{"id", 81}, {"name", "Petty cash"}}})}});
    return Answer::json(
        200, Json{{"expense_accounts", Json::array({Json{{"id", 61}, {"name", "Rent"}},
                                                    Json{{"id", 62}, {"name", "Transport"}},
                                                    Json{{"id", 63}, {"name", "Salaries"}},
                                                    Json{{"id", 64}, {"name", "Electricity"}}})},
                  {"paid_from", Json::array({Json{{"id", 11}, {"name", "Cash in the till"}},
                                             Json{{"id", 12}, {"name", "CRDB Bank"}},
                                             Json{{"id", 13}, {"name", "M-Pesa"}}})}});
}

// Serves one order: the caller is checked first, then the order is looked up, and only then is the
// action chosen. The lock is held throughout, so two receipts can't both claim the same open
// quantity.
Answer DemoShop::purchaseOrderRoute(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const std::string prefix = "/purchase-orders/";
    std::string rest = req.path.substr(prefix.size());
    std::string action;
    // For /purchase-orders/12/receive this leaves "12" in rest and "receive" in action. Without a
    // second slash the action stays empty, which means the order itself.
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        action = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    // Searches the caller's own business only, so an order of another business gets the same 404
    // as one that doesn't exist.
    Json* found = listedOrderLocked(who->tenant, rest);
    if (!found) return Answer::json(404, Json{{"message", "Purchase order not found."}});
    Json& o = *found;

    if (req.method == "GET" && action.empty()) return Answer::json(200, o);
    if (req.method != "POST") return Answer::json(404, Json{{"message", "Not found"}});

    // An order already approved is refused too, so approving twice gives a 422 the second time.
    if (action == "approve") {
        const std::string status = o.value("status", "");
        if (status != "draft" && status != "pending")
            return Answer::json(
                422, Json{{"message", "Only a draft or pending order can be approved."}});
        o["status"] = "approved";
        o["can_receive"] = true;
        return Answer::json(200, o);
    }
    if (action != "receive") return Answer::json(404, Json{{"message", "Not found"}});

    const Json body = req.json();
    if (!body.is_object()) return validationError("body", "The receipt is not readable.");
    const std::string token = textOf(body.value("token", Json()));
    // The token is looked up before can_receive is tested. After a full receipt the order is
    // closed, and a repeat of the same post would otherwise get a 422 instead of its first answer.
    // Without a token, each post counts as a new receipt.
    if (!token.empty()) {
        if (const auto it = receiptsByToken_.find(token); it != receiptsByToken_.end())
            return Answer::json(200, it->second);
    }
    if (o.value("can_receive", false) != true)
        return Answer::json(422, Json{{"message", "This order cannot be received now."}});
    // The shop must have a name within the caller's business. The stock steps below read the same
    // value as an int, so they depend on this check.
    const Json shop = body.value("warehouse_id", Json());
    if (shopNameOf(who->tenant, shop).empty())
        return validationError("warehouse_id", "Choose a shop or warehouse.");
    // The quantities are keyed by line id as text, for example {"4": "12", "5": ""}.
    const Json qty = body.value("qty", Json());
    if (!qty.is_object()) return validationError("qty", "Enter what arrived.");

    // Checked whole before anything is applied: a refusal receives nothing.
    std::map<std::string, double> arrived;
    double any = 0;
    for (Json& l : o["items"]) {
        const std::string id = std::to_string(l.value("id", 0));
        // A line that wasn't sent is left as it is. Keys that match no line of this order are
        // never looked at.
        if (!qty.contains(id)) continue;
        double q = 0;
        if (!readQty(qty.at(id), q))
            return validationError("qty." + id,
                                   "The quantity for " + l.value("name", "") + " is not a number.");
        const double open =
            numberOf(l.value("qty_ordered", Json())) - numberOf(l.value("qty_received", Json()));
        if (q < 0) return validationError("qty." + id, "A quantity cannot be below zero.");
        // The open quantity is a difference of doubles, so the small margin lets the exact
        // remainder through, such as 0.3333 against 1 - 0.6667.
        if (q > open + 1e-6)
            return validationError(
                "qty." + id, "More " + l.value("name", "") + " than is still open on the order.");
        arrived[id] = q;
        any += q;
    }
    // Blank and zero quantities pass the checks above, but a receipt made only of them is refused
    // here and uses no receipt number.
    if (!(any > 0)) return validationError("qty", "Enter at least one quantity that arrived.");

    bool allIn = true;
    // Goes over all lines, including those with nothing new, because one line still open keeps the
    // whole order partial.
    for (Json& l : o["items"]) {
        const std::string id = std::to_string(l.value("id", 0));
        const double q = arrived.count(id) ? arrived[id] : 0;
        const double received = numberOf(l.value("qty_received", Json())) + q;
        // Rounding to four decimals keeps repeated part receipts tidy: 0.6667 + 0.3333 is stored
        // as 1.
        l["qty_received"] = std::round(received * 10000) / 10000;
        const double factor =
            l.contains("conversion_factor") ? numberOf(l.value("conversion_factor", Json(1))) : 1.0;
        const int product = l.value("product_id", 0);
        // Stock is kept in base units while the order counts its own unit: 3 cartons with a factor
        // of 24 add 72 pieces. The same amount goes to the record receivedInto reads and to the
        // shop's stock.
        receivedStock_[{product, shop.get<int>()}] += q * factor;
        addStockLocked(shop.get<int>(), product, q * factor);
        if (numberOf(l.value("qty_ordered", Json())) - received > 1e-6) allIn = false;
    }
    o["status"] = allIn ? "received" : "partial";
    o["can_receive"] = !allIn;
    // Built after the status is set, so it reports the new one. Making the answer also uses up the
    // receipt number.
    const Json answer = {{"message", "Stock received"},
                         {"grn_no", numbered("GRN", nextGrn_++)},
                         {"status", o["status"]}};
    // Keeps the finished answer, so a repeated token returns the same grn_no and adds no stock a
    // second time.
    if (!token.empty()) receiptsByToken_[token] = answer;
    return Answer::json(200, answer);
}

}  // namespace norix
