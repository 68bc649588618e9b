// The shell against a real back-end: a session that ends on a 401 answer
// while the shell works, and signing out from the More page opened over the
// wide layout. Both must leave exactly one sign-in screen and no shell.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/services/api_service.h"
#include "app/services/preferences.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/navigator.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

// Opens the shell with a session written straight into the application's stores and then ends that
// session, once through 401 answers and once from the More page. SetUp stops short of opening the
// shell, because a test must first script the back-end's answers and set the hooks, and only then
// push /main. Afterwards the tests check the route list, the live shells, the running timers and
// the stored session, so that nothing of the shell is left working.
const Json kOwner = {{"id", 7},
                     {"name", "Amina"},
                     {"tenant_id", 3},
                     {"mode", "management"},
                     {"permissions", {"sales.checkout", "reports.sales", "inventory.view"}}};

// The notification poll as the shell's tick runs it: failures are swallowed.
QCoro::Task<std::optional<QString>> pollUnread() {
    try {
        const QString method = QStringLiteral("GET");
        const QString path = QStringLiteral("/notifications/unread-count");
        // Even with the exception swallowed here, a 401 to this request can end the session,
        // through the onSessionEnded hook that SetUp installs.
        co_await ApiService::request(method, path);
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

class ShellE2ETest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        resetSignInOnce();
        SplashScreen::setWaitTime(1h);
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        testing::awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        testing::awaitTask(Session::save(kOwner));
        // Connects the API layer to the sign-in screen. Several requests may meet a 401 at nearly
        // the same time, and still only one sign-in screen may open.
        ApiService::onSessionEnded = openSignInOnce;
        ShellHooks::showWelcomeTips = nullptr;
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        root = new NorixApp();
        window->setCentralWidget(root);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SplashScreen::resetHooks();
        resetSignInOnce();
        AppFixture::TearDown();
    }
    QStringList routes() const { return root->navigator()->routeNames(); }
    // Counts shells in the window's widget tree, so one taken off the navigator but not yet
    // deleted still counts. That is why the tests flush deferred deletions before they expect
    // zero.
    int shellsAlive() const {
        return findAllByKey<MainScreen>(MainScreen::kKey, window.get()).size();
    }

    TestBackend backend;
    std::unique_ptr<QMainWindow> window;
    NorixApp* root = nullptr;
};

TEST_F(ShellE2ETest, A401WhileTheShellWorksLandsOnOneSignInScreen) {
    // The token is old enough to be swapped, and the back-end no longer knows it.
    Prefs::setInt(QStringLiteral("last_token_refresh"), 0);
    const Json ended = {{"message", "Unauthenticated."}};
    // Both calls are answered with a 401, so two requests can report the end of the session, in
    // either order.
    backend.answerJson("POST", "/auth/refresh", 401, ended);
    backend.answerJson("GET", "/notifications/unread-count", 401, ended);
    ShellHooks::pollNotifications = pollUnread;
    // The hook and the period are set before the shell is pushed, so that its tick starts with
    // them; at ten milliseconds the poll comes round many times within the waits below.
    ShellHooks::tickPeriod = 10ms;

    root->navigator()->pushNamedAndRemoveAll(QStringLiteral("/main"));
    ASSERT_EQ(shellsAlive(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return routes() == QStringList{"/login"}; }));
    // The poll alone could have led to /login, so this shows that the token swap was tried too.
    EXPECT_TRUE(backend.waitForRequestsTo("POST", "/auth/refresh", 1));

    // Requests still on their way when the session ended change nothing more.
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(routes(), QStringList{"/login"});
    EXPECT_EQ(shellsAlive(), 0);
    EXPECT_EQ(MainScreen::runningTimers(), 0);
    EXPECT_TRUE(Session::user().value().empty());
    EXPECT_FALSE(testing::awaitTask(SecureStore::read(QStringLiteral("token"))).has_value());
    const std::size_t seen = backend.requestCount();
    // Six tick periods pass here; a poll still running would raise the count.
    QTest::qWait(60);
    EXPECT_EQ(backend.requestCount(), seen);
}

TEST_F(ShellE2ETest, SigningOutFromTheRailsMorePageLeavesOnlyTheSignInScreen) {
    // Forgetting the push token fails on the back-end; the sign-out goes on.
    backend.answerJson("DELETE", "/devices", 500, {{"message", "Server error"}});
    MoreHooks::forgetPushToken = []() -> QCoro::Task<> {
        const QString method = QStringLiteral("DELETE");
        const QString path = QStringLiteral("/devices");
        const std::optional<Json> body = Json{{"token", "push-1"}};
        try {
            co_await ApiService::request(method, path, body);
        } catch (const std::exception&) {
        }
    };
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });

    root->navigator()->pushNamedAndRemoveAll(QStringLiteral("/main"));
    auto* shell = qobject_cast<MainScreen*>(root->navigator()->currentScreen());
    ASSERT_NE(shell, nullptr);
    // The rail's More button is clicked next, so the wide layout is a precondition.
    ASSERT_TRUE(shell->isWideLayout());
    QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                      Qt::LeftButton);
    auto* more = qobject_cast<MoreScreen*>(root->navigator()->currentScreen());
    ASSERT_NE(more, nullptr);
    // Opened from the rail, the More page has no further tabs to list, so the section for them
    // must be absent as well.
    EXPECT_TRUE(more->extraTabs().isEmpty());
    EXPECT_EQ(findByKey(MoreScreen::sectionKey(QStringLiteral("Sections")), more), nullptr);

    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("more-logout"), more),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return routes() == QStringList{"/login"}; }));
    // Exactly one request: the failed call is not tried again.
    EXPECT_EQ(backend.requestsTo("DELETE", "/devices").size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shellsAlive(), 0);
    EXPECT_EQ(MainScreen::runningTimers(), 0);
    EXPECT_TRUE(Session::user().value().empty());
    EXPECT_FALSE(testing::awaitTask(ApiService::getToken()).has_value());
}

}  // namespace
}  // namespace norix
