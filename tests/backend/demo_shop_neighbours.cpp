// The demo shop's routes beside the till: the cashier's summary of the day,
// the notifications with their read marks, and the owner's daily report.
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

// Each handler takes mutex_ before it checks the caller and holds it until the answer is built, so
// a figure can't change halfway through a sum. The lambdas keep the bare this pointer, which means
// the shop has to outlive the requests the back-end serves.
void DemoShop::mountTillNeighbours(TestBackend& backend) {
    backend.handle("GET", "/cashier/summary", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        double total = 0;
        // A sale without a "total" adds 0 instead of throwing, because value() falls back to
        // Json(0).
        for (const Json& s : sales_) total += numberOf(s.value("total", Json(0)));
        // The drawer is 150000 plus the sales total: sales of 5000 and 7000 give 162000. The low
        // stock count is fixed at 1 and doesn't follow the products.
        return Answer::json(200, Json{{"today_sales", total},
                                      {"today_orders", static_cast<int>(sales_.size())},
                                      {"shift", {{"cash_in_drawer", 150000 + total}}},
                                      {"low_stock_count", 1}});
    });
    backend.handle("GET", "/notifications/unread-count", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        int unread = 0, latest = 0;
        // A null read_at is what makes a notification unread. at() throws on a missing key, so
        // each stored notification must carry both "read_at" and "id". An empty list answers 0 for
        // both figures.
        for (const Json& n : notifications_) {
            unread += n.at("read_at").is_null() ? 1 : 0;
            latest = std::max(latest, n.at("id").get<int>());
        }
        return Answer::json(200, Json{{"unread_count", unread}, {"latest_id", latest}});
    });
    backend.handle("GET", "/notifications", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        // Only the exact text "1" switches the filter on; another value, or none, lists
        // everything.
        const bool unreadOnly = r.queryValue("unread") == "1";
        Json rows = Json::array();
        int unread = 0;
        for (const Json& n : notifications_) {
            const bool isUnread = n.at("read_at").is_null();
            // Counted before the filter, so unread_count is the same whichever list was asked for.
            unread += isUnread ? 1 : 0;
            if (!unreadOnly || isUnread) rows.push_back(n);
        }
        return Answer::json(200, Json{{"data", rows}, {"unread_count", unread}});
    });
    // POST /notifications/{id}/read and /notifications/read-all.
    backend.handle("POST", "/notifications/*", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        const bool all = r.path == "/notifications/read-all";
        for (Json& n : notifications_) {
            // dump() turns a numeric id into its digits, so id 7 is matched by
            // /notifications/7/read.
            const std::string mark = "/notifications/" + n.at("id").dump() + "/read";
            // A notification already read keeps its first read time. An id that matches nothing
            // changes nothing and still gets the 200 below.
            if ((all || r.path == mark) && n.at("read_at").is_null()) n["read_at"] = nowUtc();
        }
        return Answer::json(200, Json{{"message", "Marked read"}});
    });
    backend.handle("GET", "/reports/daily", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        double total = 0;
        for (const Json& s : sales_) total += numberOf(s.value("total", Json(0)));
        // Every sale is treated as cash: cash_total repeats total_sales and credit_total stays 0.
        return Answer::json(200, Json{{"total_sales", total},
                                      {"invoice_count", static_cast<int>(sales_.size())},
                                      {"cash_total", total},
                                      {"credit_total", 0},
                                      {"items_sold", static_cast<int>(sales_.size())}});
    });
    backend.handle("GET", "/reports/daily/history", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        // Filled by the send handler below, in the order the reports were sent.
        return Answer::json(200, Json{{"history", reportsSent_}});
    });
    backend.handle("POST", "/reports/daily/send", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        const Json body = r.json();
        // The presence of the key decides, not its value. A body that isn't an object records
        // false for both channels.
        const bool email = body.is_object() && body.contains("email");
        const bool whatsapp = body.is_object() && body.contains("whatsapp");
        // The first ten characters of the time stamp are the day: 2026-12-01T08:10:00Z becomes
        // 2026-12-01.
        reportsSent_.push_back(Json{
            {"date", nowUtc().substr(0, 10)}, {"email_sent", email}, {"whatsapp_sent", whatsapp}});
        return Answer::json(200, Json{{"success", true}});
    });
    backend.handle("GET", "/reports/daily-summary", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        return Answer::json(
            200, Json{{"text", "Mauzo ya leo: " + std::to_string(sales_.size()) + " sales"}});
    });
}

}  // namespace norix
