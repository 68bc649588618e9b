// The day at a glance and the set-up checklist: which rows show, the notes,
// the purchase-price button, when the checklist shows, and what its steps
// open (only web links reach the system's launcher).
#include "app/screens/admin/dashboard_cards.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tests/support/fake_platform.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

// Builds the two cards straight from JSON records on an empty page, with no dashboard around them.
// The TodayCard tests read the numbered rows back as lists of texts, so one comparison covers
// which rows exist, their order and their notes. The GetStartedCard tests check its static rules
// without any widget, then click its steps and its hide button and look at the launcher, the
// message bar, the current screen and a callback counter.
class DashboardCardsTest : public testing::OfflineViewTest {
  protected:
    // Each call opens a new page for its card, so a test that calls this in a loop pops the page
    // before the next round.
    TodayCard* today(const Json& s) {
        auto* page = open(new QWidget());
        auto* col = new QVBoxLayout(page);
        auto* card = new TodayCard(s, page);
        col->addWidget(card);
        return card;
    }
    // Rows are numbered from 1 without gaps, so the first missing number ends the list. A row that
    // lacks the asked label adds an empty string, which keeps labels and notes in step: "Customers
    // owe you" pairs with "".
    static QStringList rowTexts(QWidget* card, const char* part) {
        QStringList out;
        for (int i = 1; i <= 5; ++i) {
            QWidget* row =
                findByKey<QWidget>(QStringLiteral("today-row-") + QString::number(i), card);
            if (!row) break;
            auto* l = findByKey<QLabel>(QString::fromLatin1(part), row);
            out.append(l ? l->text() : QString());
        }
        return out;
    }
};

TEST_F(DashboardCardsTest, TodayCardRowsFollowThePresentKeys) {
    struct Case {
        const char* name;
        Json summary;
        QStringList labels;
        QStringList notes;
    };
    // The sales row shows even when its key is missing. The count in its note comes from orders,
    // not from sales: sales 5000 with orders 2 gives "2 sales", while sales 1 without orders gives
    // "0 sales". A plus is put before 12 and 0, but -3 already has its sign. When the profit is
    // partial, the amount left out replaces the usual note about the cost of goods.
    const std::vector<Case> cases = {
        {"sales and orders only", {{"sales", 5000}, {"orders", 2}}, {"Sales today"}, {"2 sales"}},
        {"a rise",
         {{"sales", 0}, {"vs_yesterday_pct", 12}},
         {"Sales today"},
         {"0 sales · +12% vs yesterday"}},
        {"a fall keeps its own minus",
         {{"vs_yesterday_pct", -3}},
         {"Sales today"},
         {"0 sales · -3% vs yesterday"}},
        {"no change is +0",
         {{"vs_yesterday_pct", 0}},
         {"Sales today"},
         {"0 sales · +0% vs yesterday"}},
        {"every row",
         {{"sales", 1},
          {"profit", 2},
          {"cash_in_drawers", 3},
          {"open_tills", 1},
          {"low_stock_count", 0},
          {"low_stock", {{{"name", "Sukari"}, {"left", 2}}}},
          {"customers_owe", 4}},
         {"Sales today", "Profit today", "Cash that should be in the drawers", "Running out",
          "Customers owe you"},
         {"0 sales", "After the cost of the goods sold", "1 tills open", "Sukari (2)", ""}},
        {"partial profit",
         {{"profit", 2}, {"profit_is_partial", true}, {"sales_without_cost", 12000}},
         {"Sales today", "Profit today"},
         {"0 sales",
          "Sales of TSh 12,000 had no purchase price, so they are not counted in this profit."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TodayCard* card = today(c.summary);
        EXPECT_EQ(rowTexts(card, "today-label"), c.labels);
        QStringList notes = rowTexts(card, "today-note");
        EXPECT_EQ(notes, c.notes);
        nav->pop();
    }
    // A count of 0 says nothing runs out, whatever list comes with it.
    TodayCard* card =
        today({{"low_stock_count", 0}, {"low_stock", {{{"name", "X"}, {"left", 1}}}}});
    // Running out is the fourth row when every figure is present. Here profit and drawers are
    // missing, so it moves up to second place.
    auto* row = requireByKey<QWidget>(QStringLiteral("today-row-2"), card);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("today-value"), row)->text(),
              "Nothing is running out.");
}

TEST_F(DashboardCardsTest, ThePurchasePriceButtonShowsOnlyForProductsWithoutOne) {
    // A count of 0 and a missing count must both leave the button out.
    for (const Json& s : {Json{{"products_without_cost", 0}}, Json::object()}) {
        EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("fill-prices"), today(s)), nullptr);
        nav->pop();
    }
    TodayCard* card = today({{"products_without_cost", 4}});
    auto* fill = requireByKey<QPushButton>(QStringLiteral("fill-prices"), card);
    EXPECT_EQ(fill->text(), "4 products need a purchase price");
    QTest::mouseClick(fill, Qt::LeftButton);
    QTRY_COMPARE(nav->currentScreen()->objectName(), QStringLiteral("PurchasePricesScreen"));
}

TEST(GetStartedCardRules, ShouldShowCountsMissingFiguresAsZero) {
    EXPECT_FALSE(GetStartedCard::shouldShow(std::nullopt));
    // All steps done, 2 of 2, so there is nothing left to show.
    EXPECT_FALSE(GetStartedCard::shouldShow(Json{{"done", 2}, {"total", 2}}));
    // The hidden flag wins even though 0 of 3 steps are done.
    EXPECT_FALSE(GetStartedCard::shouldShow(Json{{"done", 0}, {"total", 3}, {"hidden", true}}));
    // The steps are not counted in place of a missing total: it reads as 0, and 0 of 0 leaves
    // nothing to do.
    EXPECT_FALSE(GetStartedCard::shouldShow(Json{{"steps", {{{"key", "a"}}}}}));
    EXPECT_TRUE(GetStartedCard::shouldShow(Json{{"total", 3}}));
    // Figures sent as text are read as numbers, so this is 1 of 3.
    EXPECT_TRUE(GetStartedCard::shouldShow(Json{{"done", "1"}, {"total", "3"}}));
}

TEST(GetStartedCardRules, OnlyWebLinksCount) {
    EXPECT_EQ(GetStartedCard::linkOf(Json{{"url", "https://norix.co.tz/g"}}),
              QUrl(QStringLiteral("https://norix.co.tz/g")));
    // A local file, a system settings scheme, an app scheme and plain text all give no link, the
    // same result as a step without a url.
    for (const char* bad : {"file:///etc/passwd", "ms-settings:", "norix://x", "not a link"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(GetStartedCard::linkOf(Json{{"url", bad}}), std::nullopt);
    }
    EXPECT_EQ(GetStartedCard::linkOf(Json{{"key", "x"}}), std::nullopt);
}

TEST_F(DashboardCardsTest, StepsOpenTheirScreenHintOrWebLink) {
    // The fakes must be installed before one of them is looked up on the next line.
    fakes::installFakePlatform();
    auto& launcher = fakes::fake<fakes::FakeUrlLauncher>();
    signInWith({});
    // Each step takes a different route: a web link, a refused link, no target, a hint, a finished
    // step and a screen. The total is left out on purpose.
    const Json record = {
        {"steps",
         {{{"key", "guide"}, {"label", "Guide"}, {"url", "https://norix.co.tz/guide"}},
          {{"key", "evil"}, {"label", "Evil"}, {"url", "file:///etc/passwd"}},
          {{"key", "nothing"}, {"label", "Nothing"}},
          {{"key", "first_sale"}, {"label", "Sell"}},
          {{"key", "done"}, {"label", "Done"}, {"done", true}},
          {{"key", "products"}, {"label", "Products"}}}},
        {"done", 1}};
    int hidden = 0;
    auto* page = open(new QWidget());
    auto* col = new QVBoxLayout(page);
    auto* card = new GetStartedCard(
        record, [&] { ++hidden; }, page);
    col->addWidget(card);
    // Unlike shouldShow, the printed count falls back to the number of steps when the total is
    // missing, hence 6.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("get-started-count"), card)->text(),
              "1 / 6 done");
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("step-done"), card)->isEnabled());
    // The guide is clicked last. Once its link arrives, the other two have had their turn, so a
    // single opened link shows that they opened nothing.
    for (const char* key : {"step-evil", "step-nothing", "step-guide"})
        QTest::mouseClick(requireByKey<QPushButton>(QString::fromLatin1(key), card),
                          Qt::LeftButton);
    QTRY_COMPARE(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened[0], QUrl(QStringLiteral("https://norix.co.tz/guide")));
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("step-first_sale"), card),
                      Qt::LeftButton);
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Open the Sell tab and sell one item.");
    // This step comes last because it leaves the page that holds the card.
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("step-products"), card),
                      Qt::LeftButton);
    QTRY_COMPARE(nav->currentScreen()->objectName(), QStringLiteral("ProductsScreen"));
    // Using the steps must not run the hide callback.
    EXPECT_EQ(hidden, 0);
}

TEST_F(DashboardCardsTest, HideWorksEvenWhenTheRequestFails) {
    signInWith({});
    backend.answer("POST", "/onboarding/hide", Answer::dropped());
    int hidden = 0;
    auto* page = open(new QWidget());
    auto* col = new QVBoxLayout(page);
    auto* card = new GetStartedCard(
        Json{{"steps", Json::array()}, {"total", 1}}, [&] { ++hidden; }, page);
    col->addWidget(card);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("get-started-hide"), card),
                      Qt::LeftButton);
    // Checked straight after the click, before any wait for the request: hiding does not depend on
    // the answer.
    EXPECT_EQ(hidden, 1);
    ASSERT_TRUE(backend.waitForRequestsTo("POST", "/onboarding/hide", 1));
    // The hide request runs in a detached task. It has to end before the test does, or it could
    // still be running while the fixture is torn down.
    EXPECT_TRUE(testing::drainDetachedTasks(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace norix
