// The start as a user meets it: the splash sends each saved sign-in to its
// home screen, the root view follows the language and theme live, and the
// callbacks installed last tell the back-end about the user's own changes.
#include "app/main/start_up.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "app/main/home_route.h"
#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/screens/admin/setup_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/suppliers/supplier_portal_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/widgets/navigator.h"
#include "app/widgets/rebuildable.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Each test gets its own back-end and window, while the hooks, the one-time sign-in and the
// session callback are static and must be put back by hand on both sides of a test.
class StartUpTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        resetSignInOnce();
        StartSequence::reset();
        SplashScreen::resetHooks();
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
    }
    void TearDown() override {
        // The window goes first and takes the root view and its screens with it, while the
        // services and hooks they were built against are still in place.
        window.reset();
        SplashScreen::resetHooks();
        StartSequence::reset();
        resetSignInOnce();
        // A test that installs the callbacks leaves this static one set, and a later test would
        // then react to an ended session it knows nothing about.
        ApiService::onSessionEnded = nullptr;
        AppFixture::TearDown();
    }
    // The window takes ownership of the root, so the returned pointer is good until the window is
    // reset or the next call here, which replaces the central widget and schedules the old one for
    // deletion.
    NorixApp* startRoot() {
        auto* root = new NorixApp();
        window->setCentralWidget(root);
        window->show();
        return root;
    }
    // Writes straight to the secure store, past Session and ApiService, as if an earlier run of
    // the app had left the values there. User and token are independent, so half a sign-in can be
    // saved too.
    void saveSignIn(const std::optional<Json>& user, bool token) {
        if (user) awaitTask(secure->write(QStringLiteral("session_user"), toJsonString(*user)));
        if (token) awaitTask(secure->write(QStringLiteral("token"), QStringLiteral("saved-token")));
    }

    TestBackend backend;
    std::unique_ptr<QMainWindow> window;
};

// ---- the splash's choice ----

struct HomeCase {
    const char* what;
    std::optional<Json> user;
    bool token;
    std::function<bool(QWidget*)> isExpected;
    // GoogleTest finds this by argument lookup and prints the label of a failing case instead of
    // the raw bytes of the struct.
    friend void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.what; }
};

// Builds a check for one screen type. A null widget gives false, so a missing current screen fails
// the case rather than crashing it.
template <class T>
std::function<bool(QWidget*)> is() {
    return [](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; };
}

class SplashHome : public StartUpTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(SplashHome, EachSavedSignInLandsOnItsHomeScreen) {
    const HomeCase& c = GetParam();
    saveSignIn(c.user, c.token);
    SplashScreen::setWaitTime(1ms);
    installStartSteps();
    startRoot();

    // The navigator can be missing at first, hence the null check before its use. The stack must
    // be exactly the home route: a home screen pushed on top of the splash would give two names
    // and time out.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Navigator::current() &&
               Navigator::current()->routeNames() == QStringList{kHomeRoute};
    }));
    EXPECT_TRUE(c.isExpected(Navigator::current()->currentScreen()));
}

const Json kPlainUser = {{"id", 7}, {"name", "Asha"}, {"permissions", Json::array()}};
const Json kSetupUser = {{"id", 8}, {"setup_needed", true}};
// Both flags are set on purpose, to pin down that being a supplier wins over needing set-up.
const Json kSupplierUser = {{"id", 9}, {"is_supplier", true}, {"setup_needed", true}};
// Only the JSON value true counts for these flags.
const Json kTextFlagsUser = {{"id", 10}, {"is_supplier", "true"}, {"setup_needed", 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SplashHome,
    ::testing::Values(HomeCase{"nothing saved", std::nullopt, false, is<LoginScreen>()},
                      HomeCase{"token without user", std::nullopt, true, is<LoginScreen>()},
                      HomeCase{"user without token", kPlainUser, false, is<LoginScreen>()},
                      HomeCase{"supplier asking for set-up", kSupplierUser, true,
                               is<SupplierPortalScreen>()},
                      HomeCase{"set-up needed", kSetupUser, true, is<SetupScreen>()},
                      HomeCase{"flags as text", kTextFlagsUser, true, is<MainScreen>()},
                      HomeCase{"signed in", kPlainUser, true, is<MainScreen>()}),
    [](const auto& testCase) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique. For example, "set-up needed" becomes "set_up_needed".
        std::string n = testCase.param.what;
        for (auto& ch : n)
            if (ch == ' ' || ch == '-') ch = '_';
        return n;
    });

TEST_F(StartUpTest, ATokenWithoutAUserRecordIsThrownAway) {
    saveSignIn(std::nullopt, true);
    const QString route = awaitTask(chooseSplashRoute());
    EXPECT_EQ(route, kHomeRoute);
    EXPECT_FALSE(secure->values().contains(QStringLiteral("token")));
    // The store and the service are both asked, because a copy of the token held in memory would
    // not show in the store.
    EXPECT_FALSE(awaitTask(ApiService::getToken()).has_value());
}

TEST_F(StartUpTest, AUserRecordWithoutATokenIsKept) {
    saveSignIn(kPlainUser, false);
    awaitTask(chooseSplashRoute());
    EXPECT_TRUE(secure->values().contains(QStringLiteral("session_user")));
    // Nothing else in this test loads the session, so a filled user shows that choosing the route
    // read the saved record as well as leaving it in the store.
    EXPECT_FALSE(Session::user().value().empty());
}

// ---- live language and theme ----

// A screen with typed text and a translated title.
class DraftScreen : public QWidget, public Rebuildable {
  public:
    // Both child widgets must exist before buildView runs, since it writes to the title. The call
    // in the constructor counts as the first build, so builds is 1 on a fresh screen.
    DraftScreen() {
        auto* col = new QVBoxLayout(this);
        field = new QLineEdit(this);
        col->addWidget(field);
        title = new QLabel(this);
        col->addWidget(title);
        buildView();
    }
    // Only the translated text is renewed here. The field is left alone, so its typed text
    // survives a rebuild unless the whole screen is replaced.
    void buildView() override {
        ++builds;
        title->setText(norix::tr(QStringLiteral("Save draft")));
    }
    int builds = 0;
    QLineEdit* field;
    QLabel* title;
};

TEST_F(StartUpTest, LanguageAndThemeChangeAnOpenScreenInPlace) {
    NorixApp* root = startRoot();
    Navigator* nav = root->navigator();
    nav->pushNamed(QStringLiteral("/settings"));
    // QPointer turns null when the screen is destroyed, which lets the test tell a screen changed
    // in place from one that was thrown away and built again.
    QPointer<DraftScreen> screen = new DraftScreen();
    nav->push(screen, QStringLiteral("/draft"));
    QTest::keyClicks(screen->field, QStringLiteral("half typed"));
    const QStringList stack = nav->routeNames();
    EXPECT_EQ(screen->title->text(), QStringLiteral("Save draft"));

    awaitTask(Lang::set(QStringLiteral("sw"), false));
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen->title->text(), QStringLiteral("Hifadhi rasimu"));
    EXPECT_EQ(screen->field->text(), QStringLiteral("half typed"));
    EXPECT_EQ(nav->routeNames(), stack);
    EXPECT_TRUE(root->identityKey().startsWith(QStringLiteral("sw-")));

    // Only an increase is asked for below, since one theme change may rebuild a screen more than
    // once.
    const int before = screen->builds;
    awaitTask(AppTheme::set(AppTheme::kDark, false));
    EXPECT_GT(screen->builds, before);
    EXPECT_TRUE(AppTheme::dark());
    EXPECT_EQ(qApp->palette().color(QPalette::Window), AppTheme::bg(true));
    EXPECT_EQ(screen->field->text(), QStringLiteral("half typed"));
    EXPECT_EQ(nav->routeNames(), stack);

    // Back navigation still leads to the screens below.
    ASSERT_TRUE(nav->pop());
    // The expected stack is the remembered one without its last name, "/draft".
    EXPECT_EQ(nav->routeNames(), stack.mid(0, stack.size() - 1));
}

TEST_F(StartUpTest, WithAFixedThemeThePlatformBrightnessChangesNothing) {
    // The test keeps its own share of the object so that it can change the brightness after
    // handing it to the theme.
    auto brightness = std::make_shared<SettableBrightness>(Brightness::light);
    AppTheme::followPlatform(brightness);
    awaitTask(AppTheme::set(AppTheme::kLight, false));
    NorixApp* root = startRoot();
    const QString key = root->identityKey();
    // The platform turns dark while the theme is fixed to light. The value stays dark, so the
    // switch to automatic further down has to pick it up without a new change being announced.
    brightness->set(Brightness::dark);
    EXPECT_EQ(root->identityKey(), key);
    EXPECT_FALSE(AppTheme::dark());

    awaitTask(AppTheme::set(AppTheme::kAuto, false));
    EXPECT_TRUE(AppTheme::dark());
    EXPECT_TRUE(root->identityKey().contains(QStringLiteral("-auto-true-")));
}

// ---- the splash as it looks ----

double luminance(QColor c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the colours does not matter. Equal colours give 1 and black on white gives 1.05 /
// 0.05 = 21; the added 0.05 also keeps the divisor above zero.
double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Of the logo's pixels that are not the page colour, the share that stands
// out from the page (a contrast of 3:1 or more, as for any mark that must be
// seen).
double visibleShare(const QImage& picture, const QRect& area, QColor page) {
    int marked = 0;
    int visible = 0;
    // QRect's bottom and right are the last row and column inside the area, hence the inclusive
    // comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.rgb() == page.rgb()) continue;
            ++marked;
            if (contrast(c, page) >= 3.0) ++visible;
        }
    }
    // An area without a single mark gives 0, so a logo that was not drawn at all fails the test
    // instead of dividing by zero. With 700 of 1000 marked pixels standing out the result is 0.7.
    return marked == 0 ? 0.0 : static_cast<double>(visible) / marked;
}

TEST_F(StartUpTest, TheSplashLogoStandsOutFromThePageInBothThemes) {
    // Long enough to look at the splash, short enough to let it route away
    // before the test ends.
    SplashScreen::setWaitTime(1500ms);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        awaitTask(AppTheme::set(dark ? AppTheme::kDark : AppTheme::kLight, false));
        // The second round puts a new root into the same window, so each theme is seen on a splash
        // built under it.
        startRoot();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto* splash = qobject_cast<SplashScreen*>(Navigator::current()->currentScreen());
        ASSERT_NE(splash, nullptr);
        QWidget* logo = requireByKey<QWidget>(QStringLiteral("splash-logo"), splash);
        QTest::qWait(20);

        const QImage picture = splash->grab().toImage();
        const QColor page = AppTheme::bg(dark);
        // A point near the corner, away from the logo, confirms that the page really has the
        // colour the share is measured against.
        EXPECT_EQ(picture.pixelColor(2, 2).rgb(), page.rgb());
        const qreal ratio = picture.devicePixelRatio();
        // The picture is in device pixels but widget positions are in logical ones. At a ratio of
        // 2, a logo 100 wide covers 200 columns of the picture.
        const QRect area(logo->mapTo(splash, QPoint(0, 0)) * ratio, logo->size() * ratio);
        // Smoothed edges and the light end of the mark's gradient are softer, so
        // not every pixel counts; a wordmark lost on the page leaves well under
        // half of the logo standing out.
        EXPECT_GT(visibleShare(picture, area, page), 0.6);
        // Nobody is signed in, so the splash leads to the login screen. Waiting for it lets this
        // round's splash finish before the next round replaces the root.
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return qobject_cast<LoginScreen*>(Navigator::current()->currentScreen()); }));
    }
}

// ---- callbacks ----

TEST_F(StartUpTest, UserChangesReachTheBackEndOnlyWithAToken) {
    backend.answerJson("PUT", "/auth/locale", 200, Json::object());
    backend.answerJson("PUT", "/auth/preferences", 200, Json::object());
    awaitTask(installCallbacks());

    awaitTask(Lang::set(QStringLiteral("sw")));
    awaitTask(AppTheme::set(AppTheme::kDark));
    // The whole request list is checked, not just the two paths, so a change made without a token
    // may not reach the back-end in another form either.
    EXPECT_TRUE(backend.requests().empty());

    awaitTask(ApiService::setToken(QStringLiteral("t-1")));
    awaitTask(Lang::set(QStringLiteral("en")));
    awaitTask(AppTheme::set(AppTheme::kLight));
    const auto locale = backend.requestsTo("PUT", "/auth/locale");
    // Exactly one request also shows that the earlier change to "sw" was not kept back and sent
    // once the token arrived.
    ASSERT_EQ(locale.size(), 1u);
    EXPECT_EQ(Json::parse(locale[0].body), (Json{{"locale", "en"}}));
    const auto prefs = backend.requestsTo("PUT", "/auth/preferences");
    ASSERT_EQ(prefs.size(), 1u);
    EXPECT_EQ(Json::parse(prefs[0].body), (Json{{"theme", "light"}}));

    // Adopting the user record's language tells the back-end nothing.
    awaitTask(Lang::adopt(QStringLiteral("sw")));
    EXPECT_EQ(backend.requestsTo("PUT", "/auth/locale").size(), 1u);
}

TEST_F(StartUpTest, NothingOfTheStartIsSentAndNoEarly401Navigates) {
    // The token comes first, so the language change would be sent if the callback were already in
    // place. An empty request list then speaks for the order of the steps and not for a missing
    // sign-in.
    awaitTask(ApiService::setToken(QStringLiteral("t-1")));
    backend.answerJson("PUT", "/auth/locale", 200, Json::object());
    // A loader that changes the language during the start.
    StartSequence::setHook(StartSequence::kLangLoad,
                           [] { return Lang::set(QStringLiteral("sw")); });
    installStartSteps();
    bool rootRan = false;
    std::function<void()> runRoot = [&] { rootRan = true; };
    awaitTask(StartSequence::run(std::move(runRoot)));
    EXPECT_TRUE(rootRan);
    EXPECT_TRUE(backend.requestsTo("PUT", "/auth/locale").empty());
    // Both callbacks are set once the run is over, which rules out that nothing was sent merely
    // because they were never installed.
    EXPECT_TRUE(static_cast<bool>(ApiService::onSessionEnded));
    EXPECT_TRUE(static_cast<bool>(Lang::onLocaleChanged));
}

TEST_F(StartUpTest, SignInAgainClearsTheSessionAndLeavesOnlyTheSignInScreen) {
    saveSignIn(kPlainUser, true);
    awaitTask(Session::load());
    bool lifted = false;
    NorixApp::liftLock = [&] { lifted = true; };
    NorixApp* root = startRoot();
    // A second route gives the stack something to clear, so the single name expected below shows
    // that it was emptied and not just added to.
    root->navigator()->pushNamed(QStringLiteral("/main"));
    awaitTask(NorixApp::signInAgain());
    // The static hook holds a reference to the local flag, so it has to be dropped before this
    // test returns.
    NorixApp::resetLifecycleHooks();
    EXPECT_TRUE(lifted);
    EXPECT_EQ(root->navigator()->routeNames(), QStringList{QStringLiteral("/login")});
    EXPECT_TRUE(Session::user().value().empty());
    EXPECT_FALSE(secure->values().contains(QStringLiteral("token")));
}

}  // namespace
}  // namespace norix
