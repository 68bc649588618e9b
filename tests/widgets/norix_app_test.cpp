/*
 * Runs the application root in a window and checks what it sets up: the named routes, the splash
 * that starts the stack, the rebuild on a new identity key and the wheel rule for scrolling pages.
 * startRoot() creates the root, whose navigator becomes the current one, and the tests read its
 * route names. The splash wait, its route chooser and the sign-in guard are shared by the whole
 * process, so the fixture resets them around each test. Splash tests shorten the wait before
 * starting the root.
 */
#include "app/main/norix_app.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/screens/admin/settings_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/records/returns_screen.h"
#include "app/screens/staff/user_profile_screen.h"
#include "app/services/app_theme.h"
#include "app/widgets/brand_logo.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/rebuildable.h"
#include "tests/support/wheel_events.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

// A screen with state of its own: a counter of builds and a field the user
// has typed into.
class CountingScreen : public QWidget, public Rebuildable {
  public:
    // Ends with a first build, so the counter stands at 1 once the object exists and each rebuild
    // adds one.
    CountingScreen() {
        auto* col = new QVBoxLayout(this);
        field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("typed"));
        col->addWidget(field);
        title = new QLabel(this);
        col->addWidget(title);
        buildView();
    }
    // Rewrites only the title. The field is created in the constructor and left alone here, which
    // is why typed text can survive a rebuild.
    void buildView() override { title->setText(QStringLiteral("built %1").arg(++builds)); }
    int builds = 0;
    QLineEdit* field;
    QLabel* title;
};

// No root exists until a test calls startRoot(), so hooks can be set first and the state without a
// navigator can be tested too.
class NorixAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetSignInOnce();
        // An hour is far longer than a test, so the splash stays put unless a test sets a shorter
        // wait.
        SplashScreen::setWaitTime(1h);
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
    }
    void TearDown() override {
        // The window goes first, taking the root and its splash with it, so no living splash sees
        // the hooks change.
        window.reset();
        SplashScreen::resetHooks();
        resetSignInOnce();
    }
    NorixApp* startRoot() {
        auto* root = new NorixApp();
        // The window takes ownership of the root, so resetting the window is what destroys it.
        window->setCentralWidget(root);
        window->show();
        return root;
    }
    QStringList routes() const {
        // Without a navigator the list is empty, so a comparison fails cleanly and does not follow
        // a null pointer.
        return Navigator::current() ? Navigator::current()->routeNames() : QStringList();
    }

    std::unique_ptr<QMainWindow> window;
};

TEST_F(NorixAppTest, TheRootOffersTheNamedRoutesAndStartsOnTheSplash) {
    NorixApp* root = startRoot();
    EXPECT_EQ(Navigator::current(), root->navigator());
    EXPECT_EQ(routes(), QStringList{QStringLiteral("/")});
    // Pairs each name with a check of the screen's class, so a route that leads to the wrong
    // screen is caught as well as a missing one.
    const std::vector<std::pair<QString, std::function<bool(QWidget*)>>> table = {
        {QStringLiteral("/login"),
         [](QWidget* w) { return dynamic_cast<LoginScreen*>(w) != nullptr; }},
        {QStringLiteral("/main"),
         [](QWidget* w) { return dynamic_cast<MainScreen*>(w) != nullptr; }},
        {QStringLiteral("/returns"),
         [](QWidget* w) { return dynamic_cast<ReturnsScreen*>(w) != nullptr; }},
        {QStringLiteral("/profile"),
         [](QWidget* w) { return dynamic_cast<UserProfileScreen*>(w) != nullptr; }},
        {QStringLiteral("/settings"),
         [](QWidget* w) { return dynamic_cast<SettingsScreen*>(w) != nullptr; }},
    };
    for (const auto& [r, isExpectedScreen] : table) {
        SCOPED_TRACE(r.toStdString());
        // The screens pile up without being popped, so each one must also be able to open above
        // the others.
        const Route route = root->navigator()->pushNamed(r);
        ASSERT_TRUE(route.isValid());
        EXPECT_TRUE(isExpectedScreen(route.screen()));
    }
    window.reset();
    // Destroying the window destroys the root's navigator, which must not stay behind as the
    // current one.
    EXPECT_EQ(Navigator::current(), nullptr);
}

TEST_F(NorixAppTest, SessionEndedCallsOpenOneSignInScreen) {
    startRoot();
    Navigator* nav = Navigator::current();
    nav->pushNamed(QStringLiteral("/main"));
    nav->pushNamed(QStringLiteral("/settings"));

    // Three requests answered 401 at about the same time.
    openSignInOnce();
    // The calls follow each other with no event processing between them, so the guard has to be
    // set within the first call.
    openSignInOnce();
    openSignInOnce();

    // The home and settings screens are gone as well: signing in again starts from an empty stack,
    // not on top of the old pages.
    EXPECT_EQ(routes(), QStringList{QStringLiteral("/login")});
    // The guard holds for as long as the sign-in route is open, not just during the call.
    EXPECT_TRUE(signInOnceRunning());
}

TEST_F(NorixAppTest, SignInOpensAgainOnceItsRouteHasBeenReplaced) {
    startRoot();
    Navigator* nav = Navigator::current();
    openSignInOnce();
    ASSERT_EQ(routes(), QStringList{QStringLiteral("/login")});

    // Signing in replaces the sign-in screen by the home screen.
    nav->replaceNamed(QStringLiteral("/main"));
    // Replacing the route completes it, and that releases the guard. Without this, a session
    // ending later would never bring up the sign-in screen.
    EXPECT_FALSE(signInOnceRunning());

    openSignInOnce();
    EXPECT_EQ(routes(), QStringList{QStringLiteral("/login")});
    EXPECT_TRUE(signInOnceRunning());
}

TEST_F(NorixAppTest, SignInOnceDoesNothingWithoutANavigator) {
    // The precondition of the test: a navigator left by an earlier one would make the next call
    // open a screen.
    ASSERT_EQ(Navigator::current(), nullptr);
    openSignInOnce();
    // A call that opens nothing must not leave the guard set, or the later call would be ignored.
    EXPECT_FALSE(signInOnceRunning());
    // And the first call once there is one still works.
    startRoot();
    openSignInOnce();
    EXPECT_EQ(routes(), QStringList{QStringLiteral("/login")});
}

TEST_F(NorixAppTest, RebuildKeepsStateTypedTextAndTheStack) {
    NorixApp* root = startRoot();
    // Lies covered under the next screen, to show that a rebuild reaches the whole stack and not
    // only the visible page.
    auto* below = new CountingScreen();
    auto* wrapper = new QWidget();  // a plain wrapper around a screen is passed through
    auto* wrapped = new CountingScreen();
    (new QVBoxLayout(wrapper))->addWidget(wrapped);
    root->navigator()->push(below, QStringLiteral("/below"));
    root->navigator()->push(wrapper, QStringLiteral("/top"));
    // Typed before the key changes, as text that exists only in the widget and would be lost if
    // the screen were created anew.
    QTest::keyClicks(wrapped->field, QStringLiteral("half-typed"));

    root->setIdentityKey(
        NorixApp::identityKeyFor(QStringLiteral("sw"), QStringLiteral("auto"), true, std::nullopt));
    // One build from the constructor and one from the new key. A count of 3 would mean the change
    // was handled twice.
    EXPECT_EQ(below->builds, 2);
    EXPECT_EQ(wrapped->builds, 2);
    EXPECT_EQ(wrapped->title->text(), QStringLiteral("built 2"));
    EXPECT_EQ(wrapped->field->text(), QStringLiteral("half-typed"));
    EXPECT_EQ(root->navigator()->routeNames(),
              (QStringList{QStringLiteral("/"), QStringLiteral("/below"), QStringLiteral("/top")}));

    // The same key again changes nothing.
    root->setIdentityKey(root->identityKey());
    // The count stays at 2, so setting an equal key is no reason to rebuild.
    EXPECT_EQ(wrapped->builds, 2);
}

// The application's look includes the wheel rule for every scrolling page.
TEST_F(NorixAppTest, TheRootKeepsTheWheelOfScrollingPagesOffUnchosenBoxes) {
    startRoot();
    QScrollArea area;
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    auto* text = new QLineEdit(page);
    col->addWidget(text);
    auto* combo = new QComboBox(page);
    combo->addItems({QStringLiteral("Pcs"), QStringLiteral("Bale")});
    col->addWidget(combo);
    // Makes the page far taller than the 240 pixel area, so there is something for the wheel to
    // scroll.
    col->addSpacing(2000);
    area.setWidgetResizable(true);
    area.setWidget(page);
    area.resize(320, 240);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    area.activateWindow();
    // Focus goes to the text field, so the box under the pointer is one the user has not chosen. A
    // QComboBox left to itself would take the wheel and could change its value unnoticed.
    text->setFocus();
    testing::turnWheel(combo, -1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Pcs"));
}

TEST(NorixAppIdentity, EachPartOfTheKeyShows) {
    struct Case {
        QString lang, pref;
        bool dark;
        std::optional<QRgb> brand;
        QString expected;
    };
    // The key joins language, theme preference, darkness and brand colour with hyphens, with
    // "none" for no colour. The colour is written as an unsigned decimal including its alpha:
    // 0xFF0757D8 gives 4278671320, and white gives 4294967295 where a signed number would show -1.
    const QList<Case> cases = {
        {QStringLiteral("en"), QStringLiteral("auto"), true, std::nullopt,
         QStringLiteral("en-auto-true-none")},
        {QStringLiteral("sw"), QStringLiteral("light"), false, 0xFF0757D8u,
         QStringLiteral("sw-light-false-4278671320")},
        {QStringLiteral("en"), QStringLiteral("dark"), true, 0xFFFFFFFFu,
         QStringLiteral("en-dark-true-4294967295")},
    };
    QStringList seen;
    for (const auto& c : cases) {
        const QString key = NorixApp::identityKeyFor(c.lang, c.pref, c.dark, c.brand);
        EXPECT_EQ(key, c.expected);
        seen << key;
    }
    // If two cases shared a key, this list would shrink. Equal keys for different looks would mean
    // a change that triggers no rebuild.
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), cases.size());
}

// ---- splash ----

struct SplashCase {
    const char* what;
    // Left empty, it stands for the splash's behaviour when no chooser is set.
    SplashScreen::RouteChooser chooser;
    QString expected;
    friend void PrintTo(const SplashCase& c, std::ostream* os) { *os << c.what; }
};

class SplashRouting : public NorixAppTest, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(SplashRouting, AfterTheWaitTheSplashGivesWayToTheChosenRoute) {
    SplashScreen::setWaitTime(20ms);
    // Both hooks are set before the root exists, so the splash finds them in place from the start.
    SplashScreen::setRouteChooser(GetParam().chooser);
    startRoot();
    QPointer<QWidget> splash = Navigator::current()->currentScreen();
    ASSERT_NE(qobject_cast<SplashScreen*>(splash.data()), nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return routes() == QStringList{GetParam().expected}; }));
    // The route list can change before the old screen is deleted, so its end is awaited
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }));
}

// Covers the three ways a choice can end: no chooser, a chooser that answers, and one that throws.
// The first and the last both lead to sign-in, so a failure cannot leave the user stuck on the
// splash.
INSTANTIATE_TEST_SUITE_P(Choices, SplashRouting,
                         ::testing::Values(SplashCase{"default", {}, QStringLiteral("/login")},
                                           SplashCase{"chosen",
                                                      []() -> QCoro::Task<QString> {
                                                          // Suspends once, so the answer arrives later and the
                                                          // splash has to wait for it.
                                                          co_await QCoro::sleepFor(1ms);
                                                          co_return QStringLiteral("/main");
                                                      },
                                                      QStringLiteral("/main")},
                                           SplashCase{"chooser fails",
                                                      []() -> QCoro::Task<QString> {
                                                          throw std::runtime_error(
                                                              "session store unreadable");
                                                          // Not reached, but it makes the lambda a coroutine,
                                                          // so the failure comes out when the task is awaited.
                                                          co_return QString();
                                                      },
                                                      QStringLiteral("/login")}),
                         [](const auto& testCase) {
                             // Test names may not contain spaces, so "chooser fails" becomes
                             // "chooser_fails".
                             std::string n = testCase.param.what;
                             for (auto& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST_F(NorixAppTest, ACoveredSplashDoesNotRoute) {
    SplashScreen::setWaitTime(10ms);
    bool asked = false;
    SplashScreen::setRouteChooser([&]() -> QCoro::Task<QString> {
        asked = true;
        co_return QStringLiteral("/main");
    });
    startRoot();
    Navigator::current()->pushNamed(QStringLiteral("/settings"));
    // Waiting for the chooser to be asked proves that the wait has run out. Without it, an
    // unchanged stack might only mean that nothing had happened yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }));
    QTest::qWait(0);
    // The answer "/main" is dropped because the splash is no longer on top, and the screen opened
    // above it stays.
    EXPECT_EQ(routes(), (QStringList{QStringLiteral("/"), QStringLiteral("/settings")}));
}

TEST_F(NorixAppTest, ASplashTakenOffBeforeTheWaitEndsDoesNotRoute) {
    SplashScreen::setWaitTime(10ms);
    SplashScreen::setRouteChooser(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("/main"); });
    startRoot();
    QPointer<QWidget> splash = Navigator::current()->currentScreen();
    // Clears the stack right after the start, which removes the splash while its wait is normally
    // still running.
    openSignInOnce();
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }));
    QTest::qWait(30);  // past the wait; nothing may come of it
    EXPECT_EQ(routes(), QStringList{QStringLiteral("/login")});
}

TEST_F(NorixAppTest, TheSplashShowsLogoTaglineAndBusyIndicator) {
    // The fixture's wait of one hour keeps the splash up while it is measured.
    startRoot();
    // The positions below are read from the laid-out widgets, so the window has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* splash = qobject_cast<SplashScreen*>(Navigator::current()->currentScreen());
    ASSERT_NE(splash, nullptr);

    auto* logo = requireByKey<BrandLogo>(QStringLiteral("splash-logo"), splash);
    EXPECT_EQ(logo->logoHeight(), 64);
    auto* tagline = requireByKey<QLabel>(QStringLiteral("splash-tagline"), splash);
    EXPECT_EQ(tagline->text(), QStringLiteral("Run Smarter. Grow Bigger."));
    EXPECT_EQ(tagline->font().pointSizeF(), 15.0);
    auto* busy = requireByKey<BusyIndicator>(QStringLiteral("splash-busy"), splash);
    EXPECT_EQ(busy->color(), QColor(0xFF0757D8u));
    EXPECT_TRUE(busy->isAnimating());

    // One above the other, centred, with the given gaps.
    EXPECT_EQ(tagline->geometry().top() - logo->geometry().bottom() - 1, 14);
    // QRect::bottom() is the last row inside the widget, top + height - 1, hence the extra 1. A
    // tagline with top 100 and height 20 has bottom 119; an indicator starting at 152 gives 152 -
    // 119 - 1 = 32.
    EXPECT_EQ(busy->geometry().top() - tagline->geometry().bottom() - 1, 32);
    const int centre = splash->width() / 2;
    for (QWidget* w : {static_cast<QWidget*>(tagline), static_cast<QWidget*>(busy)}) {
        // One pixel of slack, because halving odd widths rounds to whole pixels.
        EXPECT_LE(std::abs(w->mapTo(splash, w->rect().center()).x() - centre), 1);
    }

    // Rebuilding shows the same parts again at once.
    splash->buildView();
    // Looked up again because the rebuild may have deleted the earlier label. No events are
    // processed in between, so the new one has to be visible when buildView() returns.
    auto* rebuilt = findByKey<QLabel>(QStringLiteral("splash-tagline"), splash);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->isVisible());
}

}  // namespace
}  // namespace norix
