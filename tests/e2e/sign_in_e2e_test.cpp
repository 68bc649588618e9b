// A whole sign-in against the demo shop through the real views: the start
// sequence, the splash, the sign-in screen, the shell with the tabs the
// user's keys allow, sign-out, and a restart that opens the sign-in screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Runs the application's start, sign-in and sign-out inside one process against a local backend.
// The fixture mounts the shop, and start() builds the window as the entry does; calling it again
// stands for a restart. The sign-in helpers type into the real fields and return the shell, or
// null when a screen does not come up in time, so callers check the result before using it. This
// password is shared state: the shop is built with it and both sign-in helpers type it.
const char* const kPassword = "e2e-demo-pass";

// Keeps the order of the tabs, so comparing the result also checks how they are sorted.
QStringList labels(const QList<AppTab>& tabs) {
    QStringList out;
    for (const auto& t : tabs) out << t.label;
    return out;
}

// Owns the backend, the shop and the window for one test. Most of its work is resetting
// process-wide state, such as the start sequence, the splash hooks and the API client, which would
// otherwise carry over into the next test.
class SignInE2ETest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        shop.mount(backend);
        // The client must point at the test backend before any start step runs. A fatal failure
        // here keeps the test body from running.
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        StartSequence::reset();
        SplashScreen::resetHooks();
        // Cuts the splash wait to a millisecond, so that each start moves on almost at once.
        SplashScreen::setWaitTime(1ms);
        ShellHooks::showWelcomeTips = nullptr;
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        // The window goes first, while the services its screens use are still set up. The base
        // class tears down last.
        window.reset();
        // Objects released with deleteLater() are destroyed only when this event is delivered, so
        // it is forced here rather than left to a later event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StartSequence::reset();
        SplashScreen::resetHooks();
        resetSignInOnce();
        ApiService::onSessionEnded = nullptr;
        AppFixture::TearDown();
    }

    // What the entry does: the start sequence, then the root view.
    NorixApp* start() {
        // On a second call this closes the previous run's window, and the old root view with it,
        // before the start steps are installed again.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        installStartSteps();
        // The sequence takes a callback for the root view. It does nothing here because the root
        // is built below, after the sequence has finished.
        std::function<void()> noRoot = [] {};
        awaitTask(StartSequence::run(std::move(noRoot)));
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        root = new NorixApp();
        // The window takes ownership of the root view, so the plain pointer is valid only until
        // the window is reset.
        window->setCentralWidget(root);
        window->show();
        return root;
    }

    // Polls for up to 5 seconds, running the event loop meanwhile, until the current screen is of
    // type T. The wait's own result is dropped because a null return already tells of the timeout.
    template <class T>
    T* waitForScreen() {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // The cast gives null for a screen of another type, so each poll overwrites the
                // last answer and nothing stale is returned.
                found = qobject_cast<T*>(root->navigator()->currentScreen());
                return found != nullptr;
            },
            5000);
        return found;
    }

    // Returns null if either the sign-in screen or the shell fails to appear; a rejected password
    // therefore shows up as a timeout.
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
        // This user is asked for a business before the shell opens. The dialog may exist before it
        // is shown, so the wait also requires it to be visible.
        QDialog* choice = nullptr;
        if (!QTest::qWaitFor([&] {
                choice = findByKey<QDialog>(LoginScreen::kBusinessDialogKey);
                return choice && choice->isVisible();
            }))
            return nullptr;
        // The button's key is the prefix followed by the business number, so tenant 2 ends in "2".
        QTest::mouseClick(requireByKey<QAbstractButton>(
                              LoginScreen::kBusinessKeyPrefix + QString::number(tenant), choice),
                          Qt::LeftButton);
        return waitForScreen<MainScreen>();
    }

    // Through the More page's sign-out, confirmed.
    void signOutFrom(MainScreen* shell) {
        // Set before the click, since the sign-out asks for confirmation and this answers yes.
        Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
        QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                          Qt::LeftButton);
        auto* more = waitForScreen<MoreScreen>();
        ASSERT_NE(more, nullptr);
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("more-logout"), more),
                          Qt::LeftButton);
        (void)QTest::qWaitFor([&] {
            // The outcome of this wait is not reported, and a failed assertion above leaves only
            // this helper. Callers therefore check the route list themselves.
            return root->navigator()->routeNames() == QStringList{QStringLiteral("/login")};
        });
    }

    TestBackend backend;
    DemoShop shop{kPassword};
    std::unique_ptr<QMainWindow> window;
    NorixApp* root = nullptr;
};

TEST_F(SignInE2ETest, OwnerAndCashierSeeTheTabsTheirKeysAllow) {
    start();
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    EXPECT_FALSE(Session::isCashierMode());
    // The owner holds every key: the whole management table, in its order.
    const QStringList ownerTabs = labels(shell->state().all);
    EXPECT_EQ(ownerTabs,
              (QStringList{"Dashboard", "POS", "Sales", "Shift", "Deliveries", "NORIX Field",
                           "My work", "Team", "Export to Excel", "Users", "All shops",
                           "Profit & loss", "TRA receipts", "Products", "Inventory", "Customers"}));

    // Sign out, then the cashier signs in on the same device.
    signOutFrom(shell);
    ASSERT_EQ(root->navigator()->routeNames(), QStringList{QStringLiteral("/login")});

    // Forgets the owner's requests, so the wait for "/settings" at the end can only be met by the
    // cashier's session.
    backend.clearRequests();
    shell = signIn(DemoShop::kCashierEmail);
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(Session::isCashierMode());
    // The cashier's keys allow the cashier table less "Reports" ("reports.sales").
    const QStringList cashierTabs = labels(shell->state().all);
    EXPECT_EQ(cashierTabs, (QStringList{"Dashboard", "Sell", "Orders", "Shift", "Products"}));
    EXPECT_FALSE(Session::can(QStringLiteral("users.manage")));
    // The shell is the only screen on the navigator, so there is no sign-in screen underneath to
    // go back to.
    EXPECT_EQ(root->navigator()->depth(), 1);

    // The cashier's background registration runs to its end before the test
    // does.
    EXPECT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
    // The request's arrival does not mean its answer has been handled, so the event loop gets a
    // little longer.
    QTest::qWait(100);
}

// The colour a filled button shows: the application's own style sheet and
// palette, as the root view applied them.
QColor filledButtonColour(QWidget* in) {
    auto* button = new QPushButton(QStringLiteral("Pay"), in);
    button->resize(120, 48);
    button->show();
    const QImage shot = button->grab().toImage();
    // Sampled 6 pixels from the left at half height: clear of the centred text on a button 120
    // wide, and away from the corners.
    const QColor c = shot.pixelColor(6, shot.height() / 2);
    // Deleting the button also takes it out of its parent, so the view under test is left as it
    // was.
    delete button;
    return c;
}

// Checks the colour in three places, the theme, the palette and a painted button, because a change
// to one need not reach the others. Signing out between the two businesses shows that the first
// colour does not linger.
TEST_F(SignInE2ETest, EachBusinessShowsItsBrandColourAndSignOutTheDefault) {
    const QColor teal(0x0F, 0x76, 0x6E), amber(0xB4, 0x53, 0x09),
        standard = QColor::fromRgba(AppTheme::kDefaultPrimary);
    start();
    ASSERT_NE(waitForScreen<LoginScreen>(), nullptr);
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight), standard);

    MainScreen* shell = signInTo(1);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(AppTheme::primary(), teal);
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight), teal);
    EXPECT_EQ(filledButtonColour(shell), teal);

    signOutFrom(shell);
    ASSERT_EQ(root->navigator()->routeNames(), QStringList{QStringLiteral("/login")});
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight), standard);
    // The shell is gone after signing out, so the sample button is placed in the root view
    // instead.
    EXPECT_EQ(filledButtonColour(root), standard);

    shell = signInTo(2);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight), amber);
    EXPECT_EQ(filledButtonColour(shell), amber);
    ASSERT_TRUE(testing::drainDetachedTasks(5s));
}

TEST_F(SignInE2ETest, AfterSigningOutARestartOpensTheSignInScreen) {
    start();
    ASSERT_NE(signIn(DemoShop::kOwnerEmail), nullptr);

    // A restart while signed in goes straight to the shell. The tasks of the
    // run before (the device registration) end first, as a real restart ends
    // them, rather than going on against the reset client.
    ASSERT_TRUE(testing::drainDetachedTasks(5s));
    // Clears what the process holds in memory while the stored session stays, which is what a
    // restart would find. The base URL is set again afterwards and before start().
    ApiService::resetForTests();
    Session::resetForTests();
    ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    start();
    MainScreen* shell = waitForScreen<MainScreen>();
    ASSERT_NE(shell, nullptr);

    signOutFrom(shell);
    ASSERT_EQ(root->navigator()->routeNames(), QStringList{QStringLiteral("/login")});

    // The same restart as before, but now after a sign-out, so the only difference is what the
    // sign-out left in storage.
    ASSERT_TRUE(testing::drainDetachedTasks(5s));
    ApiService::resetForTests();
    Session::resetForTests();
    ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    start();
    EXPECT_NE(waitForScreen<LoginScreen>(), nullptr);
    // Reaching the sign-in screen is not enough: neither the token nor the user may remain in
    // secure storage, or a later start could pick them up.
    EXPECT_FALSE(secure->values().contains(QStringLiteral("token")));
    EXPECT_FALSE(secure->values().contains(QStringLiteral("session_user")));
}

}  // namespace
}  // namespace norix
