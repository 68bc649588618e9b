// The demo shop's held carts: holding, listing, recalling and removing the
// carts a till put aside, each business its own list.
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

// The exact "hold" path also fits the POST wildcard, so it depends on its own route being chosen:
// recallOrRemoveCart would answer it with 404, as it lacks "/recall".
void DemoShop::mountHeldCarts(TestBackend& backend) {
    backend.handle("POST", "/pos/carts/hold",
                   [this](const RecordedRequest& r) { return holdCart(r); });
    backend.handle("GET", "/pos/carts/held",
                   [this](const RecordedRequest& r) { return listHeldCarts(r); });
    // POST /pos/carts/{id}/recall and DELETE /pos/carts/{id}.
    backend.handle("POST", "/pos/carts/*",
                   [this](const RecordedRequest& r) { return recallOrRemoveCart(r); });
    backend.handle("DELETE", "/pos/carts/*",
                   [this](const RecordedRequest& r) { return recallOrRemoveCart(r); });
}

std::size_t DemoShop::heldCount(int tenant) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const HeldEntry& e : held_)
        if (e.tenant == tenant) ++n;
    return n;
}

// All checks come before the first change, so a rejected request stores nothing and uses up no id.
Answer DemoShop::holdCart(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    const Json items = body.is_object() ? body.value("items", Json()) : Json();
    if (!items.is_array() || items.empty())
        return validationError("items", "Add at least one item.");

    Json lines = Json::array();
    double total = 0;
    for (const Json& item : items) {
        if (!item.is_object()) return validationError("items", "Each item must be an object.");
        // Keeps only these six fields of an item. A missing price counts as 0 and a missing
        // quantity as 1, so 3 at 1000 plus an item at 500 without a quantity total 3500.
        Json line = {{"product_id", item.value("product_id", Json())},
                     {"name", item.value("name", Json())},
                     {"price", numberOf(item.value("price", Json(0)))},
                     {"qty", numberOf(item.value("qty", Json(1)))},
                     {"uom_id", item.value("uom_id", Json())},
                     {"uom_name", item.value("uom_name", Json())}};
        total += line["price"].get<double>() * line["qty"].get<double>();
        lines.push_back(std::move(line));
    }
    Json customerId = body.value("customer_id", Json());
    Json customerName;
    // A cart without a customer is fine, but a given id must exist. The name staying null is the
    // sign that no customer matched.
    if (!customerId.is_null()) {
        for (const Json& c : customers_)
            if (c.at("id") == customerId) customerName = c.at("name");
        if (customerName.is_null()) return validationError("customer_id", "Unknown customer.");
    }
    // One counter serves all businesses, so an id is never shared between two of them.
    const int id = nextHeldId_++;
    Json cart = {{"id", id},
                 {"label", nullptr},
                 {"customer_id", customerId},
                 {"customer_name", customerName},
                 {"user_name", who->user->record.value("name", Json())},
                 {"items", std::move(lines)},
                 {"total", total},
                 {"created_at", nowUtc()}};
    // Stores a copy first, because the answer below moves the cart away.
    held_.push_back({who->tenant, cart});
    return Answer::json(201, Json{{"message", "Cart held"}, {"cart", std::move(cart)}});
}

Answer DemoShop::listHeldCarts(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    Json carts = Json::array();
    // Newest first, as a till lists them.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        if (it->tenant == who->tenant) carts.push_back(it->cart);
    return Answer::json(200, Json{{"carts", std::move(carts)}});
}

// Recall and removal both take the cart off the list; only recall hands it back. A second recall
// of the same cart therefore gets 404.
Answer DemoShop::recallOrRemoveCart(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    // "/pos/carts/{id}" or "/pos/carts/{id}/recall".
    static const std::string kPrefix = "/pos/carts/";
    // Relies on the routes: the path must begin with kPrefix, and substr throws if it is shorter.
    std::string rest = req.path.substr(kPrefix.size());
    const bool recall = req.method == "POST";
    const std::string suffix = "/recall";
    if (recall) {
        // The "<=" also turns away a bare "/recall" with no id before it. "17/recall" passes and
        // is cut to "17".
        if (rest.size() <= suffix.size() ||
            rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
            return Answer::json(404, Json{{"message", "Not found"}});
        rest.resize(rest.size() - suffix.size());
    }
    // Nine digits at most stay below the limit of a 32-bit int, so stoi cannot overflow, and the
    // digit test rules out signs and letters.
    if (rest.empty() || rest.size() > 9 ||
        rest.find_first_not_of("0123456789") != std::string::npos)
        return Answer::json(404, Json{{"message", "Not found"}});
    const int id = std::stoi(rest);
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        // Another business's cart is passed over, so asking for it ends in the same 404 as an
        // unknown id.
        if (it->tenant != who->tenant || it->cart.at("id") != id) continue;
        // The cart is moved out before erase destroys its entry. Both paths then return at once,
        // because the iterator is no longer valid.
        Json cart = std::move(it->cart);
        held_.erase(it);
        if (recall) return Answer::json(200, Json{{"cart", std::move(cart)}});
        return Answer::json(200, Json{{"message", "Cart removed"}});
    }
    return Answer::json(404, Json{{"message", "Held cart not found."}});
}

}  // namespace norix
