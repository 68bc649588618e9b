// The main shell: which tabs a user gets, how they are laid out, and the
// background work the shell starts, ticks and stops.
#include "app/screens/main_screen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <optional>

#include "app/main/norix_app.h"
#include "app/screens/more_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/selling/cashier_dashboard_screen.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/widgets/completion.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/mode_switch_fab.h"
#include "app/widgets/navigator.h"
#include "app/widgets/scrollable_rail.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

// With all of these a management user gets 16 tabs, indexes 0 to 15. Tests below name index 15 as
// Customers, so a key that adds or drops a tab shifts those numbers too.
const std::vector<std::string> kAllKeys = {
    "sales.checkout", "sales.quote",    "sales.view",   "shifts.open",    "reports.drawer",
    "reports.sales",  "reports.profit", "reports.tax",  "inventory.view", "inventory.availability",
    "customers.view", "delivery.view",  "field.access", "staff.view",     "data.export",
    "users.manage",   "fiscal.manage"};

// The record has no "modes" entry. Tests about the mode button add one themselves, naming two
// modes.
Json userWith(const std::vector<std::string>& keys, const std::string& mode = "management") {
    return Json{
        {"id", 7}, {"name", "Amina"}, {"tenant_id", 3}, {"mode", mode}, {"permissions", keys}};
}

// What the shell's hooks were asked, in order.
struct Calls {
    // Compared as one joined string in the opening test, so a new event name in a recorder, or a
    // changed order, has to be matched there.
    QStringList events;
    // Counted when a poll begins, before it waits at its gate. A value of 2 therefore means that a
    // second poll has started, not that it has been answered.
    int polls = 0;
    int salesSyncs = 0;
    int actionsSyncs = 0;
    int scanSyncs = 0;
    // The three pending numbers are what the fake queues report. The fake uploads never lower
    // them, so a queue given items here still holds them at the next tick.
    int salesPending = 0;
    int actionsPending = 0;
    int scanPending = 0;
    // Starts and stops are counted apart, so a second stop for the same shell shows up as a wrong
    // number rather than passing unseen.
    int syncStarts = 0;
    int syncStops = 0;
    // The answer of every poll after the first.
    std::optional<QString> nextTitle;
    // A gate left null means no waiting. A test that sets one holds the coroutine there until it
    // calls complete().
    std::shared_ptr<Completion<bool>> refreshGate;
    std::shared_ptr<Completion<bool>> pollGate;
};
// The hooks are lambdas without captures and reach their record through this pointer. It does not
// own the record, and it has to be set for as long as a shell can call a hook.
Calls* calls = nullptr;

// Replaces the shell's outside work with fakes that log their name and return. The tick period is
// not set here: a test that depends on it sets it before opening its shell.
void installRecorders() {
    ShellHooks::refreshSession = []() -> QCoro::Task<> {
        calls->events << QStringLiteral("refresh");
        // The local copy of the pointer lives in the coroutine's frame, so the gate outlasts the
        // suspension even if the record drops it. Logging on both sides of the wait lets a test
        // see what ran in between.
        if (auto gate = calls->refreshGate) co_await gate->wait();
        calls->events << QStringLiteral("refreshed");
    };
    // Each queue is given as three functions in a fixed order: count, upload, then the number of
    // items waiting. The first two log different names, so the event list shows which one the
    // shell called and when.
    ShellHooks::offlineSales = {[]() -> QCoro::Task<> {
                                    calls->events << QStringLiteral("sales.count");
                                    co_return;
                                },
                                []() -> QCoro::Task<> {
                                    calls->events << QStringLiteral("sales.sync");
                                    ++calls->salesSyncs;
                                    co_return;
                                },
                                [] { return calls->salesPending; }};
    ShellHooks::offlineActions = {[]() -> QCoro::Task<> {
                                      calls->events << QStringLiteral("actions.count");
                                      co_return;
                                  },
                                  []() -> QCoro::Task<> {
                                      calls->events << QStringLiteral("actions.sync");
                                      ++calls->actionsSyncs;
                                      co_return;
                                  },
                                  [] { return calls->actionsPending; }};
    ShellHooks::scanQueue = {[]() -> QCoro::Task<> {
                                 calls->events << QStringLiteral("scan.count");
                                 co_return;
                             },
                             []() -> QCoro::Task<> {
                                 calls->events << QStringLiteral("scan.sync");
                                 ++calls->scanSyncs;
                                 co_return;
                             },
                             [] { return calls->scanPending; }};
    ShellHooks::pollNotifications = []() -> QCoro::Task<std::optional<QString>> {
        // The old value is tested, so only the call that finds 0 is the first. This is settled
        // before the wait, because a later poll may raise the counter while this one is held.
        const bool first = calls->polls++ == 0;
        calls->events << QStringLiteral("poll");
        if (auto gate = calls->pollGate) co_await gate->wait();
        // The title is read after the gate opens, so a test may choose the answer while the poll
        // is already under way. The first poll answers nothing even when a title is set.
        std::optional<QString> title = first ? std::nullopt : calls->nextTitle;
        co_return title;
    };
    ShellHooks::startPush = []() -> QCoro::Task<> {
        calls->events << QStringLiteral("push");
        co_return;
    };
    // Starting and stopping are plain functions, not coroutines, so their counts are right as soon
    // as the shell's call returns.
    ShellHooks::startSyncStatus = [] {
        calls->events << QStringLiteral("sync-status.start");
        ++calls->syncStarts;
    };
    ShellHooks::stopSyncStatus = [] {
        calls->events << QStringLiteral("sync-status.stop");
        ++calls->syncStops;
    };
    ShellHooks::showWelcomeTips = [](QWidget*) { calls->events << QStringLiteral("welcome"); };
}

// Carries out the waiting deleteLater() calls at once, for every object, without running timers or
// other events. Tests call it before checking that a QPointer has become null.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives the labels as the tab list stores them, in English whatever the language. The translated
// text is on the buttons, which barTexts() reads.
QStringList labels(const QList<AppTab>& tabs) {
    QStringList out;
    for (const AppTab& t : tabs) out << t.label;
    return out;
}

// Reads the bottom bar as the user sees it, from left to right. A button that is not found is
// skipped, so a missing tab gives a shorter list and the comparison with the expected one fails.
QStringList barTexts(QWidget* shell) {
    QStringList out;
    // The bar holds at most four tabs before More: the owner's 16 tabs give indexes 0 to 3 here,
    // and the other 12 are listed on the More page.
    for (int i = 0; i < 4; ++i)
        if (auto* b =
                findByKey<QToolButton>(MainScreen::kBottomTabPrefix + QString::number(i), shell))
            out << b->text();
    if (auto* more = findByKey<QToolButton>(MainScreen::kBottomMoreKey, shell)) out << more->text();
    return out;
}

// Gives each test a fresh record, fake hooks and an empty window. A test then fills the window
// through openShell() for the shell alone, or openNavigator() when screens have to be pushed and
// removed.
class MainScreenTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The record and its pointer come before the hooks are installed and before any shell
        // exists, since a shell calls the hooks as it opens.
        record = std::make_unique<Calls>();
        calls = record.get();
        installRecorders();
        window = std::make_unique<QMainWindow>();
    }
    void TearDown() override {
        // The window goes first, and the shell with it, while the record is still there: a closing
        // shell calls the stop hook, which writes through the pointer. Clearing the pointer
        // earlier would make that a null access.
        window.reset();
        flushDeletes();
        calls = nullptr;
        AppFixture::TearDown();
    }

    // Puts a shell straight into the window, with no navigator. The default width of 500 gives the
    // bottom bar; pass 700 or more for the rail. A second call replaces the central widget, and Qt
    // then deletes the earlier shell, so do not keep using the pointer from the first call.
    MainScreen* openShell(const Json& user, int width = 500) {
        // The user is set before the shell is made, so that the tabs are built for this user and
        // not for the one before.
        Session::user().set(user);
        auto* shell = new MainScreen();
        window->setCentralWidget(shell);
        window->resize(width, 700);
        window->show();
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return shell;
    }

    // A window with the application's routes and a shell on "/main".
    Navigator* openNavigator(const Json& user) {
        Session::user().set(user);
        auto* nav = new Navigator();
        nav->setRoutes(NorixApp::routeTable());
        // This is a global pointer to a navigator that the window owns. Tests using this helper
        // set it back to null as their last step, before TearDown destroys the window.
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Pushed once the window is showing at 1280 pixels, so the shell opens in the wide layout.
        nav->pushNamed(QStringLiteral("/main"));
        return nav;
    }

    std::unique_ptr<Calls> record;
    std::unique_ptr<QMainWindow> window;
};

// One row of the tab table: a user, and the labels expected in each place where tabs are listed.
struct TabCase {
    const char* name;
    Json user;
    QStringList tabs;
    QStringList bar;  // narrow layout, "More" last
    // The tabs that did not fit in the bar, in the same order. Empty when the bar holds them all.
    QStringList moreTabs;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages. Without it
// a row would be printed as raw bytes.
void PrintTo(const TabCase& c, std::ostream* os) {
    *os << c.name;
}

class TabTableTest : public MainScreenTest, public ::testing::WithParamInterface<TabCase> {};

// Checks three views of the same tabs for each row: the full list, the narrow bar, and what the
// More page lists.
TEST_P(TabTableTest, TheUserGetsTheTabsOfTheTableForTheirModeAndKeys) {
    const TabCase& c = GetParam();
    MainScreen* shell = openShell(c.user);
    EXPECT_EQ(labels(shell->state().all), c.tabs);
    EXPECT_EQ(barTexts(shell), c.bar);

    // The index just after the bar's own tabs is the More page. For the owner the bar holds 4
    // tabs, so this selects 4; for the user without keys it holds one, so this selects 1.
    shell->selectTab(static_cast<int>(shell->state().split.first.size()));
    auto* more = qobject_cast<MoreScreen*>(shell->currentPage());
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(labels(more->extraTabs()), c.moreTabs);
    // The section heading must be there exactly when tabs are left over, so a user whose tabs all
    // fit sees no empty section.
    EXPECT_EQ(findByKey(MoreScreen::sectionKey(QStringLiteral("Sections")), more) != nullptr,
              !c.moreTabs.isEmpty());
}

// "My work" needs no key in the management table, as the first row shows, while the cashier table
// leaves it out. One key may open several tabs: sales.checkout alone gives both POS and Sales. The
// name of each row becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Users, TabTableTest,
    ::testing::Values(TabCase{"nokeys", userWith({}), {"My work"}, {"My work", "More"}, {}},
                      TabCase{
                          "owner",
                          userWith(kAllKeys),
                          {"Dashboard", "POS", "Sales", "Shift", "Deliveries", "NORIX Field",
                           "My work", "Team", "Export to Excel", "Users", "All shops",
                           "Profit & loss", "TRA receipts", "Products", "Inventory", "Customers"},
                          {"Dashboard", "POS", "Sales", "Shift", "More"},
                          {"Deliveries", "NORIX Field", "My work", "Team", "Export to Excel",
                           "Users", "All shops", "Profit & loss", "TRA receipts", "Products",
                           "Inventory", "Customers"}},
                      TabCase{"cashier",
                              userWith(kAllKeys, "cashier"),
                              {"Dashboard", "Sell", "Orders", "Shift", "Products", "Reports"},
                              {"Dashboard", "Sell", "Orders", "Shift", "More"},
                              {"Products", "Reports"}},
                      // None of the six cashier tabs: the management table instead.
                      TabCase{"cashiernone",
                              userWith({"delivery.view", "users.manage"}, "cashier"),
                              {"Deliveries", "My work", "Users"},
                              {"Deliveries", "My work", "Users", "More"},
                              {}},
                      TabCase{"cashierorders",
                              userWith({"sales.view"}, "cashier"),
                              {"Orders"},
                              {"Orders", "More"},
                              {}},
                      TabCase{"seller",
                              userWith({"sales.checkout"}),
                              {"POS", "Sales", "My work"},
                              {"POS", "Sales", "My work", "More"},
                              {}},
                      // Exact keys only.
                      TabCase{"prefix",
                              userWith({"sales", "reports.*", "inventory"}),
                              {"My work"},
                              {"My work", "More"},
                              {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// 699 and 700 check both sides of the boundary. The last width, 640, comes after two wide ones, so
// the way back from the rail to the bar is covered as well.
TEST_F(MainScreenTest, TheRailFromSevenHundredPixelsTheBottomBarBelow) {
    struct WidthCase {
        int width;
        bool rail;
    };
    MainScreen* shell = openShell(userWith(kAllKeys));
    for (const WidthCase c : {WidthCase{500, false}, WidthCase{699, false}, WidthCase{700, true},
                              WidthCase{1280, true}, WidthCase{640, false}}) {
        SCOPED_TRACE(c.width);
        window->resize(c.width, 700);
        // Lets the resize and the layout that follows it run before anything is measured.
        QTest::qWait(0);
        // Stops here if the window did not take the width asked for, as with too large a minimum
        // size. The layout checks would otherwise be judged against the wrong width.
        ASSERT_EQ(shell->width(), c.width);
        EXPECT_EQ(shell->isWideLayout(), c.rail);
        auto* rail = findByKey<ScrollableRail>(ScrollableRail::kRailKey, shell);
        auto* bar = findByKey(MainScreen::kBottomBarKey, shell);
        // A rail that is missing and one that is hidden both count as not shown, so the test does
        // not depend on which of these the shell does.
        EXPECT_EQ(rail && rail->isVisible(), c.rail);
        EXPECT_EQ(bar && bar->isVisible(), !c.rail);
    }
    // The rail lists every tab, translated, with the More button behind them.
    window->resize(1280, 700);
    QTest::qWait(0);
    auto* rail = requireByKey<ScrollableRail>(ScrollableRail::kRailKey, shell);
    // Sixteen tabs fill indexes 0 to 15, and 16 gives null: More has a key of its own and is not
    // one of the rail's destinations.
    EXPECT_EQ(rail->destinationButton(15)->text(), QStringLiteral("Customers"));
    EXPECT_EQ(rail->destinationButton(16), nullptr);
    EXPECT_EQ(requireByKey<QToolButton>(MainScreen::kRailMoreKey, shell)->toolTip(),
              QStringLiteral("More"));
}

TEST_F(MainScreenTest, ChoosingATabLowDownOnTheRailKeepsTheRailWhereItWas) {
    MainScreen* shell = openShell(userWith(kAllKeys), 1280);
    // Low enough that the 16 destinations do not fit and the rail has to scroll. The check on the
    // maximum below makes sure of it.
    window->resize(1280, 400);
    QTest::qWait(0);
    auto* rail = requireByKey<ScrollableRail>(ScrollableRail::kRailKey, shell);
    QScrollBar* bar = rail->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QTest::mouseClick(rail->destinationButton(15), Qt::LeftButton);
    QTest::qWait(0);
    // Looked up again, along with its scroll bar, so that the checks hold even if choosing a tab
    // built a new rail.
    rail = requireByKey<ScrollableRail>(ScrollableRail::kRailKey, shell);
    EXPECT_EQ(rail->selectedIndex(), 15);
    bar = rail->scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Without this, a rail that no longer scrolls would pass the line above with 0 equal to 0.
    EXPECT_GT(bar->value(), 0);
}

// The shell opens wide and then goes narrow, wide and narrow again, so the button changes its
// shape in both directions. It is wider when extended, so its left edge has to move for the right
// edge to stay put.
TEST_F(MainScreenTest, TheModeButtonStaysInTheCornerWhenItTurnsRoundOrExtended) {
    Json user = userWith({"sales.view"});
    user["modes"] = {"cashier", "management"};
    MainScreen* shell = openShell(user, 1280);
    auto* fab = requireByKey<QWidget>(ModeSwitchFab::kKey, shell);
    for (const int width : {480, 1280, 480}) {
        SCOPED_TRACE(width);
        window->resize(width, 700);
        QTest::qWait(0);
        ASSERT_EQ(shell->width(), width);
        // The extended form starts at 600 pixels, a different boundary from the 700 of the rail:
        // 480 gives the round button and 1280 the extended one.
        EXPECT_EQ(fab->property("extended").toBool(), width >= 600);
        // QRect::right() is the last pixel inside the rectangle, hence the 1. At a width of 480
        // the button has to end at 464, which leaves a gap of 16.
        EXPECT_EQ(fab->geometry().right() + 1, shell->width() - 16);
    }
}

TEST_F(MainScreenTest, ChoosingATabClosesThePreviousScreenAndOpensTheChosenAfresh) {
    MainScreen* shell = openShell(userWith({"sales.view", "shifts.open"}));
    // A QPointer becomes null when its widget is destroyed, which is how the test tells a closed
    // screen from one that is merely hidden.
    QPointer<QWidget> first = shell->currentPage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), QStringLiteral("SalesScreen"));

    QTest::mouseClick(requireByKey<QToolButton>(MainScreen::kBottomTabPrefix + "1", shell),
                      Qt::LeftButton);
    // The old screen may be waiting in deleteLater(), so deletions are run before the pointer is
    // checked.
    flushDeletes();
    EXPECT_FALSE(first);
    EXPECT_EQ(shell->currentPage()->objectName(), QStringLiteral("ShiftScreen"));
    EXPECT_EQ(findAllByKey(QStringLiteral("SalesScreen"), shell).size(), 0);

    QTest::mouseClick(requireByKey<QToolButton>(MainScreen::kBottomTabPrefix + "0", shell),
                      Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(shell->currentPage()->objectName(), QStringLiteral("SalesScreen"));
    EXPECT_EQ(findAllByKey(QStringLiteral("ShiftScreen"), shell).size(), 0);

    // Choosing the tab already shown keeps its screen.
    QPointer<QWidget> shown = shell->currentPage();
    QTest::mouseClick(requireByKey<QToolButton>(MainScreen::kBottomTabPrefix + "0", shell),
                      Qt::LeftButton);
    flushDeletes();
    // Had the screen been closed and reopened, the QPointer would be null by now and the
    // comparison would fail.
    EXPECT_EQ(shell->currentPage(), shown.data());
}

TEST_F(MainScreenTest, AnIndexPastTheTabsNeverFailsInEitherLayout) {
    // Two tabs; a rail choice far past the end, then the window narrows.
    MainScreen* shell = openShell(userWith({"sales.view"}), 1280);
    // With two tabs the rail shows the last one, index 1, for any choice past the end.
    shell->selectTab(9);
    EXPECT_EQ(shell->currentPage()->objectName(), QStringLiteral("MyWorkScreen"));
    EXPECT_EQ(requireByKey<ScrollableRail>(ScrollableRail::kRailKey, shell)->selectedIndex(), 1);

    window->resize(500, 700);
    QTest::qWait(0);
    // The narrow bar would show My work for index 1. Getting More instead means the shell kept the
    // 9 that was chosen, and did not replace it with the 1 shown on the rail.
    EXPECT_NE(qobject_cast<MoreScreen*>(shell->currentPage()), nullptr);
    EXPECT_TRUE(requireByKey<QToolButton>(MainScreen::kBottomMoreKey, shell)->isChecked());
}

// The flag is static and works once: the next shell to open uses it and clears it, even when the
// user has no selling tab to go to.
TEST_F(MainScreenTest, OpenOnSellPicksTheSellingTabOnceAndOnlyWhenThereIsOne) {
    struct SellCase {
        const char* name;
        Json user;
        int selected;
    };
    const SellCase cases[] = {
        {"owner: POS is second", userWith(kAllKeys), 1},
        {"seller: POS is first", userWith({"sales.checkout"}), 0},
        {"cashier: Sell is second", userWith(kAllKeys, "cashier"), 1},
        {"no selling tab", userWith({"reports.sales", "users.manage"}), 0},
    };
    for (const SellCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every case, and before the shell is made, because the shell before it has
        // used it up.
        MainScreen::openOnSell = true;
        MainScreen* shell = openShell(c.user);
        EXPECT_EQ(shell->selectedIndex(), c.selected);
        EXPECT_FALSE(MainScreen::openOnSell);
        // The next shell opens as usual.
        MainScreen* next = openShell(c.user);
        // Same user, flag already cleared: the shell opens on its first tab. This tells a flag
        // used once from one that stays on.
        EXPECT_EQ(next->selectedIndex(), 0);
    }
}

TEST_F(MainScreenTest, TheCashierDashboardsSellActionGoesToTheSellTab) {
    MainScreen* shell = openShell(userWith(kAllKeys, "cashier"));
    auto* dashboard = dynamic_cast<CashierDashboardScreen*>(shell->currentPage());
    ASSERT_NE(dashboard, nullptr);
    // Moves the shell to another tab, which closes the dashboard, so the pointer is not used after
    // this.
    dashboard->sell();
    EXPECT_EQ(shell->selectedIndex(), 1);
    EXPECT_EQ(shell->currentPage()->objectName(), QStringLiteral("PosScreen"));

    // In management mode there is no sell action: the dashboard is another screen.
    MainScreen* manager = openShell(userWith(kAllKeys));
    EXPECT_EQ(dynamic_cast<CashierDashboardScreen*>(manager->currentPage()), nullptr);
    EXPECT_EQ(manager->currentPage()->objectName(), QStringLiteral("ManagementDashboardScreen"));
}

TEST_F(MainScreenTest, OpeningRefreshesFirstThenCountsAndUploadsEachQueuePollsAndStartsPush) {
    // Holds the refresh open, which separates what the shell starts at once from what has to wait
    // for a refreshed session.
    calls->refreshGate = Completion<bool>::create();
    // An hour keeps ticks out of the test. A single tick would add a poll to the list and break
    // the exact comparison.
    ShellHooks::tickPeriod = 1h;
    MainScreen* shell = openShell(userWith({}));
    // The tips come after the first frame, whenever the refresh ends.
    EXPECT_TRUE(QTest::qWaitFor([] { return calls->events.contains("welcome"); }));
    // The moment of the tips is not fixed against the other events, so they are taken out before
    // the order is compared. The number removed shows that they came once.
    EXPECT_EQ(calls->events.removeAll("welcome"), 1);
    // Nothing but the refresh and the sync status before the refresh ends.
    EXPECT_EQ(calls->events.join(u','), QStringLiteral("refresh,sync-status.start"));
    EXPECT_TRUE(shell->timerRunning());
    // The timer counts in milliseconds, so one hour is 3,600,000.
    EXPECT_EQ(shell->state().timer->interval(), 3600 * 1000);

    calls->refreshGate->complete(true);
    QTest::qWait(0);
    // The queues are handled one after another, each counted and then uploaded. All three report
    // nothing waiting here, so the upload after opening does not depend on that number, unlike the
    // one on a tick.
    EXPECT_EQ(calls->events.join(u','),
              QStringLiteral("refresh,sync-status.start,refreshed,sales.count,sales.sync,"
                             "actions.count,actions.sync,scan.count,scan.sync,poll,push"));
}

TEST_F(MainScreenTest, EachTickUploadsOnlyTheQueuesHoldingItemsAndToastsANewTitle) {
    ShellHooks::tickPeriod = 10ms;
    calls->salesPending = 2;
    calls->scanPending = 1;
    calls->nextTitle = QStringLiteral("Low stock: Sugar");
    MainScreen* shell = openShell(userWith({}));
    // One poll belongs to the opening, so three mean that at least two ticks have begun.
    ASSERT_TRUE(QTest::qWaitFor([] { return calls->polls >= 3; }));
    // Lower bounds, since ticks go on during the wait and their number varies: one upload comes
    // from the opening and at least one from a tick.
    EXPECT_GE(calls->salesSyncs, 2);
    EXPECT_GE(calls->scanSyncs, 2);
    EXPECT_EQ(calls->actionsSyncs, 1);  // only the upload after opening
    // The first title shows; the later ones wait behind it.
    MessageBar* bar = MessageBarHost::forView(shell)->currentBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Low stock: Sugar"));
}

TEST_F(MainScreenTest, ATickWithNothingWaitingOnlyPolls) {
    ShellHooks::tickPeriod = 10ms;
    MainScreen* shell = openShell(userWith({}));
    ASSERT_TRUE(QTest::qWaitFor([] { return calls->polls >= 3; }));
    // Exactly one upload each, from the opening, although at least two ticks have passed. With
    // nothing pending a tick leaves the queues alone.
    EXPECT_EQ(calls->salesSyncs, 1);
    EXPECT_EQ(calls->actionsSyncs, 1);
    EXPECT_EQ(calls->scanSyncs, 1);
    // No newer notification, nothing shown.
    EXPECT_EQ(MessageBarHost::forView(shell)->currentBar(), nullptr);
}

TEST_F(MainScreenTest, ClosingTheShellStopsItsTickAndTheSyncStatus) {
    ShellHooks::tickPeriod = 10ms;
    Navigator* nav = openNavigator(userWith({}));
    QPointer<MainScreen> shell = qobject_cast<MainScreen*>(nav->currentScreen());
    ASSERT_TRUE(shell);
    ASSERT_TRUE(QTest::qWaitFor([] { return calls->polls >= 2; }));
    EXPECT_EQ(MainScreen::runningTimers(), 1);

    nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
    // Checked before any deletion is run: leaving the screen has to stop the work by itself, not
    // the destructor that follows later.
    EXPECT_EQ(calls->syncStops, 1);
    EXPECT_EQ(MainScreen::runningTimers(), 0);
    const int polls = calls->polls;
    // Six periods of 10 ms, so a tick still running would raise the number of polls.
    QTest::qWait(60);
    EXPECT_EQ(calls->polls, polls);
    flushDeletes();
    EXPECT_FALSE(shell);
    EXPECT_EQ(calls->syncStops, 1);  // deletion does not stop it twice
    Navigator::setCurrent(nullptr);
}

TEST_F(MainScreenTest, AModeSwitchLeavesOnlyTheNewShellsTickRunning) {
    ShellHooks::tickPeriod = 10ms;
    Navigator* nav = openNavigator(userWith(kAllKeys));
    QPointer<MainScreen> old = qobject_cast<MainScreen*>(nav->currentScreen());
    ASSERT_TRUE(old);
    // Puts a screen above the shell, so the shell has to be closed properly even when it is not
    // the one on top.
    nav->push(new MoreScreen());

    Session::user().set(userWith(kAllKeys, "cashier"));
    auto* fresh = new MainScreen();
    nav->pushAndRemoveAll(fresh);
    flushDeletes();

    EXPECT_FALSE(old);
    EXPECT_EQ(MainScreen::runningTimers(), 1);
    EXPECT_TRUE(fresh->timerRunning());
    EXPECT_EQ(calls->syncStarts, 2);
    EXPECT_EQ(calls->syncStops, 1);
    // The list counts whole strings, so "refreshed" is not included: one refresh for each of the
    // two shells.
    EXPECT_EQ(calls->events.count("refresh"), 2);
    EXPECT_EQ(labels(fresh->state().all).first(), QStringLiteral("Dashboard"));
    // The management table has POS in second place, so Sell shows that the new shell was built for
    // the cashier.
    EXPECT_EQ(labels(fresh->state().all).at(1), QStringLiteral("Sell"));
    Navigator::setCurrent(nullptr);
}

TEST_F(MainScreenTest, ANotificationArrivingAfterTheShellClosedIsNotShown) {
    ShellHooks::tickPeriod = 10ms;
    // Every poll waits on the back-end; a tick's poll is under way when the
    // shell closes, and its answer names a new notification.
    calls->pollGate = Completion<bool>::create();
    Navigator* nav = openNavigator(userWith({}));
    // The opening poll waits at the same gate, so a count of 2 means that a tick's poll is held
    // there too. That is the one that matters, as the first poll never gives a title.
    ASSERT_TRUE(QTest::qWaitFor([] { return calls->polls >= 2; }));
    nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
    // Set after the shell has closed and before the gate opens, so the held poll returns it to a
    // shell that is no longer on screen.
    calls->nextTitle = QStringLiteral("Sale voided");
    calls->pollGate->complete(true);
    QTest::qWait(0);
    MessageBarHost* host = MessageBarHost::forView(nav);
    EXPECT_EQ(host->currentBar(), nullptr);
    // The queue is checked as well, since a message waiting there would not be seen as the current
    // bar.
    EXPECT_EQ(host->queuedCount(), 0);
    Navigator::setCurrent(nullptr);
}

TEST_F(MainScreenTest, ALanguageChangeRebuildsTheShellInPlace) {
    MainScreen* shell = openShell(userWith({"sales.view"}));
    QPointer<QWidget> page = shell->currentPage();
    testing::awaitTask(Lang::set(QStringLiteral("sw"), false));
    rebuildViews(shell);
    // The same widget as before: a rebuild renews the texts but must not close the open page and
    // lose what the user was doing.
    EXPECT_EQ(shell->currentPage(), page.data());
    EXPECT_EQ(barTexts(shell).at(1), norix::tr(QStringLiteral("My work")));
    // The line above would also pass if the lookup fell back to English on both sides. The literal
    // makes sure the Swahili text was found.
    EXPECT_EQ(barTexts(shell).at(1), QStringLiteral("Kazi yangu"));
    // The stored label stays English, because it is the key for translation and the name by which
    // tests look up a tab.
    EXPECT_EQ(shell->state().all.at(1).label, QStringLiteral("My work"));
}

}  // namespace
}  // namespace norix

namespace norix {
namespace {

TEST_F(MainScreenTest, OnTheSaleScreenTheModeButtonLeavesCompleteSaleUncovered) {
    // Holds what the overlap needs: a key that opens POS, and two modes so that the mode button is
    // there.
    Json user = userWith({"sales.checkout", "sales.view"});
    user["modes"] = {"cashier", "management"};
    MainScreen* shell = openShell(user, 1280);
    auto* fab = requireByKey<QWidget>(ModeSwitchFab::kKey, shell);
    const auto& tabs = shell->state().all;
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i].label == QLatin1String("POS")) shell->selectTab(i);
    QPushButton* complete = nullptr;
    // The sale screen may take a while to build its button, so the lookup is repeated until the
    // button exists and is visible. The assignment inside the condition keeps the last result for
    // the lines below.
    QTRY_VERIFY((complete = findByKey<QPushButton>(QStringLiteral("complete-sale"), shell)) &&
                complete->isVisible());
    QTest::qWait(0);
    // Moved into the shell's coordinates, in which the mode button's geometry is given. Two
    // rectangles measured from different parents could not be compared.
    const QRect button(complete->mapTo(shell, QPoint(0, 0)), complete->size());
    EXPECT_FALSE(fab->geometry().intersects(button));
    // Other pages keep the button in its corner.
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i].label == QLatin1String("Sales")) shell->selectTab(i);
    QTest::qWait(0);
    EXPECT_EQ(fab->geometry().right() + 1, shell->width() - 16);
}

}  // namespace
}  // namespace norix
