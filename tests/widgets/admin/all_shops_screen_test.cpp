// The all-shops tab against the test back-end: totals, one card per shop with
// its chips, and a failed refresh that keeps the report on screen.
#include "app/screens/admin/all_shops_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/widgets/floating_clock.h"
#include "tests/widgets/admin/admin_views.h"

namespace norix {
namespace {

// The figures mix numbers, numeric strings and a fraction, and the later shops leave fields out,
// so one report covers each form the screen has to read.
const Json kReport = {
    {"shops",
     {{{"name", "Kariakoo"},
       {"region", "Dar es Salaam"},
       {"today_sales", 150000},
       {"today_orders", 12},
       {"month_sales", "2400000"},
       {"low_stock_count", 2.7},
       {"open_shifts", 3}},
      {{"name", "Arusha"}, {"low_stock_count", 0}, {"open_shifts", "0"}},
      {{"name", "Moshi"}, {"low_stock_count", "4"}}}},
    {"totals", {{"today_sales", 150000}, {"today_orders", 12}, {"month_sales", 2400000}}},
    {"outstanding_debt", "35000"}};

class AllShopsTest : public testing::AdminViewTest {
  protected:
    AllShopsScreen* open() {
        auto* s = new AllShopsScreen();
        nav->push(s);
        // Waits at most 300 times 25 ms, 7.5 seconds, for the load to end. The short wait after it
        // lets events still queued, such as layout, run before positions and visibility are read.
        for (int i = 0; i < 300 && s->state().loading; ++i) QTest::qWait(25);
        EXPECT_FALSE(s->state().loading);
        QTest::qWait(10);
        return s;
    }
    static QString textIn(QWidget* root, const QString& key) {
        auto* l = findByKey<QLabel>(key, root);
        return l && l->isVisible() ? l->text() : QStringLiteral("<none>");
    }
};

TEST_F(AllShopsTest, TotalsCardsAndChips) {
    signInOwner({"reports.sales"});
    backend.answerJson("GET", "/reports/branches", 200, kReport);
    AllShopsScreen* s = open();
    EXPECT_EQ(textIn(s, "all-shops-today"), "TSh 150,000");
    EXPECT_EQ(textIn(s, "all-shops-summary"),
              QString::fromUtf8("12 sales  \u00b7  this month TSh 2,400,000"));
    // The debt arrives as the string "35000" and must still be read and grouped as a number.
    EXPECT_EQ(textIn(s, "all-shops-debt"), "Owed by customers: TSh 35,000");

    struct Card {
        const char* key;
        const char* name;
        const char* low;
        const char* open;
        const char* quiet;
    };
    // A low-stock count of 2.7 is cut to 2 and the string "4" is read as 4, while 0 and "0" show
    // no chip. Arusha has neither low stock nor an open till and so is "Quiet"; Moshi's low stock
    // is enough to keep that chip away.
    for (const Card& c : {Card{"shop-0", "Kariakoo", "2 low on stock", "3 till open", "<none>"},
                          Card{"shop-1", "Arusha", "<none>", "<none>", "Quiet"},
                          Card{"shop-2", "Moshi", "4 low on stock", "<none>", "<none>"}}) {
        QWidget* card = requireByKey<QWidget>(c.key, s);
        EXPECT_EQ(textIn(card, "shop-name"), c.name);
        EXPECT_EQ(textIn(card, "shop-chip-low"), c.low) << c.key;
        EXPECT_EQ(textIn(card, "shop-chip-open"), c.open) << c.key;
        EXPECT_EQ(textIn(card, "shop-chip-quiet"), c.quiet) << c.key;
    }
    QWidget* first = requireByKey<QWidget>("shop-0", s);
    EXPECT_EQ(textIn(first, "shop-summary"),
              QString::fromUtf8("12 sales today  \u00b7  this month TSh 2,400,000"));
    // Both chips are in the first card, and the low-stock one must stand to the left of the
    // open-till one.
    EXPECT_LT(requireByKey<QLabel>("shop-chip-low", first)->x(),
              requireByKey<QLabel>("shop-chip-open", first)->x());
    // Arusha's report has no sales fields, so its line must read as zeros and not stay blank.
    EXPECT_EQ(textIn(requireByKey<QWidget>("shop-1", s), "shop-summary"),
              QString::fromUtf8("0 sales today  \u00b7  this month TSh 0"));
    // The refresh button must carry the property by which FloatingClockLayer knows what to keep
    // clear of.
    EXPECT_TRUE(requireByKey<QToolButton>("all-shops-refresh", s)
                    ->property(FloatingClockLayer::kKeepClear)
                    .toBool());
}

TEST_F(AllShopsTest, AFailedRefreshKeepsTheReportAndShowsNoError) {
    signInOwner({"reports.sales"});
    backend.answerJson("GET", "/reports/branches", 200, kReport);
    AllShopsScreen* s = open();
    // Replaces the good answer after the first load, so only the refresh fails.
    backend.answerJson("GET", "/reports/branches", 500, {{"message", "Server trouble"}});
    QTest::mouseClick(requireByKey<QToolButton>("all-shops-refresh", s), Qt::LeftButton);
    // The request count is needed besides the loading flag, which could still be false from the
    // first load if the refresh had not yet begun.
    QTRY_VERIFY_WITH_TIMEOUT(
        backend.requestsTo("GET", "/reports/branches").size() == 2 && !s->state().loading, 5000);
    QTest::qWait(10);
    EXPECT_EQ(textIn(s, "all-shops-today"), "TSh 150,000");
    EXPECT_EQ(textIn(s, "all-shops-error"), "<none>");
}

TEST_F(AllShopsTest, BeforeAnyReportAFailureShowsItsTextWithTryAgain) {
    signInOwner({"reports.sales"});
    // A dropped connection, not an error status, is what gives the text "No connection".
    backend.answer("GET", "/reports/branches", Answer::dropped());
    AllShopsScreen* s = open();
    EXPECT_EQ(textIn(s, "all-shops-error"), "No connection");
    // The retry gets a report without totals, so today's figure falls back to TSh 0.
    backend.answerJson("GET", "/reports/branches", 200,
                       {{"shops", Json::array()}, {"outstanding_debt", 0}});
    QTest::mouseClick(requireByKey<QPushButton>("all-shops-retry", s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(textIn(s, "all-shops-today"), QString("TSh 0"), 5000);
    // A debt of 0 hides its line altogether, where today's total still shows its zero.
    EXPECT_EQ(textIn(s, "all-shops-debt"), "<none>");
    // An empty shop list leaves no card behind.
    EXPECT_EQ(findByKey<QWidget>("shop-0", s), nullptr);
}

}  // namespace
}  // namespace norix
