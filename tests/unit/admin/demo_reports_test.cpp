// The demo shop's owner figures move with the sales booked at the till, and
// its trend, onboarding and preference routes answer as the screens read them.
#include <gtest/gtest.h>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

class DemoReports : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        shop.addTillCatalogue();
        shop.mount(backend);
        Json answer = awaitTask(ApiService::login(DemoShop::kOwnerEmail, "pw-demo"));
        ASSERT_TRUE(answer["token"].is_string()) << answer.dump();
    }
    // The path may carry its own query string, as the trend requests do. The call blocks until the
    // answer is in, so requests made one after another reach the shop in that order.
    Json get(const char* path) {
        return awaitTask(ApiService::request(QStringLiteral("GET"), QString::fromLatin1(path)));
    }
    DemoShop shop{"pw-demo"};
};

// Each figure is compared with its value before the sale, so the test does not depend on what the
// demo shop starts with. One item at 5000 paid in cash must add 5000 to the day, the month and the
// trend, and 1 to the day's orders.
TEST_F(DemoReports, ASaleAtTheTillMovesTheDaysFigures) {
    const Json before = get("/reports/dashboard");
    const Json todayBefore = get("/reports/today");
    const Json trendBefore = get("/reports/sales-trend?days=7&wrap=1");
    awaitTask(ApiService::postInvoice(
        Json{{"invoice_type", "cash"},
             {"items", {{{"product_id", 1}, {"qty", 1}, {"unit_price", 5000}}}},
             {"payments", {{{"method", "cash"}, {"amount", 5000}}}},
             {"client_ref", "app-dash-1"}}));
    const Json after = get("/reports/dashboard");
    EXPECT_EQ(after["today_sales"].get<double>(), before["today_sales"].get<double>() + 5000);
    EXPECT_EQ(after["today_orders"].get<int>(), before["today_orders"].get<int>() + 1);
    EXPECT_EQ(after["month_sales"].get<double>(), before["month_sales"].get<double>() + 5000);
    EXPECT_EQ(get("/reports/today")["sales"].get<double>(),
              todayBefore["sales"].get<double>() + 5000);
    const Json trend = get("/reports/sales-trend?days=7&wrap=1")["data"];
    // The size is asserted first because the next check reads the last row, which would be
    // undefined on an empty array.
    ASSERT_EQ(trend.size(), 7u);
    // Rows run from oldest to newest, so today's sale shows up in the last one.
    EXPECT_EQ(trend.back()["revenue"].get<double>(),
              trendBefore["data"].back()["revenue"].get<double>() + 5000);
}

// Without parameters the trend covers 7 days, a day count gives that many rows, and the month
// period gives 30 rows whatever the calendar month.
TEST_F(DemoReports, TheTrendAnswersItsDaysAndPeriods) {
    EXPECT_EQ(get("/reports/sales-trend")["data"].size(), 7u);
    EXPECT_EQ(get("/reports/sales-trend?days=3")["data"].size(), 3u);
    EXPECT_EQ(get("/reports/sales-trend?period=month")["data"].size(), 30u);
    const Json row = get("/reports/sales-trend?days=1")["data"][0];
    EXPECT_TRUE(row.contains("date") && row.contains("revenue") && row.contains("total"));
}

TEST_F(DemoReports, HidingTheChecklistIsRemembered) {
    const Json first = get("/onboarding");
    EXPECT_EQ(first["hidden"], false);
    // The total is tied to the steps actually listed, so adding a step to the demo data does not
    // break this check.
    EXPECT_EQ(first["total"], first["steps"].size());
    awaitTask(ApiService::request(QStringLiteral("POST"), QStringLiteral("/onboarding/hide")));
    EXPECT_EQ(get("/onboarding")["hidden"], true);
}

TEST_F(DemoReports, TheDashboardPreferenceIsCheckedAndKept) {
    // An order given as plain text and not as a list must be refused, which reaches the caller as
    // an exception.
    EXPECT_THROW(
        awaitTask(ApiService::request(QStringLiteral("PUT"), QStringLiteral("/auth/preferences"),
                                      Json{{"dashboard", {{"order", "clock"}}}})),
        ApiException);
    const Json saved = awaitTask(ApiService::request(
        QStringLiteral("PUT"), QStringLiteral("/auth/preferences"),
        Json{{"dashboard", {{"order", {"low_stock", "clock"}}, {"shown", {"clock"}}}}}));
    // The route turns shown into hidden: low_stock is in the order but not in shown, so it is the
    // hidden one.
    EXPECT_EQ(saved["dashboard"],
              (Json{{"order", {"low_stock", "clock"}}, {"hidden", {"low_stock"}}}));
    // The user record is searched as text, so this proves that the preference was kept with the
    // user but not where in the record it sits.
    EXPECT_EQ(awaitTask(ApiService::request(QStringLiteral("GET"), QStringLiteral("/auth/user")))
                      .dump()
                      .find("low_stock") != std::string::npos,
              true);
}

}  // namespace
}  // namespace norix
