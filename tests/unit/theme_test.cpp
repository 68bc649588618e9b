// The theme preference, the platform's brightness, the brand colour and the
// display sizes, on a real preference file in a temporary folder.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/platform_caps.h"
#include "app/services/preferences.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

// Gives each test its own temporary folder with no preference file in it yet. The services under
// test keep their state in statics, which would otherwise carry a theme, a brand or a size from
// one test into the next within the same process.
class ThemeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion here ends SetUp and googletest then skips the test body, so no test
        // runs against a folder that does not exist. TearDown still runs.
        ASSERT_TRUE(dir.isValid());
        // The store has to point into the temporary folder before a test loads or saves anything,
        // because the services read and write through Prefs.
        Prefs::useFile(dir.filePath(QStringLiteral("preferences.ini")));
        AppTheme::resetForTests();
        DisplayPrefs::resetForTests();
    }
    void TearDown() override {
        AppTheme::resetForTests();
        DisplayPrefs::resetForTests();
        // The folder is deleted later, when the fixture's members are destroyed, so by then Prefs
        // has been reset and no longer depends on it.
        Prefs::reset();
    }

    // A store that cannot be written: its folder would have to be inside a
    // plain file.
    void breakTheStore() {
        const QString blocker = dir.filePath(QStringLiteral("blocker"));
        QFile f(blocker);
        // Opening for writing creates the empty file that blocks the path. A failed assertion in a
        // helper leaves only the helper; the calling test would go on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        Prefs::useFile(blocker + QStringLiteral("/preferences.ini"));
    }

    // Records every value the server callback is given.
    void installCallback() {
        // The lambda keeps a pointer to this fixture, so it must not be called after the test
        // object is gone. The value is taken by copy and is then owned by the coroutine.
        AppTheme::onThemeChanged = [this](QString value) -> QCoro::Task<> {
            sent.push_back(value);
            co_return;
        };
    }

    QTemporaryDir dir;
    std::vector<QString> sent;
};

TEST_F(ThemeTest, BrandColourParsing) {
    // Accepted is a hash followed by exactly six hex digits in either case, and the result is
    // opaque: "#0757d8" gives 0xFF0757D8. Spaces are not trimmed, an eight-digit form with alpha
    // is refused, and so is a colour name such as "red", which QColor itself would know. "#+12345"
    // has the right length of seven, but a sign is not a hex digit.
    const struct {
        const char* text;
        std::optional<QRgb> expected;
    } cases[] = {
        {"#0757d8", 0xFF0757D8},     {"#0757D8", 0xFF0757D8},    {"#FfAa00", 0xFFFFAA00},
        {"#000000", 0xFF000000},     {"0757d8", std::nullopt},   {"#0757d", std::nullopt},
        {"#0757d8ff", std::nullopt}, {"#0757d8 ", std::nullopt}, {" #0757d8", std::nullopt},
        {"#GG57d8", std::nullopt},   {"#+12345", std::nullopt},  {"red", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> got = AppTheme::parseHex(QString::fromLatin1(c.text));
        // Has to be fatal: once both sides agree on having a value, reading the expected one below
        // is valid whenever a colour was parsed.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->rgba(), *c.expected);
        }
    }
}

TEST_F(ThemeTest, BrandColourBecomesThePrimaryAndAnInvalidOneRemovesIt) {
    int changes = 0;
    Subscription sub = AppTheme::brand().listen([&] { ++changes; });
    EXPECT_EQ(AppTheme::primary().rgba(), AppTheme::kDefaultPrimary);

    AppTheme::adoptBrand(QStringLiteral("#ffee58"));
    EXPECT_EQ(AppTheme::primary().rgba(), 0xFFFFEE58u);
    EXPECT_EQ(AppTheme::onPrimary(), QColor(Qt::black));
    AppTheme::adoptBrand(QStringLiteral("#FFEE58"));  // the same colour: nothing to rebuild
    // The first adoption counted one change. The second text differs only in letter case and
    // parses to the same colour, so listeners are not told again.
    EXPECT_EQ(changes, 1);

    // Without the hash the text is invalid. That clears the earlier brand instead of keeping it,
    // and clearing counts as the second change.
    AppTheme::adoptBrand(QStringLiteral("ffee58"));
    EXPECT_FALSE(AppTheme::brand().value().has_value());
    EXPECT_EQ(AppTheme::primary().rgba(), AppTheme::kDefaultPrimary);
    EXPECT_EQ(AppTheme::onPrimary(), QColor(Qt::white));
    EXPECT_EQ(changes, 2);

    AppTheme::adoptBrand(QStringLiteral("#123456"));
    AppTheme::adoptBrand(std::nullopt);
    EXPECT_EQ(AppTheme::primary().rgba(), AppTheme::kDefaultPrimary);
    // Two changes so far, one more for adopting #123456 and one for removing it with nullopt.
    EXPECT_EQ(changes, 4);
}

TEST_F(ThemeTest, ContentColourHasTheHigherContrast) {
    // By the WCAG contrast formula, grey 0x76 reaches about 4.62 against black and 4.54 against
    // white, so black wins. Grey 0x75 gives about 4.56 and 4.61, so white wins. These neighbours
    // would catch a small shift in the luminance calculation that the clearer colours would not
    // show.
    const struct {
        QRgb colour;
        Qt::GlobalColor expected;
    } cases[] = {
        {0xFFFFF9C4, Qt::black},  // pale yellow
        {0xFF0757D8, Qt::white},  // the default primary
        {0xFFFFFFFF, Qt::black},
        {0xFF000000, Qt::white},
        {0xFF19C7F3, Qt::black},
        // Either side of the grey where both contrasts meet.
        {0xFF767676, Qt::black},
        {0xFF757575, Qt::white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QColor::fromRgba(c.colour).name().toStdString());
        EXPECT_EQ(AppTheme::onColor(QColor::fromRgba(c.colour)), QColor(c.expected));
    }
}

TEST_F(ThemeTest, LoadTakesOnlyTheThreeValues) {
    const struct {
        // An empty text and nullopt are different cases: an entry that holds nothing, and no entry
        // at all.
        std::optional<const char*> stored;
        const char* expected;
    } cases[] = {
        {"dark", "dark"}, {"light", "light"}, {"auto", "auto"},       {"Dark", "auto"},
        {"blue", "auto"}, {"", "auto"},       {std::nullopt, "auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        AppTheme::resetForTests();
        // The file lives on through the loop, so the entry of the previous case has to be removed
        // for the nullopt case to really find none.
        if (c.stored)
            ASSERT_TRUE(Prefs::setString(AppTheme::kPrefKey, QString::fromLatin1(*c.stored)));
        else
            Prefs::remove(AppTheme::kPrefKey);
        QCoro::waitFor(AppTheme::load());
        EXPECT_EQ(AppTheme::pref().value(), QString::fromLatin1(c.expected));
    }
    // A stored value of another type is not a theme.
    AppTheme::resetForTests();
    ASSERT_TRUE(Prefs::setInt(AppTheme::kPrefKey, 1));
    QCoro::waitFor(AppTheme::load());
    EXPECT_EQ(AppTheme::pref().value(), AppTheme::kAuto);
}

TEST_F(ThemeTest, SetStoresAndTellsTheServer) {
    installCallback();
    QCoro::waitFor(AppTheme::set(QStringLiteral("dark")));
    EXPECT_EQ(AppTheme::pref().value(), QStringLiteral("dark"));
    EXPECT_EQ(Prefs::getString(AppTheme::kPrefKey), QStringLiteral("dark"));
    EXPECT_EQ(sent, std::vector<QString>{QStringLiteral("dark")});

    // Again with the same value: still stored and sent.
    QCoro::waitFor(AppTheme::set(QStringLiteral("dark")));
    // The call is not skipped when the value is unchanged, so the record grows from one entry to
    // two.
    EXPECT_EQ(sent.size(), 2u);

    QCoro::waitFor(AppTheme::set(QStringLiteral("light"), /*notifyServer=*/false));
    EXPECT_EQ(Prefs::getString(AppTheme::kPrefKey), QStringLiteral("light"));
    EXPECT_EQ(sent.size(), 2u);

    // Survives a restart of the service.
    AppTheme::resetForTests();
    // The reset cleared the value in memory but not the file, so "light" can only come from the
    // store.
    QCoro::waitFor(AppTheme::load());
    EXPECT_EQ(AppTheme::pref().value(), QStringLiteral("light"));
}

TEST_F(ThemeTest, SetIgnoresOtherValues) {
    installCallback();
    QCoro::waitFor(AppTheme::set(QStringLiteral("light")));
    // Drops the entry made by the valid call, so the final check covers the refused values alone.
    sent.clear();
    // Matching is exact: no trimming, no change of letter case, and "system" is not another word
    // for "auto". Each refused value leaves memory, file and server untouched and raises no
    // exception.
    for (const char* v : {"blue", "", "Dark", "system", " dark"}) {
        SCOPED_TRACE(v);
        QCoro::waitFor(AppTheme::set(QString::fromLatin1(v)));
        EXPECT_EQ(AppTheme::pref().value(), QStringLiteral("light"));
        EXPECT_EQ(Prefs::getString(AppTheme::kPrefKey), QStringLiteral("light"));
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(ThemeTest, SetWithoutCallbackOrWithAFailingOne) {
    // Before the start installs the callback nothing is sent, and nothing fails.
    QCoro::waitFor(AppTheme::set(QStringLiteral("dark")));
    EXPECT_EQ(Prefs::getString(AppTheme::kPrefKey), QStringLiteral("dark"));

    AppTheme::onThemeChanged = [](QString) -> QCoro::Task<> {
        throw std::runtime_error("server down");
        // Never reached, but its presence makes the lambda a coroutine. The exception is then held
        // in the task and appears when the task is awaited; a plain function would throw at the
        // call itself.
        co_return;
    };
    // A failing callback is swallowed by set. The change from "dark" to "light" stays in force
    // both in memory and in the file.
    EXPECT_NO_THROW(testing::awaitTask(AppTheme::set(QStringLiteral("light"))));
    EXPECT_EQ(AppTheme::pref().value(), QStringLiteral("light"));
    EXPECT_EQ(Prefs::getString(AppTheme::kPrefKey), QStringLiteral("light"));
}

TEST_F(ThemeTest, StoreFailureReachesTheCallerAndNothingIsSent) {
    installCallback();
    breakTheStore();
    // Unlike a failing callback, a failing write is passed on to the caller. The server must not
    // learn of a theme that was not saved.
    EXPECT_THROW(testing::awaitTask(AppTheme::set(QStringLiteral("dark"))), std::runtime_error);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ThemeTest, AdoptSetsWithoutTellingTheServer) {
    installCallback();
    QCoro::waitFor(AppTheme::adopt(std::nullopt));
    EXPECT_EQ(AppTheme::pref().value(), AppTheme::kAuto);
    // Adopting no value does not write "auto"; the key stays absent.
    EXPECT_FALSE(Prefs::contains(AppTheme::kPrefKey));

    QCoro::waitFor(AppTheme::adopt(QStringLiteral("dark")));
    EXPECT_EQ(AppTheme::pref().value(), QStringLiteral("dark"));
    EXPECT_EQ(Prefs::getString(AppTheme::kPrefKey), QStringLiteral("dark"));

    QCoro::waitFor(AppTheme::adopt(QStringLiteral("purple")));
    // An unknown value keeps the theme adopted before it and does not fall back to "auto".
    EXPECT_EQ(AppTheme::pref().value(), QStringLiteral("dark"));
    EXPECT_TRUE(sent.empty());
}

TEST_F(ThemeTest, DarkFollowsThePreferenceAndThePlatform) {
    const struct {
        const char* pref;
        Brightness platform;
        bool dark;
    } cases[] = {
        {"dark", Brightness::light, true},  {"dark", Brightness::dark, true},
        {"light", Brightness::dark, false}, {"light", Brightness::light, false},
        {"auto", Brightness::dark, true},   {"auto", Brightness::light, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pref);
        // Writes the observable values directly, past set and the store, so the six combinations
        // test only how preference and platform are combined. An explicit "dark" or "light" wins;
        // "auto" takes the platform's brightness.
        AppTheme::pref().set(QString::fromLatin1(c.pref));
        AppTheme::system().set(c.platform);
        EXPECT_EQ(AppTheme::dark(), c.dark);
        EXPECT_EQ(AppTheme::bg().rgba(), c.dark ? 0xFF050F26u : 0xFFF5F7FBu);
        // The border is translucent and alpha comes first in these numbers: 0x26 is about 15
        // percent when dark, 0x1A about 10 percent when light. Comparing rgba() checks that part
        // too.
        EXPECT_EQ(AppTheme::border().rgba(), c.dark ? 0x2678AAFFu : 0x1A061F5Cu);
    }
}

TEST_F(ThemeTest, PlatformChangesReachTheTheme) {
    // Dark until the platform's value is recorded.
    EXPECT_TRUE(AppTheme::dark());

    auto platform = std::make_shared<SettableBrightness>(Brightness::light);
    int changes = 0;
    Subscription sub = AppTheme::changes().listen([&] { ++changes; });
    AppTheme::followPlatform(platform);
    EXPECT_FALSE(AppTheme::dark());
    // Following a source takes over its current value at once. The step from dark to light is the
    // first change, and the two calls below bring the count to three.
    EXPECT_EQ(changes, 1);

    platform->set(Brightness::dark);
    EXPECT_TRUE(AppTheme::dark());
    platform->set(Brightness::light);
    EXPECT_FALSE(AppTheme::dark());
    EXPECT_EQ(changes, 3);

    // Once reset, the old source no longer drives the theme.
    AppTheme::resetForTests();
    platform->set(Brightness::dark);
    platform->set(Brightness::light);
    // The source was left at light, so it goes to dark and back to make a real change that ends on
    // light. A connection that was still alive would leave light here, while the reset value is
    // dark.
    EXPECT_EQ(AppTheme::system().value(), Brightness::dark);
}

TEST_F(ThemeTest, BrightnessGuessedFromAPalette) {
    QPalette darkPalette;
    // Only the window and its text are set: a dark window under light text counts as dark, and the
    // reverse pair below as light.
    darkPalette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    darkPalette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(PlatformBrightness::guess(darkPalette), Brightness::dark);

    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    lightPalette.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    EXPECT_EQ(PlatformBrightness::guess(lightPalette), Brightness::light);
}

TEST_F(ThemeTest, ApplicationThemeCarriesTheBrandAndTheBrightness) {
    AppTheme::adoptBrand(QStringLiteral("#ffee58"));
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const bool isDark = b == Brightness::dark;
        const ThemeData theme = norixTheme(b);
        // The expected colours are asked for by explicit brightness, so they do not depend on the
        // current preference or platform.
        EXPECT_EQ(theme.palette.color(QPalette::Window), AppTheme::bg(isDark));
        EXPECT_EQ(theme.palette.color(QPalette::Base), AppTheme::panel(isDark));
        EXPECT_EQ(theme.palette.color(QPalette::Text), AppTheme::text(isDark));
        EXPECT_EQ(theme.palette.color(QPalette::Highlight).rgba(), 0xFFFFEE58u);
        EXPECT_EQ(theme.palette.color(QPalette::HighlightedText), QColor(Qt::black));
        // The secondary colour is fixed and does not follow the brand.
        EXPECT_EQ(theme.scheme.secondary.rgba(), AppTheme::kSecondary);
        EXPECT_EQ(theme.font.family(), QStringLiteral("Roboto"));
        // The style sheet carries the brand in decimal: FF, EE and 58 are 255, 238 and 88, with
        // full alpha.
        EXPECT_TRUE(theme.styleSheet.contains(QStringLiteral("rgba(255, 238, 88, 255)")));
    }
    // Made from the seed: the container tones differ between light and dark.
    EXPECT_NE(norixTheme(Brightness::light).scheme.primaryContainer,
              norixTheme(Brightness::dark).scheme.primaryContainer);
    EXPECT_GT(norixTheme(Brightness::light).scheme.primaryContainer.lightnessF(),
              norixTheme(Brightness::dark).scheme.primaryContainer.lightnessF());
}

TEST_F(ThemeTest, DisplaySizesLoadOnlyAllowedValues) {
    // A value outside the allowed set falls back to the default, 1.0 or 24, and is not moved to
    // the nearest allowed one: 1.2 does not become 1.15, and 30 becomes neither 28 nor 32.
    const struct {
        double storedScale;
        double storedIcon;
        double scale;
        double icon;
    } cases[] = {
        {1.15, 28, 1.15, 28}, {0.9, 32, 0.9, 32}, {1.3, 24, 1.3, 24},
        {1.2, 30, 1.0, 24},   {0, -1, 1.0, 24},   {100, 2.4, 1.0, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedScale);
        DisplayPrefs::resetForTests();
        ASSERT_TRUE(Prefs::setDouble(DisplayPrefs::kTextScaleKey, c.storedScale));
        ASSERT_TRUE(Prefs::setDouble(DisplayPrefs::kIconSizeKey, c.storedIcon));
        QCoro::waitFor(DisplayPrefs::load());
        EXPECT_DOUBLE_EQ(DisplayPrefs::textScale().value(), c.scale);
        EXPECT_DOUBLE_EQ(DisplayPrefs::iconSize().value(), c.icon);
    }
    // Text in place of a number is ignored too.
    DisplayPrefs::resetForTests();
    // As a number 1.3 would be allowed, so the default below shows that the stored type alone
    // rules it out.
    ASSERT_TRUE(Prefs::setString(DisplayPrefs::kTextScaleKey, QStringLiteral("1.3")));
    QCoro::waitFor(DisplayPrefs::load());
    EXPECT_DOUBLE_EQ(DisplayPrefs::textScale().value(), 1.0);
}

TEST_F(ThemeTest, DisplaySizesSetStoreAndReset) {
    // Neither 1.2 nor 30 is allowed, so both calls leave the values alone and do not even create
    // the keys.
    QCoro::waitFor(DisplayPrefs::setText(1.2));
    QCoro::waitFor(DisplayPrefs::setIcon(30));
    EXPECT_DOUBLE_EQ(DisplayPrefs::textScale().value(), 1.0);
    EXPECT_DOUBLE_EQ(DisplayPrefs::iconSize().value(), 24);
    EXPECT_FALSE(Prefs::contains(DisplayPrefs::kTextScaleKey));
    EXPECT_FALSE(Prefs::contains(DisplayPrefs::kIconSizeKey));

    QCoro::waitFor(DisplayPrefs::setText(1.15));
    QCoro::waitFor(DisplayPrefs::setIcon(32));
    EXPECT_DOUBLE_EQ(DisplayPrefs::textScale().value(), 1.15);
    EXPECT_DOUBLE_EQ(DisplayPrefs::iconSize().value(), 32);

    // Clears only the values in memory, so that load has to bring them back from the file.
    DisplayPrefs::resetForTests();
    QCoro::waitFor(DisplayPrefs::load());
    EXPECT_DOUBLE_EQ(DisplayPrefs::textScale().value(), 1.15);
    EXPECT_DOUBLE_EQ(DisplayPrefs::iconSize().value(), 32);

    QCoro::waitFor(DisplayPrefs::reset());
    EXPECT_DOUBLE_EQ(DisplayPrefs::textScale().value(), 1.0);
    EXPECT_DOUBLE_EQ(DisplayPrefs::iconSize().value(), 24);
    // reset writes the defaults over the stored 1.15 and 32, so a later load cannot bring the old
    // sizes back.
    EXPECT_EQ(Prefs::getDouble(DisplayPrefs::kTextScaleKey), 1.0);
    EXPECT_EQ(Prefs::getDouble(DisplayPrefs::kIconSizeKey), 24.0);
}

// Uses no fixture, since the answers come from the environment and not from the preference file.
// The variable is looked up anew on each call, which is why the answers change within one process.
TEST(PlatformCapsTest, DesktopHasNoCameraAndNoPush) {
    // The test runner's variable is set for every test program.
    ASSERT_TRUE(qEnvironmentVariableIsSet(PlatformCaps::kTestRunnerVariable));
    EXPECT_TRUE(PlatformCaps::underTest());
    EXPECT_FALSE(PlatformCaps::isDesktop());
    EXPECT_FALSE(PlatformCaps::hasCamera());
    EXPECT_FALSE(PlatformCaps::hasPush());

    // The environment belongs to the whole process, so the value is kept and put back for the
    // tests that follow. The checks in between must stay non-fatal: an ASSERT would leave the test
    // before the variable is restored.
    const QByteArray saved = qgetenv(PlatformCaps::kTestRunnerVariable);
    qunsetenv(PlatformCaps::kTestRunnerVariable);
    EXPECT_FALSE(PlatformCaps::underTest());
    EXPECT_TRUE(PlatformCaps::isDesktop());
    EXPECT_FALSE(PlatformCaps::hasCamera());
    EXPECT_FALSE(PlatformCaps::hasPush());
    qputenv(PlatformCaps::kTestRunnerVariable, saved);
}

}  // namespace
}  // namespace norix
