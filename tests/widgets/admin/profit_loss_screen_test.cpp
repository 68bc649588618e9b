// The profit-and-loss tab against the test back-end: only the latest load
// applies, the statement's lines follow their conditions, and a missing net
// profit is never shown as a profit of 0.
#include "app/screens/admin/profit_loss_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>

#include "app/screens/stock/purchase_prices_screen.h"
#include "app/services/admin/report_period.h"
#include "tests/widgets/admin/admin_views.h"

namespace norix {
namespace {

// Some figures are numbers and some are strings, and the screen must read both. The gross profit
// does not follow from the lines above it: 980000 - 50000 - 600000 would be 330000, not -1000. A
// screen that worked it out instead of showing the served figure would fail. The net profit does
// add up: -1000 - 200000 = -201000.
const Json kStatement = {
    {"gross_sales", 1180000},    {"vat", "180000"},
    {"returns", 20000},          {"net_sales", 980000},
    {"profit_is_partial", true}, {"sales_without_cost", 50000},
    {"cost_of_goods", 600000},   {"gross_profit", -1000},
    {"gross_margin_pct", 38.8},  {"expenses", {{{"name", "Rent"}, {"amount", 200000}}}},
    {"staff_cost", 0},           {"net_profit", -201000},
    {"net_margin_pct", "-20.5"}};

class ProfitLossTest : public testing::AdminViewTest {
  protected:
    void SetUp() override {
        AdminViewTest::SetUp();
        // With this clock the period the screen opens with runs from 1 to 15 January 2025, the
        // dates checked in the first request.
        ReportPeriod::now = [] { return QDateTime(QDate(2025, 1, 15), QTime(9, 0)); };
    }
    void TearDown() override {
        ReportPeriod::resetForTests();
        AdminViewTest::TearDown();
    }
    // The answer is set before the screen is pushed, so that its first load already finds it. The
    // later tests rely on the returned screen having finished that load.
    ProfitLossScreen* open(const Json& statement) {
        backend.answerJson("GET", "/reports/profit-loss", 200, statement);
        auto* s = new ProfitLossScreen();
        nav->push(s);
        for (int i = 0; i < 200 && s->state().busy; ++i) QTest::qWait(25);
        EXPECT_FALSE(s->state().busy);
        QTest::qWait(10);  // the rebuilt body shows
        return s;
    }
    static QString textOf(ProfitLossScreen* s, const QString& key) {
        auto* l = findByKey<QLabel>(key, s);
        return l && l->isVisible() ? l->text() : QStringLiteral("<none>");
    }
};

TEST_F(ProfitLossTest, TheStatementLinesFollowTheirConditions) {
    // The two rights beyond reports.profit matter for the button that leads to the purchase
    // prices. With reports.profit alone it is absent, as the test on hidden costs shows.
    signInOwner({"reports.profit", "catalog.manage", "margins.view"});
    ProfitLossScreen* s = open(kStatement);
    const auto sent = backend.requestsTo("GET", "/reports/profit-loss");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/reports/profit-loss?from=2025-01-01&to=2025-01-15");

    EXPECT_EQ(textOf(s, "pl-headline-label"), "Net profit");
    EXPECT_EQ(textOf(s, "pl-headline"), "TSh -201,000");
    // The margin beside a net profit headline is net_margin_pct, here served as a string, and not
    // the gross margin of 38.8.
    EXPECT_EQ(textOf(s, "pl-margin"), "margin -20.5%");
    EXPECT_EQ(textOf(s, "pl-partial-text"),
              "Sales of TSh 50,000 had no purchase price, so they are not counted in this profit.");
    // Deductions are served as positive amounts and shown with a true minus sign, U+2212, and a
    // space before the currency. A figure that is itself negative has a plain hyphen after the
    // currency, as in "TSh -201,000".
    EXPECT_EQ(textOf(s, "pl-line-vat-amount"), QString::fromUtf8("\u2212 TSh 180,000"));
    EXPECT_EQ(textOf(s, "pl-line-returns-amount"), QString::fromUtf8("\u2212 TSh 20,000"));
    EXPECT_EQ(textOf(s, "pl-line-sales_without_cost-amount"),
              QString::fromUtf8("\u2212 TSh 50,000"));
    EXPECT_EQ(textOf(s, "pl-line-gross_profit-amount"), "TSh -1,000");
    EXPECT_EQ(textOf(s, "pl-line-expense-0-label"), "Rent");
    // A staff cost of 0 leaves its line out altogether rather than showing a zero.
    EXPECT_EQ(textOf(s, "pl-line-staff_cost-amount"), "<none>");
    EXPECT_EQ(textOf(s, "pl-no-expenses"), "<none>");
    EXPECT_EQ(textOf(s, "pl-line-net_profit-amount"), "TSh -201,000");

    // The note leads to the purchase prices; coming back reloads nothing.
    QTest::mouseClick(requireByKey<QPushButton>("pl-fill-prices", s), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<PurchasePricesScreen*>(nav->currentScreen()) != nullptr);
    nav->pop();
    // The pause gives an unwanted reload time to reach the back-end. Without it the count below
    // could still be 1 although a request was on its way.
    QTest::qWait(50);
    EXPECT_EQ(backend.requestsTo("GET", "/reports/profit-loss").size(), 1u);
}

TEST_F(ProfitLossTest, WithoutNetProfitTheHeadlineIsGrossAndTheLastLineADash) {
    signInOwner({"reports.profit"});
    Json r = kStatement;
    r.erase("net_profit");
    // With the net profit gone the headline turns to the gross profit and takes the gross margin
    // with it. That one is erased too, so a dash is shown, although net_margin_pct is still in the
    // record.
    r.erase("gross_margin_pct");
    // Returns that are not above zero get no line, so a negative figure is not shown as a
    // deduction.
    r["returns"] = -5;
    // Only a real boolean true marks the profit as partial. With the string "true" both the note
    // and the line for sales without cost disappear, although the amount of 50000 is still served.
    r["profit_is_partial"] = "true";
    r["expenses"] = Json::array();
    ProfitLossScreen* s = open(r);
    EXPECT_EQ(textOf(s, "pl-headline-label"), "Gross profit");
    EXPECT_EQ(textOf(s, "pl-headline"), "TSh -1,000");
    EXPECT_EQ(textOf(s, "pl-margin"), "margin -%");
    EXPECT_EQ(textOf(s, "pl-line-net_profit-amount"), QString::fromUtf8("\u2014"));
    EXPECT_EQ(textOf(s, "pl-line-returns-amount"), "<none>");
    EXPECT_EQ(textOf(s, "pl-partial-text"), "<none>");
    EXPECT_EQ(textOf(s, "pl-line-sales_without_cost-amount"), "<none>");
    EXPECT_TRUE(textOf(s, "pl-no-expenses").startsWith("No expenses recorded in this period."));
}

TEST_F(ProfitLossTest, HiddenShopWideCostsReplaceTheLinesBelowGrossProfit) {
    signInOwner({"reports.profit"});
    Json r = kStatement;
    r["company_wide_hidden"] = true;
    // A staff cost above zero would normally have its line, so its absence below is due to
    // company_wide_hidden and not to the amount.
    r["staff_cost"] = 5000;
    ProfitLossScreen* s = open(r);
    EXPECT_EQ(textOf(s, "pl-hidden-note"),
              "Rent, wages and other shop-wide costs are shown to the owner only.");
    for (const char* key :
         {"pl-line-expense-0-label", "pl-line-staff_cost-amount", "pl-line-net_profit-amount"})
        EXPECT_EQ(textOf(s, key), "<none>") << key;
    // The flag hides only the lines below the gross profit. The headline still uses the net profit
    // when the record has one.
    EXPECT_EQ(textOf(s, "pl-headline-label"), "Net profit");
    EXPECT_EQ(findByKey<QPushButton>("pl-fill-prices", s), nullptr);
}

TEST_F(ProfitLossTest, OnlyTheLatestPeriodsAnswerAppliesAndAProgressLineShowsMeanwhile) {
    signInOwner({"reports.profit"});
    ProfitLossScreen* s = open(kStatement);
    // "Today" answers slowly with its own figures, "Last month" at once.
    backend.handle("GET", "/reports/profit-loss", [](const RecordedRequest& r) {
        Json body = kStatement;
        // Only "Today" starts on 2025-01-15. "Last month" starts on 2024-12-01 and takes the
        // branch below.
        if (r.queryValue("from") == "2025-01-15") {
            body["net_profit"] = 111;
            Answer a = Answer::json(200, body);
            // "Today" is asked first but answers after 700 ms, while "Last month" answers after
            // 150 ms. The answers therefore arrive in the reverse order of the clicks, which is
            // the case under test.
            a.delayMs = 700;
            return a;
        }
        body["net_profit"] = 222;
        Answer a = Answer::json(200, body);
        a.delayMs = 150;
        return a;
    });
    QTest::mouseClick(requireByKey<QPushButton>("pl-period-0", s), Qt::LeftButton);
    QTRY_VERIFY(findByKey<QProgressBar>("pl-refreshing", s) &&
                findByKey<QProgressBar>("pl-refreshing", s)->isVisible());
    // The old figures stay up while the new ones load, so the statement does not go blank between
    // periods.
    EXPECT_EQ(textOf(s, "pl-headline"), "TSh -201,000");
    QTest::mouseClick(requireByKey<QPushButton>("pl-period-3", s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(s, "pl-headline"), QString("TSh 222"), 3000);
    // The screen is no longer busy although the answer for "Today" is still due: an overtaken load
    // must not keep the progress line alive.
    EXPECT_FALSE(s->state().busy);
    // The slow answer for "Today" ends later and changes nothing.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/reports/profit-loss", 3));
    // The wait is longer than the 700 ms delay, so the slow answer has arrived before the checks
    // that follow.
    QTest::qWait(900);
    EXPECT_EQ(textOf(s, "pl-headline"), "TSh 222");
    EXPECT_EQ(s->state().period, "Last month");
    EXPECT_TRUE(requireByKey<QPushButton>("pl-period-3", s)->isChecked());
}

TEST_F(ProfitLossTest, AFailedLoadShowsItsTextAndTryAgain) {
    signInOwner({"reports.profit"});
    backend.answer("GET", "/reports/profit-loss", Answer::dropped());
    auto* s = new ProfitLossScreen();
    nav->push(s);
    QTRY_VERIFY_WITH_TIMEOUT(!s->state().busy, 8000);
    QTRY_COMPARE(textOf(s, "pl-error"), QString("No connection"));
    // A refusal that brings a message shows that message. It differs from the first error, so the
    // wait below cannot be satisfied by the old text.
    backend.answerJson("GET", "/reports/profit-loss", 403, {{"message", "Not for your role."}});
    QTest::mouseClick(requireByKey<QPushButton>("pl-retry", s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(s, "pl-error"), QString("Not for your role."), 5000);
}

}  // namespace
}  // namespace norix
