// The "auto" theme follows the desktop while the application runs: a stand-in
// desktop portal on the tests' own session bus answers the colour-scheme
// setting and announces its changes, as the real one does.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPalette>
#include <QTest>
#include <cctype>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/services/app_theme.h"
#include "platform/desktop_color_scheme.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using platform::PortalColorScheme;
using testing::awaitTask;

// Puts a small settings portal on the session bus and checks that the theme takes its brightness
// from it, first by asking and then from its change signals. A test sets up bus.portal, calls
// bus.start() and then follow(), which sets a palette to fall back on, builds the brightness
// source and hands it to AppTheme. openRoot() adds a window, so that the painted background can be
// checked as well as the stored value. The portal must be ready before follow(), since that is
// when the first question is asked. The last test runs the program's own start steps in place of
// follow(). AppTheme and the application palette are shared by all tests, so TearDown() puts them
// back.
constexpr uint kNoPreference = 0;
constexpr uint kPreferDark = 1;
constexpr uint kPreferLight = 2;

// The Settings interface of the desktop portal, as far as the colour scheme
// goes. An older portal has Read only, which wraps the value in one more
// variant.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    // The value is read when a reply is made, so a held call is answered with the scheme in force
    // at its release.
    uint scheme = kNoPreference;
    // When false, ReadOne fails with UnknownMethod and a client has to turn to Read.
    bool hasReadOne = true;
    // When false, both methods answer that the setting was not found.
    bool hasKey = true;
    // A portal still starting: calls are answered only by answerHeldCalls().
    bool holdCalls = false;

    // Replies are one variant deep, the shape ReadOne returns. holdCalls stays as it was, so calls
    // that come later are held again until the next release.
    void answerHeldCalls() {
        for (const auto& [call, bus] : held_)
            bus.send(call.createReply(QVariant::fromValue(QDBusVariant(scheme))));
        // A D-Bus call gets one reply, so the answered calls are forgotten.
        held_.clear();
    }

    void switchTo(uint value) {
        // The value is stored before the signal goes out, so a client that reads the setting on
        // hearing the notice gets the same answer.
        scheme = value;
        emit SettingChanged(PortalColorScheme::kNamespace, PortalColorScheme::kKey,
                            QDBusVariant(value));
    }

  public slots:
    QDBusVariant ReadOne(const QString& ns, const QString& key) {
        if (!hasReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            // The error has already gone out as the reply, and Qt ignores this return value.
            return {};
        }
        return lookUp(ns, key);
    }
    QDBusVariant Read(const QString& ns, const QString& key) {
        const QDBusVariant value = lookUp(ns, key);
        // The inner variant is put into a QVariant first; passing it straight to the constructor
        // would only copy it and lose the extra layer that a client of Read has to unwrap.
        return QDBusVariant(QVariant::fromValue(value));
    }

  signals:
    void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

  private:
    QDBusVariant lookUp(const QString& ns, const QString& key) {
        // This check comes before the hold, so a missing setting is refused at once even while
        // calls are being held.
        if (!hasKey || ns != PortalColorScheme::kNamespace || key != PortalColorScheme::kKey) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        if (holdCalls) {
            // This stops Qt from replying with the return value below. The message and its
            // connection are valid only during the call, so both are copied for the later reply.
            setDelayedReply(true);
            held_.emplace_back(message(), connection());
        }
        return QDBusVariant(scheme);
    }

    std::vector<std::pair<QDBusMessage, QDBusConnection>> held_;
};

// The portal on a bus connection of its own, so it is a peer like any other.
class PortalOnBus {
  public:
    // Qt keeps bus connections by name, and the destructor needs the same name to close what
    // start() opened.
    static inline const QString kConnection = QStringLiteral("norix-fake-portal");

    ~PortalOnBus() {
        if (!bus_) return;
        // The service name is empty when start() failed before owning it, so a half-finished start
        // is undone only as far as it went.
        if (!service_.isEmpty()) bus_->unregisterService(service_);
        bus_->unregisterObject(PortalColorScheme::kPath);
        // Qt keeps a connection open while any object still refers to it, so this one is dropped
        // before the disconnect.
        bus_.reset();
        QDBusConnection::disconnectFromBus(kConnection);
    }

    // False when the bus cannot be reached or the name is taken.
    bool start(const QString& service) {
        bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection));
        if (!bus_->isConnected()) return false;
        // The object is registered before the service name, so a client that sees the name appear
        // can already call it.
        if (!bus_->registerObject(
                PortalColorScheme::kPath, &portal,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
            return false;
        if (!bus_->registerService(service)) return false;
        // Set only once the name is owned, because the destructor gives up whatever name stands
        // here.
        service_ = service;
        return true;
    }

    FakePortal portal;

  private:
    std::unique_ptr<QDBusConnection> bus_;
    QString service_;
};

// The text contrasts with the window, so a palette reads as clearly dark or light from either
// colour.
QPalette paletteOf(Brightness b) {
    QPalette p;
    const bool isDark = b == Brightness::dark;
    p.setColor(QPalette::Window, isDark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
    p.setColor(QPalette::WindowText, isDark ? QColor(0xF0, 0xF0, 0xF0) : QColor(0x10, 0x10, 0x10));
    return p;
}

class DesktopThemeTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Saved before the possible skip, because TearDown() runs after a skipped SetUp() too and
        // restores this palette.
        savedPalette_ = QGuiApplication::palette();
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run the tests through scripts/with-keyring";
        // A name of this process only: test programs run side by side on one bus.
        service =
            QStringLiteral("org.norix.test.Portal.p%1").arg(QCoreApplication::applicationPid());
    }
    void TearDown() override {
        // The window goes first, while the theme and the start hooks its views may use are still
        // in place.
        window.reset();
        SplashScreen::resetHooks();
        StartSequence::reset();
        resetSignInOnce();
        AppTheme::resetForTests();  // drops the source before the portal goes
        // The theme writes to the application palette, so the saved one is put back only after the
        // theme has been reset.
        QGuiApplication::setPalette(savedPalette_);
        AppFixture::TearDown();
    }

    std::shared_ptr<DesktopBrightness> follow(Brightness paletteSays) {
        // The palette must be set before the source is built, since it is the answer used when the
        // portal gives none.
        QGuiApplication::setPalette(paletteOf(paletteSays));
        // The wait ends with the portal's answer or, if that is slow, after a short limit with the
        // palette's brightness.
        auto source =
            awaitTask(DesktopBrightness::fromDesktop(std::make_shared<PortalColorScheme>(service)));
        AppTheme::followPlatform(source);
        return source;
    }

    // The root view in a window, with the splash kept up.
    void openRoot() {
        // An hour is far longer than a test, so the splash cannot give way to another screen
        // halfway. It is set before the root view is created.
        SplashScreen::setWaitTime(1h);
        window = std::make_unique<QMainWindow>();
        window->resize(640, 480);
        window->setCentralWidget(new NorixApp());
        window->show();
        // A failed ASSERT leaves only this helper; the calling test would go on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // What the user sees at the window's edge: the page background.
    QColor background() const { return window->grab().toImage().pixelColor(3, 3); }

    QString service;
    // Destroyed with the fixture, after TearDown() has dropped the source that listens to it.
    PortalOnBus bus;
    std::unique_ptr<QMainWindow> window;

  private:
    QPalette savedPalette_;
};

// ---- what the desktop answers at start ----

struct AnswerCase {
    const char* what;
    // When false, the portal is never started and the three fields after this one have no effect.
    bool portalRuns;
    bool hasReadOne;
    bool hasKey;
    uint scheme;
    // What the palette suggests, used when the portal has no usable answer.
    Brightness palette;
    Brightness expected;
    // GoogleTest finds this function by itself and prints the case by its description instead of
    // as raw bytes.
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }
};

class DesktopAnswer : public DesktopThemeTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DesktopAnswer, GivesTheBrightnessAtStart) {
    const AnswerCase& c = GetParam();
    if (c.portalRuns) {
        bus.portal.hasReadOne = c.hasReadOne;
        bus.portal.hasKey = c.hasKey;
        bus.portal.scheme = c.scheme;
        ASSERT_TRUE(bus.start(service));
    }
    // For "older portal prefers dark", ReadOne fails, Read returns 1 inside two variants, and the
    // result is dark although the palette says light. With value 7 or no portal, the palette
    // decides.
    EXPECT_EQ(follow(c.palette)->current(), c.expected);
    EXPECT_EQ(AppTheme::system().value(), c.expected);
}

// Each case is set against the palette's guess, so reading the portal wrong
// shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopAnswer,
    ::testing::Values(AnswerCase{"prefers dark", true, true, true, kPreferDark, Brightness::light,
                                 Brightness::dark},
                      AnswerCase{"prefers light", true, true, true, kPreferLight, Brightness::dark,
                                 Brightness::light},
                      AnswerCase{"older portal prefers dark", true, false, true, kPreferDark,
                                 Brightness::light, Brightness::dark},
                      AnswerCase{"older portal prefers light", true, false, true, kPreferLight,
                                 Brightness::dark, Brightness::light},
                      AnswerCase{"no preference, dark palette", true, true, true, kNoPreference,
                                 Brightness::dark, Brightness::dark},
                      AnswerCase{"no preference, light palette", true, true, true, kNoPreference,
                                 Brightness::light, Brightness::light},
                      AnswerCase{"an unknown value", true, true, true, 7, Brightness::light,
                                 Brightness::light},
                      AnswerCase{"setting missing", true, true, false, kPreferDark,
                                 Brightness::light, Brightness::light},
                      AnswerCase{"no portal, dark palette", false, true, true, kPreferLight,
                                 Brightness::dark, Brightness::dark},
                      AnswerCase{"no portal, light palette", false, true, true, kPreferDark,
                                 Brightness::light, Brightness::light}),
    [](const auto& testCase) {
        // GoogleTest allows only letters, digits and underscores in these names, so "no
        // preference, dark palette" becomes no_preference__dark_palette. The descriptions must
        // still differ after this change.
        std::string n = testCase.param.what;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(DesktopThemeTest, ASlowPortalDelaysTheStartOnlyBrieflyAndItsAnswerStillCounts) {
    // Set before the portal starts, so the very first question is held.
    bus.portal.holdCalls = true;
    bus.portal.scheme = kPreferDark;
    ASSERT_TRUE(bus.start(service));
    // Returns although nobody has answered yet; the palette's light stands in for the moment.
    auto source = follow(Brightness::light);
    EXPECT_EQ(source->current(), Brightness::light);

    bus.portal.answerHeldCalls();
    // The late reply is dark, and it must reach AppTheme through the source already installed,
    // with no second call to follow().
    EXPECT_TRUE(QTest::qWaitFor([] { return AppTheme::system().value() == Brightness::dark; }));
}

// ---- while the application runs ----

TEST_F(DesktopThemeTest, AnOpenScreenFollowsTheDesktopWithoutRestart) {
    // Portal and palette agree on light, so the test has a known starting point.
    bus.portal.scheme = kPreferLight;
    ASSERT_TRUE(bus.start(service));
    follow(Brightness::light);
    openRoot();
    ASSERT_FALSE(AppTheme::dark());
    EXPECT_EQ(background(), AppTheme::bg(false));

    bus.portal.switchTo(kPreferDark);
    ASSERT_TRUE(QTest::qWaitFor([] { return AppTheme::dark(); }));
    // grab() paints the window on request, so the new colour can be checked without waiting for a
    // repaint.
    EXPECT_EQ(background(), AppTheme::bg(true));
    // The theme also recolours the application palette, so from here on that palette no longer
    // tells what the desktop said.
    EXPECT_EQ(qApp->palette().color(QPalette::Window), AppTheme::bg(true));

    bus.portal.switchTo(kPreferLight);
    ASSERT_TRUE(QTest::qWaitFor([] { return !AppTheme::dark(); }));
    EXPECT_EQ(background(), AppTheme::bg(false));

    // No preference any more: back to what the palette said at start.
    bus.portal.switchTo(kPreferDark);
    ASSERT_TRUE(QTest::qWaitFor([] { return AppTheme::dark(); }));
    // Expecting light means that the palette's answer was remembered from the start: the
    // application palette is dark at this moment.
    bus.portal.switchTo(kNoPreference);
    ASSERT_TRUE(QTest::qWaitFor([] { return !AppTheme::dark(); }));
    EXPECT_EQ(background(), AppTheme::bg(false));
}

TEST_F(DesktopThemeTest, AFixedPreferenceIgnoresTheDesktop) {
    ASSERT_TRUE(bus.start(service));
    follow(Brightness::light);
    openRoot();
    // Each fixed look is paired with the opposite announcement, so a theme that followed the
    // desktop would show the wrong colour.
    for (const auto& [pref, desktop] :
         {std::pair{AppTheme::kLight, kPreferDark}, std::pair{AppTheme::kDark, kPreferLight}}) {
        SCOPED_TRACE(pref.toStdString());
        awaitTask(AppTheme::set(pref, false));
        const bool fixedDark = pref == AppTheme::kDark;
        const Brightness announced = desktop == kPreferDark ? Brightness::dark : Brightness::light;
        bus.portal.switchTo(desktop);
        // The brightness is still recorded; only the look stays.
        ASSERT_TRUE(QTest::qWaitFor([&] { return AppTheme::system().value() == announced; }));
        EXPECT_EQ(AppTheme::dark(), fixedDark);
        EXPECT_EQ(background(), AppTheme::bg(fixedDark));
    }
    // Back to "auto": the last announcement, light, holds.
    awaitTask(AppTheme::set(AppTheme::kAuto, false));
    // The look fixed last was dark, so light here shows that the return to "auto" takes effect by
    // the time set() has finished.
    EXPECT_FALSE(AppTheme::dark());
    EXPECT_EQ(background(), AppTheme::bg(false));
}

TEST_F(DesktopThemeTest, NoticesOfOtherSettingsChangeNothing) {
    bus.portal.scheme = kPreferDark;
    ASSERT_TRUE(bus.start(service));
    auto source = follow(Brightness::light);
    ASSERT_EQ(source->current(), Brightness::dark);
    // This notice is about another key, and the next one has the right key in another namespace. A
    // notice counts only when both match.
    emit bus.portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                   QStringLiteral("accent-color"), QDBusVariant(kPreferLight));
    emit bus.portal.SettingChanged(QStringLiteral("org.gnome.desktop.interface"),
                                   PortalColorScheme::kKey, QDBusVariant(kPreferLight));
    // The notice sent after them arrives after them.
    bus.portal.switchTo(kNoPreference);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->current() == Brightness::light; }));
    bus.portal.switchTo(kPreferDark);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->current() == Brightness::dark; }));
}

// ---- the program's own start ----

TEST_F(DesktopThemeTest, TheStartFollowsTheDesktopPortal) {
    bus.portal.scheme = kPreferDark;
    // The start steps look for the portal under its real name. A bus name has one owner, so the
    // test is skipped where the desktop already holds it.
    if (!bus.start(PortalColorScheme::kService))
        GTEST_SKIP() << "a desktop portal already runs on this session bus";
    QGuiApplication::setPalette(paletteOf(Brightness::light));
    // Palette and stored brightness are both light beforehand, so dark can come only from the
    // portal.
    AppTheme::system().set(Brightness::light);
    installStartSteps();
    // The step that would open the root view does nothing here, as only the start sequence
    // matters.
    std::function<void()> runRoot = [] {};
    awaitTask(StartSequence::run(std::move(runRoot)));
    EXPECT_EQ(AppTheme::system().value(), Brightness::dark);

    // The start must leave the source listening, so a change announced afterwards still arrives.
    bus.portal.switchTo(kPreferLight);
    EXPECT_TRUE(QTest::qWaitFor([] { return AppTheme::system().value() == Brightness::light; }));
}

}  // namespace
}  // namespace norix

#include "desktop_theme_test.moc"
#endif
