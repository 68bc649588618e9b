// How the app core looks on screen: icons drawn from the icon font, the text
// scale reaching every text, the splash logo's plate in the dark theme, the
// rail's labels and the sign-in fields' icons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/splash_screen.h"
#include "app/screens/app_tabs.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/widgets/brand_logo.h"
#include "app/widgets/icons.h"
#include "app/widgets/language_toggle.h"
#include "app/widgets/scrollable_rail.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

// The rights of the test owner. The icon test adds up the tabs shown to this user and the
// cashier's tabs and expects 22, so a key added or removed here can change that number.
const std::vector<std::string> kOwnerKeys = {
    "sales.checkout", "sales.quote",    "sales.view",   "shifts.open",    "reports.drawer",
    "reports.sales",  "reports.profit", "reports.tax",  "inventory.view", "inventory.availability",
    "customers.view", "delivery.view",  "field.access", "staff.view",     "data.export",
    "users.manage",   "fiscal.manage"};

Json owner() {
    return Json{{"id", 1},
                {"name", "Owner"},
                {"tenant_id", 3},
                {"mode", "management"},
                {"permissions", kOwnerKeys}};
}

// The pixels of an image drawn more than half opaque.
int inkedPixels(const QImage& image) {
    // Pixels at alpha 128 or below, such as the faint rim of a smoothed edge, don't count. The
    // count is in raw image pixels, so the same drawing at a pixel ratio of 2 gives roughly four
    // times as many.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128) ++n;
    return n;
}

class IconTest : public testing::AppFixture {};

TEST_F(IconTest, EveryTabAndMenuIconIsAGlyphOfTheFont) {
    // The tab tables' own names, and the names the screens of the app core use.
    QStringList names;
    // The user goes in before the tabs are asked for, because visibleTabs() takes no argument and
    // has to find the owner in the session.
    Session::user().set(owner());
    for (const AppTab& t : visibleTabs()) names << t.icon;
    for (const AppTab& t : cashierTabs()) names << t.icon;
    // Stops the test if a tab table shrinks; otherwise the loop below would pass while checking
    // fewer names.
    ASSERT_EQ(names.size(), 22);
    names << QStringLiteral("cloud_off") << QStringLiteral("more_horiz") << QStringLiteral("person")
          << QStringLiteral("lock") << QStringLiteral("text_fields")
          << QStringLiteral("shopping_cart") << QStringLiteral("swap_horiz")
          << QStringLiteral("light_mode") << QStringLiteral("dark_mode")
          << QStringLiteral("brightness_auto") << QStringLiteral("chevron_right");
    const QColor red(0xFFD32F2Fu);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // A name without a code point ends the test here, before its picture is measured; the
        // trace tells which name it was.
        ASSERT_TRUE(iconCodepoint(name).has_value());
        const QImage drawn = iconPixmap(name, 24, red).toImage();
        ASSERT_EQ(drawn.size(), QSize(24, 24));
        // A glyph, not an empty square: some ink, far from all of it.
        const int ink = inkedPixels(drawn);
        // The bounds are loose so that thin and heavy icons both pass: more than 20 of the 576
        // pixels inked, and fewer than 576 * 9 / 10 = 518.
        EXPECT_GT(ink, 20);
        EXPECT_LT(ink, 24 * 24 * 9 / 10);
    }
    // The font's own list gives the code points.
    EXPECT_EQ(iconCodepoint(u"point_of_sale"), char32_t(0xF17E));
    // Two code points are pinned because the ink check alone would accept a wrong glyph drawn
    // under the right name.
    EXPECT_EQ(iconCodepoint(u"file_download"), char32_t(0xE2C4));
}

TEST_F(IconTest, AnIconIsDrawnInItsColourAndSharpAtTwiceTheDensity) {
    const QColor blue(0xFF0757D8u);
    // At a ratio of 2 the 24 unit icon has to carry 48 by 48 real pixels; a small picture
    // stretched afterwards would not be sharp.
    const QPixmap pm = iconPixmap(QStringLiteral("dashboard"), 24, blue, 2.0);
    EXPECT_EQ(pm.size(), QSize(48, 48));
    EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), 2.0);
    const QImage img = pm.toImage();
    bool sawBlue = false;
    // Looks for the first fully opaque pixel and compares that one. Pixels on a smoothed edge are
    // partly transparent, and their stored colour may be rounded, so they are passed over.
    for (int y = 0; y < img.height() && !sawBlue; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() == 255) {
                EXPECT_EQ(img.pixelColor(x, y).rgb(), blue.rgb());
                sawBlue = true;
                break;
            }
    // Without this, an icon with no opaque pixel at all would pass, since the colour comparison
    // would never have run.
    EXPECT_TRUE(sawBlue);
}

// Holds what the message handler below collects. Qt takes a plain function pointer as handler, so
// the lambda can't capture a local list and has to reach this one through a function.
QStringList& warnings() {
    static QStringList w;
    return w;
}

TEST_F(IconTest, AnUnknownNameDrawsNothingAndSaysSo) {
    // The list lives as long as the process, so leftovers of an earlier run are dropped before
    // counting.
    warnings().clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
            if (type == QtWarningMsg) warnings() << m;
        });
    const QIcon none = icon(QStringLiteral("no_such_icon_here"), 24, Qt::black);
    const QPixmap nonePixmap = iconPixmap(QStringLiteral("no_such_icon_here"), 24, Qt::black);
    // The earlier handler goes back before the checks, so the later lookup in iconCodepoint()
    // can't add to the count and other messages are shown again.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(iconCodepoint(u"no_such_icon_here").has_value());
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(nonePixmap.isNull());
    // icon() and iconPixmap() were both asked for the unknown name, yet the pair may give exactly
    // one warning between them.
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings().first().contains(QStringLiteral("no_such_icon_here")));
}

// The whole application in a window, as the program runs it.
class LookTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // An hour is far longer than a test runs, so the splash stays put. The tests count on it:
        // one reads it as the current screen, another expects it at the bottom of the stack with
        // the sign-in screen at index 1.
        SplashScreen::setWaitTime(1h);
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
    }
    void TearDown() override {
        // The window goes first and takes the app inside it along, while the splash settings and
        // the fixture's own state are still in place.
        window.reset();
        SplashScreen::resetHooks();
        AppFixture::TearDown();
    }
    // The window takes ownership of the app through setCentralWidget(), so callers must not delete
    // the result. The exposure check is an EXPECT because a fatal ASSERT can't be used in a
    // function that returns a value.
    NorixApp* startRoot() {
        auto* root = new NorixApp();
        window->setCentralWidget(root);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return root;
    }
    QWidget* open(const QString& route) {
        Navigator::current()->pushNamed(route);
        // Lets the pending events run once, so that the new screen has a chance to be laid out
        // before it is used.
        QTest::qWait(0);
        return Navigator::current()->currentScreen();
    }
    void setTextScale(double scale) {
        testing::awaitTask(DisplayPrefs::setText(scale));
        QTest::qWait(0);
    }

    std::unique_ptr<QMainWindow> window;
};

// The width and height of a widget's text in the widget's own font.
QSizeF textSize(QWidget* w, const QString& text) {
    const QFontMetricsF fm(w->font());
    return {fm.horizontalAdvance(text), fm.height()};
}

TEST_F(LookTest, TheUsersTextScaleGrowsEveryTextOnTheDrawnScreens) {
    Session::user().set(owner());
    startRoot();
    // A probe keeps a way to find its widget, not a pointer, so the lookup is repeated after each
    // change of scale and still works if a screen has rebuilt its widgets.
    struct Probe {
        const char* what;
        std::function<QWidget*()> find;
        QString text;
    };
    // The index is the place in the navigator's stack: 0 is the splash, 1 the sign-in screen, 2
    // the main screen, with More on top. It holds only while the screens are opened in the order
    // used below.
    const auto onLogin = [](const QString& key) {
        return [key] { return findByKey(key, Navigator::current()->screens().value(1)); };
    };
    const auto onShell = [](const QString& key) {
        return [key] { return findByKey(key, Navigator::current()->screens().value(2)); };
    };
    const auto onMore = [](const QString& key) {
        return [key] { return findByKey(key, Navigator::current()->currentScreen()); };
    };
    const QList<Probe> probes = {
        {"sign-in label", onLogin(QStringLiteral("login-field-label")),
         QStringLiteral("Username / Phone Number / Email")},
        {"LOGIN button", onLogin(LoginScreen::kLoginButtonKey), QStringLiteral("LOGIN")},
        {"tab label",
         onShell(ScrollableRail::kDestinationKeyPrefix + u'0' + ScrollableRail::kLabelSuffix),
         QStringLiteral("Dashboard")},
        {"page title", onShell(QStringLiteral("dashboard-title")), QStringLiteral("Dashboard")},
        {"More row", onMore(QStringLiteral("more-logout-title")), QStringLiteral("Logout")},
        {"More title", onMore(MoreScreen::kTitleKey), QStringLiteral("More")},
        {"language switch", onMore(LanguageToggle::kEnglishKey), QStringLiteral("EN")},
    };
    open(QStringLiteral("/login"));
    open(QStringLiteral("/main"));
    // The rail may appear some time after the screen itself, so the test waits for its More entry
    // before going on.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return findByKey(MainScreen::kRailMoreKey, Navigator::current()->currentScreen()); }));
    Navigator::current()->push(new MoreScreen(QList<AppTab>{}));
    QTest::qWait(0);

    // Sizes at scale 1.0, in the order of the probes; the two loops below pair them up by index.
    QList<QSizeF> normal;
    for (const Probe& p : probes) {
        QWidget* w = p.find();
        ASSERT_NE(w, nullptr) << p.what;
        normal << textSize(w, p.text);
    }
    saveScreenshot(window.get(), QStringLiteral("look-more-1.0"));

    setTextScale(1.3);
    for (int i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(probes[i].what);
        QWidget* w = probes[i].find();
        ASSERT_NE(w, nullptr);
        const QSizeF large = textSize(w, probes[i].text);
        // Fonts come in whole pixels: within a few per cent of the factor.
        EXPECT_NEAR(large.width() / normal[i].width(), 1.3, 0.08);
        // Height gets a wider margin than width, as rounding weighs more on a small number: a 15
        // pixel line that should grow to 19.5 gives 1.27 at 19 and 1.33 at 20, both accepted.
        EXPECT_NEAR(large.height() / normal[i].height(), 1.3, 0.1);
    }
    saveScreenshot(window.get(), QStringLiteral("look-more-1.3"));

    // Back to normal, every text is back at its size.
    setTextScale(1.0);
    for (int i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(probes[i].what);
        EXPECT_NEAR(textSize(probes[i].find(), probes[i].text).width(), normal[i].width(), 0.5);
    }
}

TEST_F(LookTest, TheTextScaleIsThePlatformsFactorTimesTheUsers) {
    // The two factors multiply: 1.2 * 1.15 = 1.38, so an 18 point size must appear in the style
    // sheet as 24.84pt.
    AppTheme::setPlatformTextFactor(1.2);
    testing::awaitTask(DisplayPrefs::setText(1.15));
    const ThemeData theme = norixTheme(Brightness::light);
    EXPECT_NEAR(theme.font.pointSizeF(), AppTheme::kBodyPoints * 1.2 * 1.15, 1e-9);
    EXPECT_TRUE(theme.styleSheet.contains(QString::number(18.0 * 1.2 * 1.15, 'f', 2) + "pt"));
    // A platform without a usable factor counts as 1.
    AppTheme::setPlatformTextFactor(0);
    // With the platform's 0 taken as 1, the user's 1.15 is left alone; a plain product would give
    // a scale of 0.
    EXPECT_DOUBLE_EQ(AppTheme::textScale(), 1.15);
}

TEST_F(LookTest, TheUsersIconSizeReachesTheRailAndTheMoreRows) {
    Session::user().set(owner());
    startRoot();
    testing::awaitTask(DisplayPrefs::setIcon(32));
    QWidget* shell = open(QStringLiteral("/main"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return findByKey(MainScreen::kRailMoreKey, shell); }));
    auto* rail = requireByKey<ScrollableRail>(ScrollableRail::kRailKey, shell);
    // Takes the first label found inside the rail entry to be its icon. The entry has a text label
    // too, so a label placed ahead of the icon would make this check look at the wrong one.
    auto* icon = rail->destinationButton(0)->findChild<QLabel*>();
    ASSERT_NE(icon, nullptr);
    // The size is compared in logical units: on a screen with ratio 2 the pixmap holds 64 by 64
    // pixels and still counts as 32 by 32.
    EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));

    Navigator::current()->push(new MoreScreen(QList<AppTab>{}));
    QTest::qWait(0);
    auto* rowIcon = requireByKey<QLabel>(QStringLiteral("more-logout-icon"),
                                         Navigator::current()->currentScreen());
    EXPECT_EQ(rowIcon->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
    // An empty pixmap of the right size would pass the check above, so some ink is asked for as
    // well.
    EXPECT_GT(inkedPixels(rowIcon->pixmap().toImage()), 20);
}

TEST_F(LookTest, TheSplashLogoSitsOnAWhitePlateInTheDarkTheme) {
    AppTheme::pref().set(AppTheme::kDark);
    startRoot();
    auto* splash = qobject_cast<SplashScreen*>(Navigator::current()->currentScreen());
    ASSERT_NE(splash, nullptr);
    auto* logo = requireByKey<BrandLogo>(QStringLiteral("splash-logo"), splash);
    EXPECT_EQ(logo->logoHeight(), SplashScreen::kLogoHeight);
    QTest::qWait(0);
    // The grab is in device pixels while widget positions are logical, hence the factor on each
    // point below: at ratio 2, the point (100, 50) is read at (200, 100).
    const QImage shot = splash->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QRect r(logo->mapTo(splash, QPoint()), logo->size());
    const QColor page = AppTheme::bg(true);
    // Around the image, inside the plate: the margin left and right of it and
    // the band above it are white, not the page's navy.
    const QPoint around[] = {QPoint(r.left() + 6, r.center().y()),
                             QPoint(r.right() - 6, r.center().y()),
                             QPoint(r.center().x(), r.top() + 4)};
    for (const QPoint& p : around) {
        const QColor c = shot.pixelColor(QPointF(p * dpr).toPoint());
        EXPECT_NE(c.rgb(), page.rgb()) << p.x() << "," << p.y();
        EXPECT_EQ(c.rgb(), QColor(Qt::white).rgb()) << p.x() << "," << p.y();
    }
    // Just outside the plate the page shows again.
    const QColor outside =
        shot.pixelColor(QPointF(QPoint(r.left() - 4, r.center().y()) * dpr).toPoint());
    // Four pixels left of the logo widget the page colour must be back, which shows that the white
    // belongs to the plate and doesn't run across the page.
    EXPECT_EQ(outside.rgb(), page.rgb());
    saveScreenshot(window.get(), QStringLiteral("look-splash-dark"));
}

TEST_F(LookTest, RailLabelsShowWhole) {
    Session::user().set(owner());
    startRoot();
    for (const double scale : {1.0, 1.3}) {
        SCOPED_TRACE(scale);
        setTextScale(scale);
        QWidget* shell = open(QStringLiteral("/main"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return findByKey(MainScreen::kRailMoreKey, shell); }));
        auto* rail = requireByKey<ScrollableRail>(ScrollableRail::kRailKey, shell);
        // Counts two known labels, one of a single word and one of two, so that an empty rail or
        // missing entries can't pass unnoticed.
        int checked = 0;
        // Ends at the first index for which the rail returns a null entry.
        for (int i = 0; RailEntry* entry = rail->destinationButton(i); ++i) {
            QLabel* label = entry->label();
            SCOPED_TRACE(label->text().toStdString());
            const QRect room = label->contentsRect();
            const QFontMetrics fm(label->font());
            // No word is wider than the label, and the wrapped text fits.
            const QString shown = label->text().replace(u'\n', u' ');
            for (const QString& word : shown.split(u' '))
                EXPECT_LE(fm.horizontalAdvance(word), room.width());
            const QRect needed =
                fm.boundingRect(room, Qt::TextWordWrap | Qt::AlignHCenter, label->text());
            EXPECT_LE(needed.height(), room.height());
            // At most two lines, with two pixels to spare: for a line height of 16 the limit is
            // 34, which a third line would exceed.
            EXPECT_LE(needed.height(), 2 * fm.height() + 2);
            if (shown == QStringLiteral("Dashboard") || shown == QStringLiteral("TRA receipts"))
                ++checked;
        }
        EXPECT_EQ(checked, 2);
        // The scroll bar takes room of its own beside the entries.
        if (rail->scrollArea()->verticalScrollBar()->isVisible()) {
            // The viewport is what remains once the bar has taken its share; if it were narrower
            // than an entry, the entry's edge would be cut off.
            EXPECT_GE(rail->scrollArea()->viewport()->width(), rail->destinationButton(0)->width());
        }
        saveScreenshot(window.get(), QStringLiteral("look-rail-%1").arg(scale));
        // Each pass opens a main screen of its own, so this one is closed before the next scale is
        // set.
        Navigator::current()->pop();
        QTest::qWait(0);
    }
}

// The lines a label's text is broken into at its present font and width.
QStringList shownLines(QLabel* label) {
    // A label shows a line break of its text as a line separator.
    QString text = label->text();
    // One character replaces one character, so the positions the layout reports also fit this
    // string when the lines are cut out of it.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    // createLine() gives an invalid line once the text is used up. The width has to be set before
    // the line's start and length are read, since it decides where the line breaks. Trimming drops
    // the space or separator at the break, so "TRA receipts" broken in two gives "TRA" and
    // "receipts".
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Choosing a tab makes its label bolder; its words stay on the lines they
// were on, in both languages and at the largest text size.
TEST_F(LookTest, ARailLabelKeepsItsLinesWhenItsTabIsChosen) {
    Session::user().set(owner());
    startRoot();
    for (const char* language : {"en", "sw"}) {
        for (const double scale : {1.0, 1.3}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(scale));
            testing::awaitTask(Lang::set(QString::fromLatin1(language), false));
            setTextScale(scale);
            QWidget* shell = open(QStringLiteral("/main"));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return findByKey(MainScreen::kRailMoreKey, shell); }));
            auto* rail = requireByKey<ScrollableRail>(ScrollableRail::kRailKey, shell);
            // Starts at 1 because entry 0 is the one chosen between checks; the others are
            // measured unchosen first and then chosen.
            for (int i = 1; RailEntry* entry = rail->destinationButton(i); ++i) {
                QLabel* label = entry->label();
                SCOPED_TRACE(label->text().toStdString());
                const QStringList before = shownLines(label);
                const int height = entry->height();
                rail->setSelectedIndex(i);
                QTest::qWait(0);
                EXPECT_EQ(shownLines(label), before);
                EXPECT_EQ(entry->height(), height);
                // Moves the choice back to entry 0, so the next entry is again measured unchosen.
                rail->setSelectedIndex(0);
            }
            Navigator::current()->pop();
            QTest::qWait(0);
        }
    }
    // Other tests here compare English texts such as "Dashboard", so the language doesn't stay on
    // the last one tried.
    testing::awaitTask(Lang::set(QStringLiteral("en"), false));
}

TEST_F(LookTest, TheSignInFieldIconsSitCentredOnTheirLine) {
    startRoot();
    for (const double size : {24.0, 32.0}) {
        SCOPED_TRACE(size);
        testing::awaitTask(DisplayPrefs::setIcon(size));
        QWidget* login = open(QStringLiteral("/login"));
        for (const QString& key : {LoginScreen::kLoginFieldKey, LoginScreen::kPasswordFieldKey}) {
            SCOPED_TRACE(key.toStdString());
            auto* field = requireByKey<QLineEdit>(key, login);
            auto* fieldIcon = requireByKey<QLabel>(key + QStringLiteral("-icon"), login);
            EXPECT_EQ(fieldIcon->size(), QSize(int(size), int(size)));
            EXPECT_FALSE(fieldIcon->pixmap().isNull());
            // Both centres are turned into the sign-in screen's coordinates, as positions within
            // two different widgets can't be compared directly.
            const QPoint iconCentre = fieldIcon->mapTo(login, fieldIcon->rect().center());
            const QPoint fieldCentre = field->mapTo(login, field->rect().center());
            // One pixel of slack for whole-number rounding: a 24 pixel icon in a 45 pixel field
            // would start at 10.5, and put at 10 its centre is 21 against the field's 22.
            EXPECT_LE(std::abs(iconCentre.y() - fieldCentre.y()), 1);
            // The typed text starts after the icon.
            EXPECT_GE(field->textMargins().left(), int(size));
        }
        Navigator::current()->pop();
        QTest::qWait(0);
    }
}

}  // namespace
}  // namespace norix
