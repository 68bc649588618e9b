// The preference controls as a user meets them: the sizes screen, the theme
// menu, the language switch and the mode button, each driven by element key
// and checked against the service that owns the setting and its stored value.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "app/main/norix_app.h"
#include "app/screens/display_settings_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/services/session.h"
#include "app/widgets/language_toggle.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/mode_switch_fab.h"
#include "app/widgets/navigator.h"
#include "app/widgets/segmented_row.h"
#include "app/widgets/theme_menu.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Base for the control tests: a window whose central widget is a navigator that is also registered
// as the current one. Tests push a page with open(), press controls by key and read the result
// from the services.
class ControlsTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so what it provides is there for as
        // long as the widgets are.
        AppFixture::SetUp();
        window = std::make_unique<QMainWindow>();
        window->resize(800, 600);
        navigator = new Navigator();
        navigator->setRoutes(NorixApp::routeTable());
        window->setCentralWidget(navigator);
        Navigator::setCurrent(navigator);
    }
    void TearDown() override {
        // The window owns the navigator, so both go here. The registered pointer would dangle
        // afterwards and is cleared before the base fixture is torn down.
        window.reset();
        Navigator::setCurrent(nullptr);
        AppFixture::TearDown();
    }
    template <class T>
    T* open(T* screen) {
        // The page is pushed before the window is shown, so it is in place by the first paint.
        navigator->push(screen);
        window->show();
        // A non-fatal check, because the fatal kind can only be used in functions that return
        // void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Handing back the same typed pointer lets a caller create, open and keep a screen in one
        // line.
        return screen;
    }
    void click(QWidget* root, const QString& key) {
        // Any button type is accepted, so this works for segments and tool buttons as well as push
        // buttons.
        QTest::mouseClick(requireByKey<QAbstractButton>(key, root), Qt::LeftButton);
    }
    bool checked(QWidget* root, const QString& key) {
        return requireByKey<QAbstractButton>(key, root)->isChecked();
    }
    // Null both when the window has no bar host and when the host shows nothing, so tests can poll
    // it without a check of their own.
    MessageBar* shownBar() {
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }

    std::unique_ptr<QMainWindow> window;
    // Not owned here: setCentralWidget() gives it to the window.
    Navigator* navigator = nullptr;
};

// ---- text and icon size ----

using DisplaySettingsTest = ControlsTest;

// The alias only gives the suite a name of its own; the fixture is ControlsTest.
TEST_F(DisplaySettingsTest, ShowsTheStoredSizesAndStoresTheChosenOnes) {
    // Written to the store before load(), which is what carries stored values into the live ones
    // the screen shows.
    ASSERT_TRUE(Prefs::setDouble(DisplayPrefs::kTextScaleKey, 1.15));
    ASSERT_TRUE(Prefs::setDouble(DisplayPrefs::kIconSizeKey, 32));
    awaitTask(DisplayPrefs::load());
    auto* screen = open(new DisplaySettingsScreen());

    // The keys carry the value in its shortest form: the usual scale is "text-scale-1", not "1.0".
    const QStringList textKeys = {QStringLiteral("text-scale-0.9"), QStringLiteral("text-scale-1"),
                                  QStringLiteral("text-scale-1.15"),
                                  QStringLiteral("text-scale-1.3")};
    // True when each key's state matches: the wanted one checked, the rest not. With 1.15 wanted,
    // a second checked segment fails it just as an unchecked 1.15 does. The wanted key must be in
    // the list, or a row with nothing checked would pass.
    const auto onlyChecked = [&](const QStringList& keys, const QString& wanted) {
        for (const QString& k : keys)
            if (checked(screen, k) != (k == wanted)) return false;
        return true;
    };
    EXPECT_TRUE(onlyChecked(textKeys, QStringLiteral("text-scale-1.15")));
    EXPECT_TRUE(checked(screen, QStringLiteral("icon-size-32")));

    click(screen, QStringLiteral("text-scale-1.3"));
    EXPECT_DOUBLE_EQ(DisplayPrefs::textScale().value(), 1.3);
    // The fallback of 0 turns a missing entry into a failed comparison, so this also proves that
    // the value was stored.
    EXPECT_DOUBLE_EQ(Prefs::getDouble(DisplayPrefs::kTextScaleKey).value_or(0), 1.3);
    EXPECT_TRUE(onlyChecked(textKeys, QStringLiteral("text-scale-1.3")));
    // Pressing the selected segment again keeps exactly one selected.
    click(screen, QStringLiteral("text-scale-1.3"));
    EXPECT_TRUE(onlyChecked(textKeys, QStringLiteral("text-scale-1.3")));

    click(screen, QStringLiteral("icon-size-28"));
    EXPECT_DOUBLE_EQ(DisplayPrefs::iconSize().value(), 28);
    EXPECT_DOUBLE_EQ(Prefs::getDouble(DisplayPrefs::kIconSizeKey).value_or(0), 28);
    EXPECT_FALSE(checked(screen, QStringLiteral("icon-size-32")));

    // The preview follows at once.
    auto* icon = requireByKey<QLabel>(QStringLiteral("display-preview-icon"), screen);
    // The icon's width equals the size just chosen, with no wait between the press and the check.
    EXPECT_EQ(icon->width(), 28);
}

// The shared row as any settings screen uses it: what it shows chosen is the
// value it is told, drawn so a person sees it, whatever was pressed.
TEST(SegmentedRowTest, ShowsTheToldValueChosenAndAPressOnlyAsks) {
    // The style sheet belongs to the whole application, so the old one is kept and put back at the
    // end of the test.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(norixTheme(false).styleSheet);
    // Each segment is given as its label, its element key and the value it stands for.
    SegmentedRow row({{QStringLiteral("58 mm"), QStringLiteral("paper-58"), 58},
                      {QStringLiteral("80 mm"), QStringLiteral("paper-80"), 80}});
    std::vector<double> asked;
    // Only records the request and does not call showChosen(), so the row is never told of a new
    // value by a press.
    row.onChoose = [&](double v) { asked.push_back(v); };
    row.resize(240, 48);
    row.showChosen(80);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    auto* narrow = requireByKey<QAbstractButton>(QStringLiteral("paper-58"), &row);
    auto* wide = requireByKey<QAbstractButton>(QStringLiteral("paper-80"), &row);
    EXPECT_FALSE(narrow->isChecked());
    EXPECT_TRUE(wide->isChecked());
    // The chosen segment is filled with the primary colour, the other is not.
    const auto fill = [](QAbstractButton* b) {
        // Reads one pixel six in from the left edge at half height, to get the fill and not the
        // label in the middle. rgb() leaves out transparency, so only the colour is compared.
        return b->grab().toImage().pixelColor(6, b->height() / 2).rgb();
    };
    EXPECT_EQ(fill(wide), AppTheme::primary().rgb());
    EXPECT_NE(fill(narrow), AppTheme::primary().rgb());

    // A press asks; until the value changes, the row shows what it was told.
    QTest::mouseClick(narrow, Qt::LeftButton);
    // Comparing the whole list shows that one press asks exactly once, with the value of the
    // pressed segment.
    EXPECT_EQ(asked, std::vector<double>{58});
    EXPECT_FALSE(narrow->isChecked());
    EXPECT_TRUE(wide->isChecked());
    // Pressing the chosen one keeps it chosen.
    QTest::mouseClick(wide, Qt::LeftButton);
    EXPECT_TRUE(wide->isChecked());
    // Now the row is told 58, and only this moves the selection.
    row.showChosen(58);
    EXPECT_TRUE(narrow->isChecked());
    EXPECT_FALSE(wide->isChecked());
    // A value no segment has shows none chosen.
    row.showChosen(72);
    // An optional keeps "none chosen" apart from every number a segment could have.
    EXPECT_EQ(row.chosen(), std::nullopt);
    // Tests that run later in this process would otherwise be drawn with this sheet.
    qApp->setStyleSheet(sheet);
}

TEST_F(DisplaySettingsTest, BackToTheUsualSizeSelectsAAndNormalAndStoresThem) {
    // Both settings are moved off their usual values first, so the reset has to change each of
    // them.
    awaitTask(DisplayPrefs::setText(0.9));
    awaitTask(DisplayPrefs::setIcon(32));
    auto* screen = open(new DisplaySettingsScreen());
    click(screen, QStringLiteral("display-reset"));

    EXPECT_TRUE(checked(screen, QStringLiteral("text-scale-1")));
    EXPECT_FALSE(checked(screen, QStringLiteral("text-scale-0.9")));
    EXPECT_TRUE(checked(screen, QStringLiteral("icon-size-24")));
    // The usual values are stored as values, not expressed by removing the entries: a removed
    // entry would read as 0 here.
    EXPECT_DOUBLE_EQ(Prefs::getDouble(DisplayPrefs::kTextScaleKey).value_or(0), 1.0);
    EXPECT_DOUBLE_EQ(Prefs::getDouble(DisplayPrefs::kIconSizeKey).value_or(0), 24);
}

TEST_F(DisplaySettingsTest, RebuildsInTheLanguageAndGoesBackWhenThereIsAPageBelow) {
    // A page below the screen makes the depth 2, which is what gives the back button somewhere to
    // go.
    navigator->push(new QWidget());
    auto* screen = open(new DisplaySettingsScreen());
    awaitTask(Lang::set(QStringLiteral("sw"), false));
    screen->buildView();
    // Lets pending events run, deferred deletions among them, so that the lookups below find
    // widgets of the new view.
    QTest::qWait(10);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("display-title"), screen)->text(),
              QStringLiteral("Ukubwa wa maandishi na ikoni"));
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("icon-size-32"), screen)->text(),
              QStringLiteral("Kubwa sana"));
    // The text-size labels stay as they are.
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("text-scale-1.3"), screen)->text(),
              QStringLiteral("A++"));

    auto* back = requireByKey<QAbstractButton>(QStringLiteral("display-back"), screen);
    // Asserted first, because a click on a hidden button would prove nothing.
    ASSERT_TRUE(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(navigator->depth(), 1);
}

// ---- theme menu ----

using ThemeMenuTest = ControlsTest;

TEST_F(ThemeMenuTest, ChoosingAnEntrySetsAndStoresTheThemeAndTheIconFollows) {
    // A bare page serves as the parent, so the button lies inside the shown window and can be
    // clicked.
    auto* host = open(new QWidget());
    auto* menuButton = new ThemeMenu(host);
    menuButton->show();
    EXPECT_EQ(menuButton->property("iconName").toString(), QStringLiteral("brightness_auto"));
    EXPECT_EQ(menuButton->toolTip(), QStringLiteral("Theme"));

    QTest::mouseClick(menuButton, Qt::LeftButton);
    QMenu* menu = menuButton->menu();
    ASSERT_NE(menu, nullptr);
    // The menu may open after the click has returned, so its visibility is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Light"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("Dark"));
    EXPECT_EQ(entries[2]->text(), QStringLiteral("Auto"));
    // With nothing chosen yet, the menu opens with "Auto" as the active entry.
    EXPECT_EQ(menu->activeAction(), entries[2]);

    // Menu entries are not widgets and cannot be clicked directly; the click goes to the menu at
    // the centre of the entry's rectangle.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entries[1]).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return AppTheme::pref().value() == AppTheme::kDark; }));
    EXPECT_EQ(Prefs::getString(AppTheme::kPrefKey).value_or(QString()), AppTheme::kDark);
    EXPECT_EQ(menuButton->property("iconName").toString(), QStringLiteral("dark_mode"));

    // The next opening starts on the entry now in use.
    QTest::mouseClick(menuButton, Qt::LeftButton);
    // The menu is asked for again and checked for null, as the pointer from the first opening need
    // not be valid for the second.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return menuButton->menu() && menuButton->menu()->isVisible(); }));
    // The entry's data holds the preference value, which does not depend on the language of its
    // label.
    EXPECT_EQ(menuButton->menu()->activeAction()->data().toString(), AppTheme::kDark);
}

TEST_F(ThemeMenuTest, TheIconNamesEachPreferenceAndAnythingElseIsAutomatic) {
    ThemeMenu menuButton;
    // "sepia" stands for a value the app does not know: it must fall back to the automatic icon
    // and not keep the one before.
    const std::pair<QString, QString> table[] = {
        {QStringLiteral("light"), QStringLiteral("light_mode")},
        {QStringLiteral("dark"), QStringLiteral("dark_mode")},
        {QStringLiteral("auto"), QStringLiteral("brightness_auto")},
        {QStringLiteral("sepia"), QStringLiteral("brightness_auto")},
    };
    for (const auto& [pref, icon] : table) {
        // The icon is checked straight after the set, so the button has to follow the preference
        // without the event loop and without being shown.
        AppTheme::pref().set(pref);
        EXPECT_EQ(menuButton.property("iconName").toString(), icon) << pref.toStdString();
    }
}

// ---- language switch ----

using LanguageToggleTest = ControlsTest;

TEST_F(LanguageToggleTest, TheOtherLanguageSwitchesAndIsStoredTheCurrentOneDoesNothing) {
    int told = 0;
    // Counts the calls and finishes without suspending. It refers to a local variable, so it must
    // be removed before the test returns.
    Lang::onLocaleChanged = [&](QString) -> QCoro::Task<> {
        ++told;
        co_return;
    };
    auto* host = open(new QWidget());
    auto* toggle = new LanguageToggle(host);
    toggle->show();
    auto* en = requireByKey<QPushButton>(LanguageToggle::kEnglishKey, toggle);
    auto* sw = requireByKey<QPushButton>(LanguageToggle::kSwahiliKey, toggle);
    // English is current at the start, marked both by the property and by the bold font.
    EXPECT_TRUE(en->property("current").toBool());
    EXPECT_TRUE(en->font().bold());
    EXPECT_FALSE(sw->font().bold());

    QTest::mouseClick(en, Qt::LeftButton);
    EXPECT_EQ(told, 0);
    // The entry must be absent, not merely "en": pressing the current language stores nothing at
    // all.
    EXPECT_FALSE(Prefs::contains(QStringLiteral("language")));

    QTest::mouseClick(sw, Qt::LeftButton);
    // The switch is waited for by its live value; the stored value and the call count must be in
    // place by then too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Lang::current().value() == QStringLiteral("sw"); }));
    EXPECT_EQ(Prefs::getString(QStringLiteral("language")).value_or(QString()),
              QStringLiteral("sw"));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(sw->property("current").toBool());
    EXPECT_TRUE(sw->font().bold());
    EXPECT_FALSE(en->font().bold());
    EXPECT_EQ(en->text(), QStringLiteral("EN"));
    // The hook is static and would otherwise keep a reference to a counter that no longer exists.
    Lang::onLocaleChanged = nullptr;
}

// ---- mode switch ----

class ModeSwitchTest : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // The address and the token are set before a test places its button, so a press can send
        // its request at once.
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        // Starts with both modes allowed and management in use, so the button offers the cashier
        // mode.
        signInWith(Json::array({"management", "cashier"}), "management");
    }
    void signInWith(Json modes, const char* mode) {
        // Replaces the whole user record directly, without a request. A button already on screen
        // is expected to react to this, which is how tests change the modes under it.
        Session::user().set(Json{{"id", 5},
                                 {"name", "Amina"},
                                 {"permissions", Json::array({"sales.checkout"})},
                                 {"modes", std::move(modes)},
                                 {"mode", mode}});
    }
    // The button inside a page of the navigator, in a window `width` wide.
    ModeSwitchFab* place(int width = 800) {
        // Sized before the button is made, so the button takes its first form from the wanted
        // width.
        window->resize(width, 600);
        page = open(new QWidget());
        auto* fab = new ModeSwitchFab(page);
        fab->move(20, 20);
        fab->show();
        return fab;
    }

    // As a member it is destroyed only after TearDown has closed the window, so the server
    // outlives the widgets that call it.
    TestBackend backend;
    // Turns null when the page is deleted, which tells a replaced page from one merely covered.
    QPointer<QWidget> page;
};

TEST_F(ModeSwitchTest, ShowsOnlyForTwoModesAndNamesTheOtherOne) {
    ModeSwitchFab* fab = place();
    EXPECT_TRUE(fab->isVisible());
    // The target is the mode not in use: with management current it is cashier, and the two swap
    // after the next sign-in.
    EXPECT_EQ(fab->property("targetMode").toString(), QStringLiteral("cashier"));
    EXPECT_EQ(fab->toolTip(), QStringLiteral("Switch to Cashier Mode"));
    EXPECT_EQ(fab->text(), QStringLiteral("Cashier Mode"));

    signInWith(Json::array({"management", "cashier"}), "cashier");
    EXPECT_EQ(fab->toolTip(), QStringLiteral("Switch to Management Mode"));
    EXPECT_EQ(fab->text(), QStringLiteral("Management Mode"));

    signInWith(Json::array({"cashier"}), "cashier");
    // With a single mode there is nothing to switch to, so the button hides itself.
    EXPECT_FALSE(fab->isVisible());
    // The order of the list is reversed here and must make no difference.
    signInWith(Json::array({"cashier", "management"}), "management");
    EXPECT_TRUE(fab->isVisible());
}

TEST_F(ModeSwitchTest, IsExtendedFrom600PixelsAndRoundBelow) {
    ModeSwitchFab* fab = place(599);
    // Makes sure the window really took the width, since the result depends on a single pixel.
    ASSERT_EQ(window->width(), 599);
    EXPECT_FALSE(fab->property("extended").toBool());
    EXPECT_TRUE(fab->text().isEmpty());
    // The round form has no text, so the tooltip is what still names the target.
    EXPECT_EQ(fab->toolTip(), QStringLiteral("Switch to Cashier Mode"));

    window->resize(600, 600);
    // The resize may be delivered later, so the test waits for it. At exactly 600 the button is
    // extended: the limit belongs to the wide form.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 600; }));
    EXPECT_TRUE(fab->property("extended").toBool());
    EXPECT_EQ(fab->text(), QStringLiteral("Cashier Mode"));
}

TEST_F(ModeSwitchTest, ASwitchOpensANewShellInPlaceOfTheWholeStack) {
    // Answers with the mode that was asked for, so the session can only become "cashier" if the
    // request named it.
    backend.handle("PUT", "/auth/mode", [](const RecordedRequest& r) {
        return Answer::json(200, {{"mode", r.json()["mode"]}});
    });
    // A second page under the button's own shows whether the whole stack is replaced or just its
    // top.
    QPointer<QWidget> below = new QWidget();
    navigator->push(below);
    ModeSwitchFab* fab = place();
    ASSERT_EQ(navigator->depth(), 2);
    QTest::mouseClick(fab, Qt::LeftButton);

    // Both pages must be deleted; the depth of 1 that follows is then the new shell alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull() && below.isNull(); }));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_NE(dynamic_cast<MainScreen*>(navigator->currentScreen()), nullptr);
    EXPECT_EQ(Session::mode(), QStringLiteral("cashier"));
    const auto sent = backend.requestsTo("PUT", "/auth/mode");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), (Json{{"mode", "cashier"}}));
}

struct ModeFailure {
    const char* what;
    Answer answer;
    QString shown;
    friend void PrintTo(const ModeFailure& c, std::ostream* os) { *os << c.what; }
};

class ModeSwitchRefused : public ModeSwitchTest,
                          public ::testing::WithParamInterface<ModeFailure> {};

TEST_P(ModeSwitchRefused, ShowsWhyInANormalBarAndChangesNothing) {
    // The same answer is given however often the route is called.
    backend.answer("PUT", "/auth/mode", GetParam().answer);
    ModeSwitchFab* fab = place();
    QTest::mouseClick(fab, Qt::LeftButton);

    // Allows ten seconds where the default is five, as one of the cases has its connection
    // dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownBar() != nullptr; }, 10000));
    EXPECT_EQ(shownBar()->text(), GetParam().shown);
    // A refusal is shown as an ordinary message, not in the error style.
    EXPECT_FALSE(shownBar()->isError());
    EXPECT_FALSE(page.isNull());
    // The same page is still on top and the session keeps its mode, so a failed switch leaves
    // nothing half done.
    EXPECT_EQ(navigator->currentScreen(), page.data());
    EXPECT_EQ(Session::mode(), QStringLiteral("management"));
}

// The 403 and the 500 give the same fixed text, so the server's own message is not shown for
// either. Only a dropped connection has a different one.
INSTANTIATE_TEST_SUITE_P(
    Failures, ModeSwitchRefused,
    ::testing::Values(ModeFailure{"role_refused", Answer::json(403, {{"message", "Forbidden"}}),
                                  QStringLiteral("Your role cannot use that mode.")},
                      ModeFailure{"server_error", Answer::json(500, {{"message", "Server Error"}}),
                                  QStringLiteral("Your role cannot use that mode.")},
                      ModeFailure{"no_connection", Answer::dropped(),
                                  QStringLiteral("No connection")}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

}  // namespace
}  // namespace norix
