// The cashier's Reports tab against the test back-end: the daily report in
// both answer forms, the trend bars, failures, and the period chips.
#include "app/screens/admin/admin_reports_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

class AdminReportsTest : public testing::OfflineViewTest {
  protected:
    // Gives every test the same three trend points: a zero total, a fraction, and a total without
    // a date. The tests themselves set only the daily report.
    void SetUp() override {
        OfflineViewTest::SetUp();
        backend.answerJson("GET", "/reports/sales-trend", 200,
                           {{"data",
                             {{{"date", "2025-03-07"}, {"total", 0}},
                              {{"date", "2025-03-08"}, {"total", 50.7}},
                              {{"total", 100}}}}});
    }
    // Call this after signing in and setting the daily answer, because it waits until the screen
    // has finished loading.
    AdminReportsScreen* openLoaded() {
        auto* screen = open(new AdminReportsScreen());
        // QTRY_VERIFY leaves its function with a bare return when it fails, which a function
        // returning a pointer can't hold, so it runs inside a lambda that returns nothing.
        [&] { QTRY_VERIFY(!screen->state().loading); }();
        return screen;
    }
    // Looks up the card first and then the value inside it, because the cards share the key
    // "card-value" for their figure.
    static QString value(QWidget* s, const char* card) {
        return requireByKey<QLabel>(QStringLiteral("card-value"),
                                    requireByKey<QWidget>(QString::fromLatin1(card), s))
            ->text();
    }
};

TEST_F(AdminReportsTest, TheDailyReportIsReadWrappedOrAtTheTop) {
    // The credit total and the second product's name are left out on purpose: they must read as
    // "TSh 0" and "Unknown".
    const Json report = {
        {"total_sales", 1250.5},
        {"cash_total", 1000},
        {"invoice_count", 3},
        {"top_products",
         {{{"name", "Sukari"}, {"quantity_sold", 2}, {"revenue", 900}}, {{"quantity_sold", 1}}}}};
    signInWith({"reports.sales"});
    // The same checks run on the report inside "data" and on the bare report, and the trace names
    // the form that failed.
    for (const Json& answer : {Json{{"data", report}}, report}) {
        SCOPED_TRACE(answer.dump());
        backend.answerJson("GET", "/reports/daily", 200, answer);
        auto* s = openLoaded();
        EXPECT_EQ(value(s, "card-total"), "TSh 1250.5");
        EXPECT_EQ(value(s, "card-cash"), "TSh 1000");
        EXPECT_EQ(value(s, "card-credit"), "TSh 0");
        EXPECT_EQ(value(s, "card-invoices"), "3");
        auto* first = requireByKey<QWidget>(QStringLiteral("top-0"), s);
        EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("top-sold"), first)->text(), "2 sold");
        EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("top-revenue"), first)->text(), "TSh 900");
        auto* second = requireByKey<QWidget>(QStringLiteral("top-1"), s);
        EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("top-name"), second)->text(), "Unknown");
        // Closes this round's screen so that the next answer is read by a newly opened one.
        nav->pop();
    }
}

TEST_F(AdminReportsTest, TrendBarsScaleToTheLargestTotal) {
    signInWith({"reports.sales"});
    backend.answerJson("GET", "/reports/daily", 200, Json::object());
    auto* s = openLoaded();
    // The largest total, 100, gets the full height of 140, so 50.7 gives 70.98, rounded to 71. The
    // label instead drops the fraction and reads "TSh 50". The date loses its year, and a missing
    // date gives an empty text.
    const std::vector<std::tuple<int, const char*, const char*>> expected = {
        {0, "TSh 0", "03-07"}, {71, "TSh 50", "03-08"}, {140, "TSh 100", ""}};
    const auto& columns =
        requireByKey<TrendStrip>(QStringLiteral("trend-strip-bars"), s)->columns();
    // Must stop the test on a mismatch, since the loop below indexes the columns by the expected
    // count.
    ASSERT_EQ(columns.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(columns[i].barHeight, std::get<0>(expected[i]));
        EXPECT_EQ(columns[i].label, std::get<1>(expected[i]));
        EXPECT_EQ(columns[i].date, std::get<2>(expected[i]));
    }
    // A largest total of 0 must give height 0 and not a division by zero. A negative total gives 0
    // as well, so no bar has a negative height.
    EXPECT_EQ(AdminReportsScreen::barHeight(5, 0), 0);
    EXPECT_EQ(AdminReportsScreen::barHeight(-5, 10), 0);
    EXPECT_EQ(AdminReportsScreen::barHeight(50, 100), 70);
}

TEST_F(AdminReportsTest, AFailedFirstLoadShowsTheErrorAndEmptyContent) {
    signInWith({"reports.sales"});
    backend.answerJson("GET", "/reports/daily", 500, {{"message", "boom"}});
    auto* s = openLoaded();
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Error: Exception: Failed to load: 500");
    EXPECT_TRUE(bar()->isError());
    // With no earlier report to fall back on, the cards stay in place and show zeros.
    EXPECT_EQ(value(s, "card-total"), "TSh 0");
    EXPECT_EQ(value(s, "card-invoices"), "0");
    EXPECT_NE(findByKey<QLabel>(QStringLiteral("top-empty"), s), nullptr);
    // The trend is set to answer with three points, yet the strip is empty: a failed daily report
    // leaves the trend out too.
    EXPECT_NE(findByKey<QLabel>(QStringLiteral("trend-empty"), s), nullptr);
}

TEST_F(AdminReportsTest, ChipsReloadForTheirPeriodAndAFailureMarksTheShownPeriodAgain) {
    signInWith({"reports.sales"});
    backend.answerJson("GET", "/reports/daily", 200, {{"total_sales", 10}});
    auto* s = openLoaded();
    Answer week = Answer::json(200, {{"total_sales", 70}});
    // The delay keeps the load running long enough for the checks right after the click to see the
    // spinner.
    week.delayMs = 300;
    backend.answer("GET", "/reports/daily", week);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("chip-week"), s), Qt::LeftButton);
    // The spinner stands in for the figures of the other period.
    EXPECT_NE(findByKey<QWidget>(QStringLiteral("reports-loading"), s), nullptr);
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("card-total"), s), nullptr);
    QTRY_VERIFY(!s->state().loading);
    EXPECT_EQ(value(s, "card-total"), "TSh 70");
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("chip-week"), s)->isChecked());
    const auto dailies = backend.requestsTo("GET", "/reports/daily");
    // The first load sends no period at all. Only the chip's reload adds period=week, to both the
    // daily and the trend request.
    EXPECT_FALSE(dailies[0].hasQuery("period"));
    EXPECT_EQ(dailies.back().queryValue("period"), "week");
    EXPECT_EQ(backend.requestsTo("GET", "/reports/sales-trend").back().queryValue("period"),
              "week");

    // Now a reload fails while the week's figures are on screen.
    backend.answerJson("GET", "/reports/daily", 500, {});
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("chip-month"), s), Qt::LeftButton);
    // Waiting for the bar first makes sure the failure has arrived before the chips and figures
    // are checked.
    QTRY_VERIFY(bar() != nullptr);
    QTRY_VERIFY(!s->state().loading);
    // The mark goes back from month to week, because the figures still shown, TSh 70, are the
    // week's. Unlike a failed first load, this one doesn't reset the cards to zero.
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("chip-week"), s)->isChecked());
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("chip-month"), s)->isChecked());
    EXPECT_EQ(value(s, "card-total"), "TSh 70");
}

}  // namespace
}  // namespace norix
