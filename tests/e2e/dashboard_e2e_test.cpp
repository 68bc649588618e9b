// The owner's dashboard against the demo shop through sign-in and the shell:
// the demo figures, customising (a drag, a switch, save, restore), a user
// without "reports.profit", and the clock tile with the floating clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/admin/dashboard_bits.h"
#include "app/screens/admin/management_dashboard_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/services/api_service.h"
#include "app/services/clocks.h"
#include "app/services/session.h"
#include "app/widgets/bottom_sheet.h"
#include "app/widgets/dialogs.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Runs the application window against a demo server inside the test process. The fixture points
// the API service at that server, `start()` runs the start sequence and builds the root view, and
// a sign-in helper works the login screen and hands back the shell. Call them in that order,
// because the helpers read `root`. Tests then act on widgets found by key and check both the tiles
// and the server's request log. Screens and replies arrive through the event loop, so each result
// is polled for, and a screen that never comes is a null pointer.
const char* const kPassword = "e2e-demo-pass";

class DashboardE2ETest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        shop.mount(backend);
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        // The start sequence and the splash hooks are static and outlast a fixture, so they are
        // reset here as well as in TearDown.
        StartSequence::reset();
        SplashScreen::resetHooks();
        // Keeps the splash from adding its normal wait to each test.
        SplashScreen::setWaitTime(1ms);
        ShellHooks::showWelcomeTips = nullptr;
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        // The window goes while the server and the services still exist, since its widgets may use
        // them until they are destroyed.
        window.reset();
        // Objects given to deleteLater() are normally destroyed by a running event loop. The null
        // receiver means all of them, so none is left to die after the resets below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StartSequence::reset();
        SplashScreen::resetHooks();
        resetSignInOnce();
        // The callback is static and would otherwise stay set for the next test.
        ApiService::onSessionEnded = nullptr;
        AppFixture::TearDown();
    }

    // What the entry does: the start sequence, then the root view.
    NorixApp* start() {
        // A second call replaces the first window, and its widgets are fully gone before the start
        // steps are installed again. The old `root` is invalid from here until the new one is
        // assigned.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        installStartSteps();
        // The sequence takes a callback for the root view. It gets one that does nothing, because
        // the view is built by hand below.
        std::function<void()> noRoot = [] {};
        awaitTask(StartSequence::run(std::move(noRoot)));
        window = std::make_unique<QMainWindow>();
        // A fixed size keeps the tile layout the same on every machine; the left-to-right check in
        // the customising test depends on it.
        window->resize(1280, 720);
        root = new NorixApp();
        window->setCentralWidget(root);
        window->show();
        return root;
    }

    // Polls for up to five seconds until the navigator's current screen is a T, and returns null
    // if that never happens. A T that is already current is returned at once, so this cannot tell
    // a new screen from an old one of the same type.
    template <class T>
    T* waitForScreen() {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = qobject_cast<T*>(root->navigator()->currentScreen());
                return found != nullptr;
            },
            5000);
        return found;
    }

    // Types into the real fields and clicks the button, so the form's own handling is tested too.
    // Null means that the login screen or the shell did not appear in time.
    MainScreen* signIn(const char* email) {
        auto* login = waitForScreen<LoginScreen>();
        if (!login) return nullptr;
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kLoginFieldKey, login),
                         QString::fromUtf8(email));
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kPasswordFieldKey, login),
                         QString::fromUtf8(kPassword));
        QTest::mouseClick(requireByKey<QAbstractButton>(LoginScreen::kLoginButtonKey, login),
                          Qt::LeftButton);
        return waitForScreen<MainScreen>();
    }

    // A user of both businesses signs in to the one chosen.
    MainScreen* signInTo(int tenant) {
        auto* login = waitForScreen<LoginScreen>();
        if (!login) return nullptr;
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kLoginFieldKey, login),
                         QString::fromUtf8(DemoShop::kMultiEmail));
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kPasswordFieldKey, login),
                         QString::fromUtf8(kPassword));
        QTest::mouseClick(requireByKey<QAbstractButton>(LoginScreen::kLoginButtonKey, login),
                          Qt::LeftButton);
        QDialog* choice = nullptr;
        // The dialog may exist before it is shown, and a click needs it on screen, so the wait
        // asks for both.
        if (!QTest::qWaitFor([&] {
                choice = findByKey<QDialog>(LoginScreen::kBusinessDialogKey);
                return choice && choice->isVisible();
            }))
            return nullptr;
        // The button's key is the prefix followed by the tenant number, so tenant 1 looks for the
        // prefix plus "1".
        QTest::mouseClick(requireByKey<QAbstractButton>(
                              LoginScreen::kBusinessKeyPrefix + QString::number(tenant), choice),
                          Qt::LeftButton);
        return waitForScreen<MainScreen>();
    }

    // Through the More page's sign-out, confirmed.
    void signOutFrom(MainScreen* shell) {
        Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
        QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                          Qt::LeftButton);
        auto* more = waitForScreen<MoreScreen>();
        ASSERT_NE(more, nullptr);
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("more-logout"), more),
                          Qt::LeftButton);
        (void)QTest::qWaitFor([&] {
            return root->navigator()->routeNames() == QStringList{QStringLiteral("/login")};
        });
    }

    TestBackend backend;
    DemoShop shop{kPassword};
    std::unique_ptr<QMainWindow> window;
    // Owned by `window` as its central widget, so it is valid only as long as that window.
    NorixApp* root = nullptr;
};

// Each tile's label has the same key, "tile-value", so the tile is found first and the label
// inside it: "expenses" looks in "tile-expenses". The two placeholder texts make a failed
// comparison show whether the tile or its label was absent.
QString tileValue(QWidget* screen, const char* id) {
    QWidget* tile = findByKey<QWidget>(QStringLiteral("tile-") + QString::fromLatin1(id), screen);
    if (!tile) return QStringLiteral("<no tile>");
    auto* l = findByKey<QLabel>(QStringLiteral("tile-value"), tile);
    return l ? l->text() : QStringLiteral("<none>");
}

// The page is there before its figures are, so this also waits for loading to end. Null means the
// shell's current page is not the dashboard.
ManagementDashboardScreen* dashboardOf(MainScreen* shell) {
    ManagementDashboardScreen* found = nullptr;
    (void)QTest::qWaitFor([&] {
        found = qobject_cast<ManagementDashboardScreen*>(shell->currentPage());
        return found && !found->state().loading;
    });
    return found;
}

TEST_F(DashboardE2ETest, TheOwnerSeesTheDemoFiguresAndCustomisesTheTiles) {
    reduceMotionForTests = [] { return true; };
    // The clock has a tile only while it is docked, so the test starts from that state.
    FloatingClockPrefs::setFloating(false);
    start();
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    ManagementDashboardScreen* screen = dashboardOf(shell);
    ASSERT_NE(screen, nullptr);
    // A week of history before today and nothing sold yet today.
    EXPECT_EQ(tileValue(screen, "month_revenue"), "TSh 1,417,000");
    EXPECT_EQ(tileValue(screen, "today_sales"), "TSh 0");
    EXPECT_EQ(tileValue(screen, "expenses"), "TSh 312,000");
    EXPECT_NE(findByKey<QWidget>(QStringLiteral("sales-chart"), screen), nullptr);
    EXPECT_NE(findByKey<QWidget>(QStringLiteral("today-card"), screen), nullptr);
    EXPECT_NE(findByKey<QWidget>(QStringLiteral("get-started"), screen), nullptr);
    EXPECT_NE(findByKey<QWidget>(QStringLiteral("tile-clock"), screen), nullptr);

    // The clock's float button takes its tile away; docking brings it back.
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("smart-clock-float"), screen),
                      Qt::LeftButton);
    QTRY_COMPARE(findByKey<QWidget>(QStringLiteral("tile-clock"), screen), nullptr);
    FloatingClockPrefs::setFloating(false);
    QTRY_VERIFY(findByKey<QWidget>(QStringLiteral("tile-clock"), screen) != nullptr);

    // Drag "Low Stock" first, switch the clock off, save.
    backend.clearRequests();
    QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("customise"), screen),
                      Qt::LeftButton);
    BottomSheet* sheet = nullptr;
    QTRY_VERIFY((sheet = findByKey<BottomSheet>(QStringLiteral("customise-sheet"))) != nullptr);
    auto* list = requireByKey<QListWidget>(QStringLiteral("cust-list"), sheet);
    // Moves row 6 in front of row 0, as the drag would; the former rows 0 to 5 become 1 to 6. The
    // clock is therefore looked up by its key below and not by a row number.
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 6, QModelIndex(), 0));
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == QStringLiteral("cust-clock"))
            list->item(i)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("cust-save"), sheet),
                      Qt::LeftButton);
    // The log was cleared before the sheet opened, so this save is request 0 and the restore
    // further down is request 1.
    ASSERT_TRUE(backend.waitForRequestsTo("PUT", "/auth/preferences", 1));
    const Json body = backend.requestsTo("PUT", "/auth/preferences")[0].json();
    EXPECT_EQ(body["dashboard"]["order"][0], "low_stock");
    EXPECT_EQ(std::count(body["dashboard"]["shown"].begin(), body["dashboard"]["shown"].end(),
                         Json("clock")),
              0);
    // Loading is also false before the reload begins, so that alone would pass too early. A
    // dashboard request in the cleared log shows that the reload has started.
    QTRY_VERIFY(backend.requestsTo("GET", "/reports/dashboard").size() >= 1 &&
                !screen->state().loading);
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("tile-clock"), screen), nullptr);
    QWidget* low = requireByKey<QWidget>(QStringLiteral("tile-low_stock"), screen);
    QWidget* sales = requireByKey<QWidget>(QStringLiteral("tile-today_sales"), screen);
    // Both positions are converted to the screen's coordinates, because a widget's own x counts
    // from its parent.
    EXPECT_LT(low->mapTo(screen, QPoint()).x(), sales->mapTo(screen, QPoint()).x());

    // Restore the default.
    QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("customise"), screen),
                      Qt::LeftButton);
    QTRY_VERIFY((sheet = findByKey<BottomSheet>(QStringLiteral("customise-sheet"))) != nullptr &&
                sheet->isVisible());
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("cust-reset"), sheet),
                      Qt::LeftButton);
    ASSERT_TRUE(backend.waitForRequestsTo("PUT", "/auth/preferences", 2));
    // Restoring sends the reset flag alone, without an order or a list of shown tiles.
    EXPECT_EQ(backend.requestsTo("PUT", "/auth/preferences")[1].json(),
              (Json{{"dashboard", {{"reset", true}}}}));
    QTRY_VERIFY(findByKey<QWidget>(QStringLiteral("tile-clock"), screen) != nullptr);
    // Lets background tasks finish while the window and the server are still there.
    EXPECT_TRUE(testing::drainDetachedTasks(5s));
    reduceMotionForTests = nullptr;
}

TEST_F(DashboardE2ETest, AUserWithoutProfitRightsSendsNoProfitRequest) {
    reduceMotionForTests = [] { return true; };
    start();
    MainScreen* shell = signInTo(1);
    ASSERT_NE(shell, nullptr);
    // The checks below mean something only for a user who lacks this right, so the test stops here
    // if the demo data ever grants it.
    ASSERT_FALSE(Session::can(QStringLiteral("reports.profit")));
    ManagementDashboardScreen* screen = dashboardOf(shell);
    ASSERT_NE(screen, nullptr);
    // Shows that the dashboard's load reached the log; without it, the empty profit list below
    // could just mean that nothing was sent.
    EXPECT_GE(backend.requestsTo("GET", "/reports/dashboard").size(), 1u);
    EXPECT_TRUE(backend.requestsTo("GET", "/reports/profit-loss").empty());
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("tile-gross_profit"), screen), nullptr);
    EXPECT_TRUE(testing::drainDetachedTasks(5s));
    reduceMotionForTests = nullptr;
}

}  // namespace
}  // namespace norix
