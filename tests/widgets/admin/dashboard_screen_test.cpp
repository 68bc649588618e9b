// The owner's dashboard against the test back-end: which requests a load
// sends, what each tile shows, failures of single requests, overlapping
// loads, the grid's columns, the clock tile and the floating clock, and the
// customise sheet.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/admin/dashboard_bits.h"
#include "app/screens/admin/management_dashboard_screen.h"
#include "app/services/clocks.h"
#include "app/widgets/bottom_sheet.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/message_bar.h"
#include "tests/support/fake_platform.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Opens the whole dashboard against canned answers for its eight GET requests and reads the tiles
// back by key. SetUp registers a good answer for each path, and a test then replaces the ones it
// cares about before opening the screen. Signing in has to come first as well, because the
// permissions and the saved layout in the session decide which tiles are built and which requests
// are sent. The customise tests reuse all this and add helpers for the sheet, its list and the
// saved choice. kOwner holds the permissions that give the full set.
const std::vector<std::string> kOwner = {"reports.sales", "reports.profit", "users.manage",
                                         "shifts.open",   "sales.view",     "inventory.view"};

// Mixes forms on purpose: month_sales is text and low_stock_count has a fraction. Both must still
// end up as clean figures on their tiles.
const Json kSummary = {{"today_sales", 125000},
                       {"today_orders", 14},
                       {"month_sales", "2450000"},
                       {"outstanding_debt", 70000},
                       {"low_stock_count", 3.4},
                       {"top_products",
                        {{{"name", "Sukari"}, {"total_revenue", 120000}},
                         {{"name", "Maziwa"}, {"total_revenue", 5000}}}}};
// The figures agree with each other: 150,000 + 42,000 + 120,000 is 312,000 of costs, and 686,000
// less that is the net profit of 374,000. One expense is text, so the sum also covers reading such
// amounts.
const Json kProfit = {{"gross_profit", 686000},
                      {"gross_margin_pct", 34.5},
                      {"expenses", {{{"amount", 150000}}, {{"amount", "42000"}}}},
                      {"staff_cost", 120000},
                      {"net_profit", 374000}};

class DashboardScreenTest : public testing::OfflineViewTest {
  protected:
    void SetUp() override {
        OfflineViewTest::SetUp();
        // With reduced motion a figure jumps to its final value. Otherwise a test could read a
        // tile while its number is still counting up.
        reduceMotionForTests = [] { return true; };
        // The clock preference is static state shared by all tests in the process, so it is
        // cleared before and after each one. Switching floating off makes sure that the clock
        // starts as a tile in the grid.
        FloatingClockPrefs::resetForTests();
        FloatingClockPrefs::setFloating(false);
        answerDefaults();
    }
    // Kept apart from SetUp so that a test looping over failures can put every good answer back
    // between rounds.
    void answerDefaults() {
        backend.answerJson("GET", "/reports/dashboard", 200, kSummary);
        backend.answerJson("GET", "/reports/sales-trend", 200,
                           {{"data",
                             {{{"date", "2025-03-07"}, {"revenue", 1000}},
                              {{"date", "2025-03-08"}, {"revenue", "2500"}}}}});
        backend.answerJson("GET", "/reports/profit-loss", 200, kProfit);
        backend.answerJson("GET", "/reports/branches", 200,
                           {{"shops",
                             {{{"name", "Kariakoo"}, {"month_sales", 400}},
                              {{"name", "Mwenge"}, {"month_sales", 100}}}}});
        backend.answerJson("GET", "/pos/invoices", 200,
                           {{"data",
                             {{{"invoice_number", "INV-1"},
                               {"created_at", "2025-03-08T07:00:00Z"},
                               {"customer_name", "Juma"},
                               {"total", 5000}}}}});
        backend.answerJson("GET", "/shifts/current", 200, {{"shift", {{"id", 4}}}});
        backend.answerJson("GET", "/reports/today", 200, {{"sales", 125000}, {"orders", 14}});
        backend.answerJson("GET", "/onboarding", 200,
                           {{"steps", {{{"key", "products"}, {"label", "Add"}, {"done", false}}}},
                            {"done", 0},
                            {"total", 1}});
    }
    // The motion hook is global too. Left in place, it would change the behaviour of tests in
    // other fixtures that run later in the same process.
    void TearDown() override {
        reduceMotionForTests = nullptr;
        FloatingClockPrefs::resetForTests();
        OfflineViewTest::TearDown();
    }
    // Stores the token and then the user, waiting for each, so the session is complete before a
    // screen reads it. A null dashboard leaves the key out of the user record, which stands for
    // someone who has never customised the layout.
    void signInOwner(Json dashboard = Json(), std::vector<std::string> keys = kOwner) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        Json user = {{"id", 7}, {"name", "Amina"}, {"tenant_id", 3}, {"permissions", keys}};
        if (!dashboard.is_null()) user["dashboard"] = dashboard;
        awaitTask(Session::save(user));
    }
    ManagementDashboardScreen* openLoaded() {
        auto* screen = open(new ManagementDashboardScreen());
        // QTRY_VERIFY leaves with a bare return when it fails, which does not compile in a
        // function that returns a value. Inside this void lambda it ends only the lambda, so the
        // screen is returned even if the load never finishes.
        [&] { QTRY_VERIFY(!screen->state().loading); }();
        return screen;
    }
    // A missing tile and a missing label give different marks, and neither can be mistaken for the
    // dash that a tile shows when it has no figure.
    static QString valueOf(QWidget* screen, const QString& id, const char* part = "tile-value") {
        QWidget* tile = findByKey<QWidget>(QStringLiteral("tile-") + id, screen);
        if (!tile) return QStringLiteral("<no tile>");
        auto* l = findByKey<QLabel>(QString::fromLatin1(part), tile);
        return l ? l->text() : QStringLiteral("<none>");
    }
    std::size_t count(const char* path) { return backend.requestsTo("GET", path).size(); }
};

TEST_F(DashboardScreenTest, TheOwnersTilesShowTheirFigures) {
    signInOwner();
    auto* screen = openLoaded();
    EXPECT_EQ(screen->objectName(), QStringLiteral("ManagementDashboardScreen"));
    EXPECT_EQ(valueOf(screen, "today_sales"), "TSh 125,000");
    EXPECT_EQ(valueOf(screen, "today_sales", "tile-note"), "14 orders");
    EXPECT_EQ(valueOf(screen, "month_revenue"), "TSh 2,450,000");
    EXPECT_EQ(valueOf(screen, "gross_profit"), "TSh 686,000");
    EXPECT_EQ(valueOf(screen, "gross_profit", "tile-note"), "34.5%");
    // The tile adds the staff cost to the listed expenses: 150,000 + 42,000 + 120,000.
    EXPECT_EQ(valueOf(screen, "expenses"), "TSh 312,000");
    EXPECT_EQ(valueOf(screen, "expenses", "tile-note"), "Net profit: TSh 374,000");
    EXPECT_EQ(valueOf(screen, "customer_debts"), "TSh 70,000");
    // The answer says 3.4, and the tile shows a whole number.
    EXPECT_EQ(valueOf(screen, "low_stock"), "3");
    EXPECT_NE(findByKey<QWidget>(QStringLiteral("sales-chart"), screen), nullptr);
    EXPECT_EQ(valueOf(screen, "top_products", "top-name"), "Sukari");
    auto bars = findAllByKey<QWidget>(QStringLiteral("branch-bar"), screen);
    ASSERT_EQ(bars.size(), 2);
    // Bars are measured against the best shop: 400 of 400 fills the bar, and 100 of 400 fills a
    // quarter of it.
    EXPECT_DOUBLE_EQ(bars[0]->property("fraction").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(bars[1]->property("fraction").toDouble(), 0.25);
    EXPECT_EQ(valueOf(screen, "recent_transactions", "recent-number"), "INV-1");
    EXPECT_NE(findByKey<QWidget>(QStringLiteral("today-card"), screen), nullptr);
    EXPECT_NE(findByKey<QWidget>(QStringLiteral("get-started"), screen), nullptr);
    // Checks only that some text is there, not its wording.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("smart-clock-shift"), screen)->text().isEmpty(),
              false);
    EXPECT_TRUE(screen->state().shiftOpen);
    // The actions of the title bar are kept clear of the floating clock.
    EXPECT_TRUE(requireByKey<QToolButton>(QStringLiteral("customise"), screen)
                    ->property(FloatingClockLayer::kKeepClear)
                    .toBool());
}

// Each case lists just the paths that matter to it. A 0 means that the request must not be sent at
// all, not that its answer is ignored.
TEST_F(DashboardScreenTest, RequestsFollowTilesAndPermissions) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        Json dashboard;
        std::vector<std::pair<const char*, std::size_t>> expected;
    };
    // Hiding a tile also saves its request. Profit-loss feeds two tiles, gross profit and
    // expenses, so it is dropped only when both are hidden: the third case keeps both and still
    // expects one request, the fourth hides both and expects none.
    const std::vector<Case> cases = {
        {"owner",
         kOwner,
         Json(),
         {{"/reports/dashboard", 1},
          {"/reports/sales-trend", 1},
          {"/reports/profit-loss", 1},
          {"/reports/branches", 1},
          {"/pos/invoices", 1},
          {"/shifts/current", 1},
          {"/reports/today", 1},
          {"/onboarding", 1}}},
        {"no reports.profit, users.manage or shifts.open",
         {"reports.sales"},
         Json(),
         {{"/reports/dashboard", 1},
          {"/reports/profit-loss", 0},
          {"/onboarding", 0},
          {"/shifts/current", 0},
          {"/reports/today", 1}}},
        {"hidden chart, branches and recent sales",
         kOwner,
         {{"hidden", {"sales_chart", "branch_performance", "recent_transactions"}}},
         {{"/reports/sales-trend", 0},
          {"/reports/branches", 0},
          {"/pos/invoices", 0},
          {"/reports/profit-loss", 1}}},
        {"profit tiles hidden",
         kOwner,
         {{"hidden", {"gross_profit", "expenses"}}},
         {{"/reports/profit-loss", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts must start from zero in each round, or the requests of the previous case would be
        // added in.
        backend.clearRequests();
        signInOwner(c.dashboard, c.keys);
        auto* screen = openLoaded();
        for (const auto& [path, n] : c.expected) EXPECT_EQ(count(path), n) << path;
        // The default answer reports an open shift, so a false flag here shows that the screen did
        // not learn of it without the permission.
        if (std::find(c.keys.begin(), c.keys.end(), "shifts.open") == c.keys.end()) {
            EXPECT_FALSE(screen->state().shiftOpen);
        }
        nav->pop();
    }
    // The trend is asked for seven days, wrapped.
    const auto trend = backend.requestsTo("GET", "/reports/sales-trend");
    // These are the requests of the last case, which keeps the sales chart. A new case added at
    // the end with the chart hidden would make this fail.
    ASSERT_FALSE(trend.empty());
    EXPECT_EQ(trend[0].queryValue("days"), "7");
    EXPECT_EQ(trend[0].queryValue("wrap"), "1");
}

// Each case breaks one request and leaves the other seven good, then checks the part fed by the
// broken one. Some cases also check that a neighbouring part still has its figures.
TEST_F(DashboardScreenTest, EachFailedRequestEmptiesOnlyItsPart) {
    struct Case {
        const char* path;
        Answer answer;
        std::function<void(ManagementDashboardScreen*)> check;
    };
    const std::vector<Case> cases = {
        {"/reports/dashboard", Answer::json(500, {{"message", "boom"}}),
         [](ManagementDashboardScreen* s) {
             EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("dashboard-error"), s)->text(),
                       "Could not load the dashboard.");
             // An unknown figure is a dash and not 0, which would read as a real day without
             // sales.
             EXPECT_EQ(valueOf(s, "today_sales"), "—");
             EXPECT_EQ(valueOf(s, "low_stock"), "—");
             EXPECT_EQ(valueOf(s, "top_products", "list-empty"), "No sales yet");
             // The profit figures still show.
             EXPECT_EQ(valueOf(s, "gross_profit"), "TSh 686,000");
         }},
        {"/reports/profit-loss", Answer::dropped(),
         [](ManagementDashboardScreen* s) {
             // Only the summary request is expected to raise the error line. A failed profit
             // request shows just as dashes on its own tiles.
             EXPECT_EQ(findByKey<QLabel>(QStringLiteral("dashboard-error"), s), nullptr);
             EXPECT_EQ(valueOf(s, "gross_profit"), "—");
             EXPECT_EQ(valueOf(s, "expenses"), "—");
             EXPECT_EQ(valueOf(s, "today_sales"), "TSh 125,000");
         }},
        {"/reports/sales-trend", Answer::json(500, {}),
         [](ManagementDashboardScreen* s) {
             EXPECT_EQ(valueOf(s, "sales_chart", "chart-empty"), "No sales yet");
         }},
        // (A 401 ends the session, and with it every tile but the clock.)
        {"/reports/branches", Answer::json(403, {{"message", "Forbidden."}}),
         [](ManagementDashboardScreen* s) {
             EXPECT_EQ(valueOf(s, "branch_performance", "list-empty"), "No shops yet");
         }},
        {"/pos/invoices", Answer::dropped(),
         [](ManagementDashboardScreen* s) {
             EXPECT_EQ(valueOf(s, "recent_transactions", "list-empty"), "No sales yet");
         }},
        {"/shifts/current", Answer::json(500, {}),
         [](ManagementDashboardScreen* s) { EXPECT_FALSE(s->state().shiftOpen); }},
        {"/reports/today", Answer::json(500, {}),
         [](ManagementDashboardScreen* s) {
             EXPECT_EQ(findByKey<QWidget>(QStringLiteral("today-card"), s), nullptr);
         }},
        {"/onboarding", Answer::dropped(),
         [](ManagementDashboardScreen* s) {
             EXPECT_EQ(findByKey<QWidget>(QStringLiteral("get-started"), s), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The order matters: the defaults go in first and the failing answer after them, since
        // registering the defaults last would overwrite the failure.
        answerDefaults();
        signInOwner();
        backend.answer("GET", c.path, c.answer);
        auto* screen = openLoaded();
        c.check(screen);
        nav->pop();
    }
}

TEST_F(DashboardScreenTest, TheNewestLoadWinsWhicheverEndsLast) {
    signInOwner();
    // In the first round the answer of 100 is held back 600 ms and arrives after the 200. In the
    // second round the 200 is the late one. Both must end on 200, because the load started last
    // counts and not the answer that came last.
    for (const bool slowFirst : {true, false}) {
        SCOPED_TRACE(slowFirst ? "slow load, then a fast refresh" : "fast load, then a slow one");
        Answer first = Answer::json(200, {{"today_sales", 100}});
        Answer second = Answer::json(200, {{"today_sales", 200}});
        (slowFirst ? first : second).delayMs = 600;
        backend.answerSequence("GET", "/reports/dashboard", {first, second});
        auto* screen = open(new ManagementDashboardScreen());
        // The first load must have taken the first answer of the sequence before the second load
        // starts, or the two could swap answers.
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/reports/dashboard", 1));
        awaitTask(screen->load());
        // Longer than the 600 ms delay, so a late answer has had time to arrive and do its damage
        // before the tile is read.
        QTest::qWait(800);
        EXPECT_EQ(valueOf(screen, "today_sales"), "TSh 200");
        nav->pop();
        // Lets the wait for one request in the next round count from zero again.
        backend.clearRequests();
    }
}

TEST_F(DashboardScreenTest, TheGridHasTwoThreeOrFourColumns) {
    signInOwner();
    auto* screen = openLoaded();
    struct Case {
        int width;
        int columns;
        int clockWidth;
    };
    // The column limits apply to the full width, while the grid itself is 32 narrower. The clock
    // spans two columns, and its widths fit a gap of 12. At 640 the grid is 608, a column is (608
    // - 24) / 3 = 194.67, and two of them with one gap make 401. At 1000 a column is (968 - 36) /
    // 4 = 233, which gives 478. With two columns the clock fills the whole 607.
    for (const Case& c : {Case{639, 2, 607}, Case{640, 3, 401}, Case{1000, 4, 478}}) {
        SCOPED_TRACE(c.width);
        DashGrid* grid = screen->grid();
        // Sizes the grid directly, so the result does not depend on the size of the test window.
        grid->resize(c.width - 32, grid->heightForWidth(c.width - 32));
        EXPECT_EQ(grid->columns(), c.columns);
        EXPECT_EQ(requireByKey<QWidget>(QStringLiteral("tile-clock"), screen)->width(),
                  c.clockWidth);
        // The chart spans every column, whatever their number.
        EXPECT_EQ(requireByKey<QWidget>(QStringLiteral("tile-sales_chart"), screen)->width(),
                  c.width - 32);
    }
}

TEST_F(DashboardScreenTest, TheFloatingClockTakesTheClockTileAwayAndDockingBringsItBack) {
    signInOwner();
    auto* screen = openLoaded();
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("smart-clock-float"), screen),
                      Qt::LeftButton);
    // The preference changes within the click, but the tile goes later, when the screen has
    // reacted, hence the wait on the next check.
    EXPECT_TRUE(FloatingClockPrefs::floating().value());
    QTRY_COMPARE(findByKey<QWidget>(QStringLiteral("tile-clock"), screen), nullptr);
    // Set from outside the screen, as if the clock had been docked elsewhere. The screen has to
    // follow the preference and not only its own button.
    FloatingClockPrefs::setFloating(false);
    QTRY_VERIFY(findByKey<QWidget>(QStringLiteral("tile-clock"), screen) != nullptr);
}

TEST_F(DashboardScreenTest, HostileAnswersDoNotBreakTheScreen) {
    Json rows = Json::array();
    // Every third row has a null date and every fifth has revenue that is not a number, so row 0
    // and every fifteenth after it are wrong in both ways.
    for (int i = 0; i < 10000; ++i)
        rows.push_back({{"date", i % 3 ? Json("2025-03-07") : Json(nullptr)},
                        {"revenue", i % 5 ? Json(i) : Json("x")}});
    backend.answerJson("GET", "/reports/sales-trend", 200, {{"data", rows}});
    backend.answerJson("GET", "/reports/dashboard", 200,
                       {{"today_sales", "12.5"},
                        {"month_sales", nullptr},
                        {"top_products", Json::object()},
                        {"low_stock_count", Json::array()}});
    // A list where an object is expected: the profit tiles must treat it like a missing answer.
    backend.answerJson("GET", "/reports/profit-loss", 200, Json::array({1, 2}));
    backend.answerJson("GET", "/reports/branches", 200,
                       {{"shops", {{{"name", 5}, {"month_sales", "abc"}}, nullptr}}});
    backend.answerJson("GET", "/pos/invoices", 200, {{"data", Json::object()}});
    backend.answerJson("GET", "/shifts/current", 200, {{"shift", nullptr}});
    backend.answerJson("GET", "/reports/today", 200,
                       {{"sales", Json::array()}, {"profit", nullptr}});
    backend.answerJson("GET", "/onboarding", 200, {{"steps", "no"}, {"done", "x"}, {"total", 3}});
    signInOwner();
    auto* screen = openLoaded();
    // Text that holds a number is accepted, and 12.5 is rounded to 13. A null, a list or an object
    // in place of a figure gives a dash instead.
    EXPECT_EQ(valueOf(screen, "today_sales"), "TSh 13");
    EXPECT_EQ(valueOf(screen, "month_revenue"), "—");
    EXPECT_EQ(valueOf(screen, "low_stock"), "—");
    EXPECT_EQ(valueOf(screen, "gross_profit"), "—");
    EXPECT_FALSE(screen->state().shiftOpen);
    // The revenue "abc" counts as 0, so the best shop has 0 as well. The fraction must come out as
    // 0 and not as the result of dividing zero by zero.
    EXPECT_EQ(requireByKey<QWidget>(QStringLiteral("branch-bar"), screen)
                  ->property("fraction")
                  .toDouble(),
              0.0);
}

TEST_F(DashboardScreenTest, TheOnlineFlagStartsFromOneCheckAndFollowsChanges) {
    fakes::installFakePlatform();
    auto& net = fakes::fake<fakes::FakeConnectivity>();
    // Set before the screen opens, because the screen asks for the status once when it starts.
    net.status = platform::NetworkStatus::Disconnected;
    signInOwner();
    open(new QWidget());  // a page below, so the dashboard can be closed
    auto* screen = openLoaded();
    QTRY_VERIFY(!screen->state().online);
    // One check gives the starting value. Later changes reach the screen through its listener.
    EXPECT_EQ(net.checks, 1);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("smart-clock-online"), screen)->text(),
              "Offline");
    net.change(platform::NetworkStatus::Online);
    QTRY_VERIFY(screen->state().online);
    // Closing the screen ends its subscription.
    QPointer<ManagementDashboardScreen> alive(screen);
    nav->pop();
    // Each poll first delivers pending deferred deletes and then looks at the guarded pointer,
    // which turns null when the screen is destroyed. Waiting for that makes the listener count
    // below meaningful.
    QTRY_VERIFY(
        (QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), alive.isNull()));
    EXPECT_EQ(net.listenerCount(), 0);
}

// --- customising ---

class CustomiseTest : public DashboardScreenTest {
  protected:
    // Looks for the sheet from the window and not from the screen, and waits because it may open
    // after the click returns. The lambda is there for the same reason as in openLoaded().
    BottomSheet* openSheet(ManagementDashboardScreen* screen) {
        QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("customise"), screen),
                          Qt::LeftButton);
        BottomSheet* sheet = nullptr;
        [&] {
            QTRY_VERIFY((sheet = findByKey<BottomSheet>(QStringLiteral("customise-sheet"),
                                                        window.get())) != nullptr);
        }();
        return sheet;
    }
    // Finds a row by the key stored in its data, since a drag changes the row numbers. Gives null
    // when no row has that key.
    static QListWidgetItem* rowOf(QListWidget* list, const QString& id) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == QStringLiteral("cust-") + id)
                return list->item(i);
        return nullptr;
    }
};

TEST_F(CustomiseTest, DragSwitchOffAndSaveSendsTheChoiceAndShowsTheNewOrder) {
    signInOwner();
    Answer saved = Answer::json(
        200,
        {{"dashboard", {{"order", {"low_stock", "clock", "today_sales"}}, {"hidden", {"clock"}}}}});
    // Holds the save open long enough to see the customise button disabled while it runs.
    saved.delayMs = 300;
    backend.answer("PUT", "/auth/preferences", saved);
    auto* screen = openLoaded();
    BottomSheet* sheet = openSheet(screen);
    EXPECT_EQ(sheet->heightFraction(), 0.8);
    auto* list = requireByKey<QListWidget>(QStringLiteral("cust-list"), sheet);
    // One row for each of the eleven tiles that this owner can have.
    ASSERT_EQ(list->count(), 11);
    // Drag "low_stock" (row 6) into the gap before row 0, then switch the clock off.
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 6, QModelIndex(), 0));
    // Unchecking keeps the row in the list. The clock therefore stays in the order that is sent,
    // now second because low_stock was moved above it, and is only left out of the shown tiles.
    rowOf(list, QStringLiteral("clock"))->setCheckState(Qt::Unchecked);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("cust-save"), sheet),
                      Qt::LeftButton);
    ASSERT_TRUE(backend.waitForRequestsTo("PUT", "/auth/preferences", 1));
    // No second customisation while the first is being saved.
    QTRY_VERIFY(!requireByKey<QToolButton>(QStringLiteral("customise"), screen)->isEnabled());
    const Json body = backend.requestsTo("PUT", "/auth/preferences")[0].json();
    EXPECT_EQ(body["dashboard"]["order"][0], "low_stock");
    EXPECT_EQ(body["dashboard"]["order"][1], "clock");
    // Counts entries instead of reading a position, so the check holds however the shown tiles are
    // sorted.
    EXPECT_EQ(std::count(body["dashboard"]["shown"].begin(), body["dashboard"]["shown"].end(),
                         Json("clock")),
              0);
    // The button comes back when the save has been answered. The load is waited for as well, so
    // that the tiles below are read from a settled grid.
    QTRY_VERIFY(requireByKey<QToolButton>(QStringLiteral("customise"), screen)->isEnabled());
    QTRY_VERIFY(!screen->state().loading);
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("tile-clock"), screen), nullptr);
    auto* first = requireByKey<QWidget>(QStringLiteral("tile-low_stock"), screen);
    auto* second = requireByKey<QWidget>(QStringLiteral("tile-today_sales"), screen);
    // Both positions are mapped to the screen, which makes them comparable. The clock is second in
    // the saved order but hidden, so today_sales moves up into the same row, to the right of
    // low_stock.
    EXPECT_LT(first->mapTo(screen, QPoint()).x(), second->mapTo(screen, QPoint()).x());
}

TEST_F(CustomiseTest, RestoreDefaultSendsResetAndAFailureSaysSo) {
    // Starts from a saved order, so a layout lost through the failed reset would be noticed at the
    // end.
    signInOwner({{"order", {"low_stock"}}});
    backend.answerJson("PUT", "/auth/preferences", 500, {{"message", "boom"}});
    auto* screen = openLoaded();
    BottomSheet* sheet = openSheet(screen);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("cust-reset"), sheet),
                      Qt::LeftButton);
    ASSERT_TRUE(backend.waitForRequestsTo("PUT", "/auth/preferences", 1));
    // The reset is sent alone, without an order or a list of shown tiles.
    EXPECT_EQ(backend.requestsTo("PUT", "/auth/preferences")[0].json(),
              (Json{{"dashboard", {{"reset", true}}}}));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Could not save. Try again.");
    // The failure is told in an ordinary message bar, not in the error style.
    EXPECT_FALSE(bar()->isError());
    // The session keeps the old layout, because a reset that the server refused must not take
    // effect on this device.
    EXPECT_EQ(Session::user().value()["dashboard"], (Json{{"order", {"low_stock"}}}));
}

TEST_F(CustomiseTest, ClosingTheSheetSendsNothing) {
    signInOwner();
    auto* screen = openLoaded();
    BottomSheet* sheet = openSheet(screen);
    sheet->reject();
    // Gives a request sent by mistake time to reach the back-end before the check.
    QTest::qWait(100);
    EXPECT_TRUE(backend.requestsTo("PUT", "/auth/preferences").empty());
    // The button is disabled only while a choice is being saved, so closing the sheet must leave
    // it ready for another try.
    EXPECT_TRUE(requireByKey<QToolButton>(QStringLiteral("customise"), screen)->isEnabled());
}

}  // namespace
}  // namespace norix
