// The demo shop's records posted by the queue of other changes: expenses,
// customer debt payments and bulk stock changes. Each is recorded once per
// client reference; a repeat is answered with the record already kept.
#include <algorithm>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

Answer DemoShop::postRecord(const RecordedRequest& req, const std::string& kind) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    if (!body.is_object()) return validationError("body", "The record is not readable.");
    const std::string ref = textOf(body.value("client_ref", Json()));
    if (!ref.empty()) {
        if (const auto it = recordsByRef_.find(ref); it != recordsByRef_.end())
            return Answer::json(
                200, Json{{"message", "Already recorded"}, {"data", records_[it->second].data}});
    }
    if (kind != "stock" && numberOf(body.value("amount", Json())) <= 0)
        return validationError("amount", "The amount must be above 0.");
    Json data = body;
    data["id"] = static_cast<int>(records_.size()) + 1;
    data["created_at"] = nowUtc();
    if (kind == "debt_payment")
        lowerBalanceLocked(req.path, numberOf(body.value("amount", Json())));
    records_.push_back({kind, data});
    if (!ref.empty()) recordsByRef_[ref] = records_.size() - 1;
    return Answer::json(201, Json{{"message", "Recorded"}, {"data", data}});
}

RouteHandler DemoShop::handler(const std::string& method, const std::string& path) {
    if (path == "/purchase-orders/*")
        return [this](const RecordedRequest& r) { return purchaseOrderRoute(r); };
    if (RouteHandler stock = stockHandler(method, path)) return stock;
    if (RouteHandler scans = scanHandler(method, path)) return scans;
    if (method != "POST") return {};
    if (path == "/pos/invoices") return [this](const RecordedRequest& r) { return postSale(r); };
    if (path == "/invoices/*") return [this](const RecordedRequest& r) { return retryFiscal(r); };
    if (path == "/purchases/quick")
        return [this](const RecordedRequest& r) { return quickPurchase(r); };
    if (path == "/expenses")
        return [this](const RecordedRequest& r) { return postRecord(r, "expense"); };
    if (path == "/inventory/bulk-stock")
        return [this](const RecordedRequest& r) { return postRecord(r, "stock"); };
    if (path == "/customers/*") {
        return [this](const RecordedRequest& r) {
            // Only "/customers/{id}/payments" and "/customers/{id}/debt-reminder"
            // are served below "/customers".
            const std::string reminder = "/debt-reminder";
            if (r.path.size() > reminder.size() &&
                r.path.compare(r.path.size() - reminder.size(), reminder.size(), reminder) == 0)
                return Answer::json(200, Json{{"message", "Reminder sent"}});
            const std::string suffix = "/payments";
            const bool payments =
                r.path.size() > suffix.size() &&
                r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0;
            if (!payments) return Answer::json(404, Json{{"message", "Not found"}});
            return postRecord(r, "debt_payment");
        };
    }
    return {};
}

// "/customers/{id}/payments": the customer's balance less the amount, never
// below 0.
void DemoShop::lowerBalanceLocked(const std::string& path, double amount) {
    const std::string prefix = "/customers/";
    const std::size_t end = path.find('/', prefix.size());
    if (path.rfind(prefix, 0) != 0 || end == std::string::npos) return;
    const std::string id = path.substr(prefix.size(), end - prefix.size());
    for (Json& c : customers_) {
        const Json& cid = c.value("id", Json());
        if ((cid.is_string() ? cid.get<std::string>() : cid.dump()) != id) continue;
        const double lowered = std::max(0.0, numberOf(c.value("balance", Json())) - amount);
        c["balance"] = lowered;
        if (c.contains("outstanding_balance")) c["outstanding_balance"] = lowered;
    }
}

std::size_t DemoShop::bookingsOf(const std::string& clientRef) const {
    std::lock_guard lock(mutex_);
    return salesByRef_.count(clientRef);
}

std::size_t DemoShop::postsOf(const std::string& clientRef) const {
    std::lock_guard lock(mutex_);
    const auto it = postsByRef_.find(clientRef);
    return it == postsByRef_.end() ? 0 : it->second;
}

std::size_t DemoShop::recordCount(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Record& r : records_) n += r.kind == kind ? 1 : 0;
    return n;
}

}  // namespace norix
