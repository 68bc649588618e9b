// The owner's figures: the dashboard summary, the sales trend, profit and
// loss, the shops, the day at a glance and the set-up checklist, derived from
// a fixed week of history before today and the sales booked today, so a sale
// at the till moves them. Also the dashboard arrangement of the preferences.
#include <QDate>
#include <algorithm>
#include <cmath>
#include <map>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

// Takings of the six days before today, oldest first.
constexpr double kHistory[] = {182000, 240500, 198000, 265000, 221000, 310500};

std::string isoDay(const QDate& d) {
    return d.toString(Qt::ISODate).toStdString();
}

bool bookedToday(const Json& sale) {
    return textOf(sale.value("created_at", Json())).rfind(isoDay(QDate::currentDate()), 0) == 0;
}

const Json& defaultOrder() {
    static const Json order = Json::array(
        {"clock", "today_sales", "month_revenue", "gross_profit", "expenses", "customer_debts",
         "low_stock", "sales_chart", "top_products", "branch_performance", "recent_transactions"});
    return order;
}

}  // namespace

// The dashboard key of PUT "/auth/preferences": {"order", "shown"} is stored
// as "order" and "hidden" (the ordered ids not shown); {"reset": true} goes
// back to the default.
std::optional<Answer> DemoShop::changeDashboardLocked(Json& record, const Json& layout) {
    if (!layout.is_object())
        return validationError("dashboard", "The dashboard field must be an object.");
    if (layout.value("reset", Json(false)) == Json(true)) {
        record["dashboard"] = Json{{"order", defaultOrder()}, {"hidden", Json::array()}};
        return std::nullopt;
    }
    const Json order = layout.value("order", Json());
    const Json shown = layout.value("shown", Json());
    if (!order.is_array() || !shown.is_array())
        return validationError("dashboard", "The dashboard order and shown lists are required.");
    Json hidden = Json::array();
    for (const Json& id : order)
        if (std::find(shown.begin(), shown.end(), id) == shown.end()) hidden.push_back(id);
    record["dashboard"] = Json{{"order", order}, {"hidden", hidden}};
    return std::nullopt;
}

void DemoShop::mountReports(TestBackend& backend) {
    // The day's takings and orders, and the rows of the trend over `days`.
    auto today = [this] {
        double total = 0;
        int orders = 0;
        for (const Json& s : sales_)
            if (bookedToday(s) && textOf(s.value("invoice_type", Json())) != "proforma") {
                total += numberOf(s.value("total", Json(0)));
                ++orders;
            }
        return std::pair{total, orders};
    };
    auto trend = [today](int days) {
        Json rows = Json::array();
        const QDate now = QDate::currentDate();
        const int n = static_cast<int>(std::size(kHistory));
        for (int back = days - 1; back >= 0; --back) {
            const double revenue = back == 0   ? today().first
                                   : back <= n ? kHistory[n - back]
                                               : kHistory[(back * 7) % n] * 0.8;
            rows.push_back(
                {{"date", isoDay(now.addDays(-back))}, {"revenue", revenue}, {"total", revenue}});
        }
        return rows;
    };
    auto monthSales = [today] {
        double sum = today().first;
        for (double d : kHistory) sum += d;
        return sum;
    };

    backend.handle(
        "GET", "/reports/dashboard", [this, today, monthSales](const RecordedRequest& r) {
            std::lock_guard lock(mutex_);
            if (!bearer(r)) return unauthenticated();
            const auto [total, orders] = today();
            double owed = 0;
            std::map<std::string, double> byProduct;
            for (const Json& s : sales_) {
                owed += numberOf(s.value("balance_due", Json(0)));
                for (const Json& item : s.value("items", Json::array())) {
                    const std::string name = textOf(item.value("name", Json()));
                    if (name.empty()) continue;
                    byProduct[name] += numberOf(item.value("qty", Json(0))) *
                                       numberOf(item.value("unit_price", Json(0)));
                }
            }
            std::vector<std::pair<std::string, double>> top(byProduct.begin(), byProduct.end());
            std::stable_sort(top.begin(), top.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            Json topRows = Json::array();
            for (std::size_t i = 0; i < top.size() && i < 5; ++i)
                topRows.push_back({{"name", top[i].first}, {"total_revenue", top[i].second}});
            int low = 0;
            for (const Json& p : products_)
                if (numberOf(p.value("stock_level", Json(0))) <=
                    numberOf(p.value("min_stock_level", Json(0))))
                    ++low;
            return Answer::json(200, Json{{"today_sales", total},
                                          {"today_orders", orders},
                                          {"month_sales", monthSales()},
                                          {"outstanding_debt", owed},
                                          {"low_stock_count", low},
                                          {"top_products", topRows}});
        });
    backend.handle("GET", "/reports/sales-trend", [this, trend](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        int days = std::clamp(queryInt(r, "days", 7), 1, 366);
        const std::string period = r.queryValue("period");
        if (period == "week") days = 7;
        if (period == "month") days = 30;
        Json body = {{"data", trend(days)}};
        if (r.queryValue("wrap") != "1") body["success"] = true;
        return Answer::json(200, body);
    });
    backend.handle("GET", "/reports/profit-loss", [this, monthSales](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        const double revenue = monthSales();
        const double gross = revenue * 0.28;
        const Json expenses = Json::array({Json{{"name", "Rent"}, {"amount", 150000}},
                                           Json{{"name", "Electricity"}, {"amount", 42000}}});
        const double staff = 120000;
        return Answer::json(200, Json{{"revenue", revenue},
                                      {"gross_profit", gross},
                                      {"profit_is_partial", false},
                                      {"gross_margin_pct", 28},
                                      {"expenses", expenses},
                                      {"staff_cost", staff},
                                      {"net_profit", gross - 192000 - staff}});
    });
    backend.handle("GET", "/reports/branches", [this, monthSales](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(r);
        if (!who) return unauthenticated();
        Json shops = Json::array();
        bool first = true;
        for (const Json& s : shopsOf(who->tenant)) {
            Json shop = s;
            shop["month_sales"] = first ? monthSales() : 412000.0;
            first = false;
            shops.push_back(shop);
        }
        return Answer::json(200, Json{{"shops", shops}});
    });
    backend.handle("GET", "/reports/today", [this, today](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        const auto [total, orders] = today();
        const double yesterday = kHistory[std::size(kHistory) - 1];
        const double change = std::round((total - yesterday) / yesterday * 1000) / 10;
        Json lowList = Json::array();
        for (const Json& p : products_)
            if (numberOf(p.value("stock_level", Json(0))) <=
                numberOf(p.value("min_stock_level", Json(0))))
                lowList.push_back({{"name", p.value("name", Json(""))},
                                   {"left", p.value("stock_level", Json(0))}});
        int withoutCost = 0;
        for (const Json& p : products_)
            if (!purchasePrices_.count(static_cast<int>(numberOf(p.value("id", Json(0))))))
                ++withoutCost;
        return Answer::json(200, Json{{"sales", total},
                                      {"orders", orders},
                                      {"vs_yesterday_pct", change},
                                      {"profit", total * 0.28},
                                      {"profit_is_partial", false},
                                      {"cash_in_drawers", total},
                                      {"open_tills", 1},
                                      {"low_stock_count", static_cast<int>(lowList.size())},
                                      {"low_stock", lowList},
                                      {"customers_owe", 70000},
                                      {"products_without_cost", withoutCost}});
    });
    backend.handle("GET", "/onboarding", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(r);
        if (!who) return unauthenticated();
        const bool sold = !sales_.empty();
        Json steps = Json::array({Json{{"key", "products"},
                                       {"label", "Add your products"},
                                       {"done", !products_.empty()},
                                       {"help", "Name, price and stock of what you sell."}},
                                  Json{{"key", "purchase_prices"},
                                       {"label", "Enter purchase prices"},
                                       {"done", false},
                                       {"help", "So that profit can be worked out."}},
                                  Json{{"key", "first_sale"},
                                       {"label", "Make your first sale"},
                                       {"done", sold},
                                       {"help", "Sell one item at the till."}},
                                  Json{{"key", "guide"},
                                       {"label", "Read the short guide"},
                                       {"done", false},
                                       {"help", "Five minutes on the main screens."},
                                       {"url", "https://norix.co.tz/guide"}}});
        int done = 0;
        for (const Json& s : steps) done += s.at("done") == Json(true) ? 1 : 0;
        return Answer::json(200, Json{{"steps", steps},
                                      {"done", done},
                                      {"total", static_cast<int>(steps.size())},
                                      {"hidden", onboardingHidden_.count(who->user->id) > 0}});
    });
    backend.handle("POST", "/onboarding/hide", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(r);
        if (!who) return unauthenticated();
        onboardingHidden_.insert(who->user->id);
        return Answer::json(200, Json{{"message", "Hidden"}});
    });
}

}  // namespace norix
