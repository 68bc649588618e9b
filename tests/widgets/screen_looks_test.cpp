// What the screens look like in the shop's own theme, light and dark: text
// and icons read on what they are drawn on, combo boxes and lists stay inside
// their own bounds, and a longer Swahili label is not cut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/more_screen.h"
#include "app/screens/notifications_screen.h"
#include "app/screens/products/product_dialog.h"
#include "app/screens/products/products_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/screens/shift/shift_views.h"
#include "app/screens/stock/reorder_screen.h"
#include "app/screens/stock/stock_cards.h"
#include "app/screens/stock/stock_parts.h"
#include "app/screens/suppliers/payables_screen.h"
#include "app/screens/suppliers/supplier_detail_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/session.h"
#include "app/widgets/navigator.h"
#include "app/widgets/notification_bell.h"
#include "app/widgets/rebuildable.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Renders real screens and bare widgets in an offscreen grab and measures the result pixel by
// pixel. The usual path is to apply a look to the whole application, sign in, queue back-end
// answers, push a screen on a navigator, wait until its state has loaded, then grab it and compare
// pixels with the theme's own colours. Contrast ratios serve both ways: a lower bound shows that
// ink is readable, an upper bound close to 1 shows that two surfaces match. Palette, font, style
// sheet and current navigator are shared by the whole process, so the fixture puts them back after
// a test.
const char* const kDemoPassword = "looks-demo-pass";

// The highest contrast any pixel of the area has with the background: the
// contrast of the drawn text or icon, whatever its edges' smoothing.
double inkContrast(const QImage& image, const QRect& area, const QColor& background,
                   const std::function<bool(const QColor&)>& counts = {}) {
    // 1.0 is the ratio of a colour with itself, so an area that is blank, lies outside the image
    // or has no pixel passing the filter returns 1.0 and fails a readability bound.
    double best = 1.0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels that are not practically opaque are skipped, since their stored colour is not
            // what is seen over the background. An empty filter lets all the others count.
            if (c.alpha() < 250 || (counts && !counts(c))) continue;
            // The maximum is taken because smoothed edges blend towards the background and would
            // pull an average down, while the core of a stroke has the full text colour.
            best = std::max(best, contrastRatio(c, background));
        }
    }
    return best;
}

// An icon's opaque pixels against the colour it is drawn on.
double iconContrast(const QPixmap& pixmap, const QColor& background) {
    // A fixed ARGB format keeps the alpha channel, which the loop needs to tell the drawn glyph
    // from its transparent surround.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 250) best = std::max(best, contrastRatio(c, background));
        }
    // An empty or fully transparent pixmap leaves 1.0 here, so a missing icon fails the caller's
    // bound as an unreadable one does.
    return best;
}

// Holds the window under test and the application-wide look from before the test. A test calls
// useTheme before it builds widgets, so that they take their colours from the look being tested,
// and then showNavigator for a whole screen or showAlone for a single widget.
class ScreenLooksTest : public testing::ApiFixture {
  protected:
    // The old look is read before a test can call useTheme, which overwrites all three values on
    // the application object.
    void SetUp() override {
        ApiFixture::SetUp();
        oldPalette_ = qApp->palette();
        oldFont_ = qApp->font();
        oldStyleSheet_ = qApp->styleSheet();
    }
    // The order matters: the current navigator is cleared before the window that owns it is
    // destroyed, deferred deletes run next, and detached tasks get up to four seconds to finish.
    // The old look comes back once the widgets are gone, and the base fixture is torn down last.
    void TearDown() override {
        Navigator::setCurrent(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::drainDetachedTasks(std::chrono::milliseconds(4000));
        qApp->setStyleSheet(oldStyleSheet_);
        qApp->setFont(oldFont_);
        qApp->setPalette(oldPalette_);
        ApiFixture::TearDown();
    }
    // The shop's look for one brightness, as the root view applies it.
    void useTheme(bool dark, std::optional<QString> brand = std::nullopt) {
        // The brand is adopted before the theme data is built, so the palette and style sheet can
        // be derived from it. Leaving the argument out passes no brand, which also replaces one
        // set by an earlier look in the same test.
        AppTheme::adoptBrand(brand);
        awaitTask(AppTheme::set(dark ? AppTheme::kDark : AppTheme::kLight, false));
        const ThemeData theme = norixTheme(dark);
        qApp->setPalette(theme.palette);
        qApp->setFont(theme.font);
        qApp->setStyleSheet(theme.styleSheet);
    }
    // Signs in without the login request: it stores a token and then a session record whose
    // permissions are the given keys. An empty list gives a signed-in user with no permissions.
    void signInWith(const std::vector<std::string>& keys) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-looks")));
        awaitTask(Session::save(
            Json{{"id", 7}, {"name", "Amina"}, {"tenant_id", 3}, {"permissions", keys}}));
    }
    // A window with a navigator the size of the main window.
    Navigator* showNavigator(QSize size = {1280, 720}) {
        // Assigning a new window destroys the one before it, together with its central widget.
        // Tests that loop over looks therefore clear the current navigator and reset the window
        // themselves at the end of a pass.
        window = std::make_unique<QMainWindow>();
        auto* nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(size);
        window->show();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return nav;
    }
    // One widget alone in a window.
    template <class W>
    W* showAlone(W* widget, QSize size) {
        window = std::make_unique<QMainWindow>();
        // The window takes ownership of the widget, so the returned pointer is valid until the
        // window is reset or replaced.
        window->setCentralWidget(widget);
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Runs the event loop briefly so that pending layout and paint events are done before the
        // caller grabs the widget.
        QTest::qWait(20);
        return widget;
    }

    // Owns the window and, through its central widget, the page or navigator shown in it. It is
    // reset in TearDown before the look is restored.
    std::unique_ptr<QMainWindow> window;

  private:
    QPalette oldPalette_;
    QFont oldFont_;
    QString oldStyleSheet_;
};

// ---- text and icons in the primary colour ----

struct Look {
    // Shown by SCOPED_TRACE, so a failure inside the loop names the look that caused it.
    const char* what;
    bool dark;
    // No value means the default primary colour; otherwise it is the brand colour as a hex string.
    std::optional<QString> brand;
};

// The two brands are the hard cases: each is close in lightness to the page it goes on. The yellow
// #FFEB3B has a contrast of about 1.2 with plain white, far under the 4.5 asked of text, so the
// test passes only if the theme adjusts the colour before using it for text.
const Look kLooks[] = {
    {"dark, default primary", true, std::nullopt},
    {"light, default primary", false, std::nullopt},
    {"light, a pale yellow brand", false, QStringLiteral("#FFEB3B")},
    {"dark, a deep navy brand", true, QStringLiteral("#0B1A33")},
};

// Neither button kind is expected to fill its background, so both labels are measured against the
// page colour.
TEST_F(ScreenLooksTest, TextButtonsReadOnThePageInEveryLook) {
    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.what);
        useTheme(look.dark, look.brand);
        auto* page = new QWidget();
        // Makes the plain widget paint its palette background, so the grab has an opaque page
        // behind the buttons.
        page->setAutoFillBackground(true);
        auto* text = new QPushButton(QStringLiteral("Forgot password?"), page);
        text->setFlat(true);
        text->setGeometry(10, 10, 220, 48);
        auto* outlined = new QPushButton(QStringLiteral("Buy this again"), page);
        outlined->setProperty("variant", QStringLiteral("outlined"));
        outlined->setGeometry(10, 70, 220, 48);
        showAlone(page, {260, 140});
        const QImage shot = page->grab().toImage();
        // Only the label's own pixels: the outline is a border colour.
        EXPECT_GE(inkContrast(shot, QRect(40, 20, 150, 28), AppTheme::bg()), 4.5);
        // The button covers x 10 to 229 and y 70 to 117, and the measured area x 40 to 189 and y
        // 80 to 107. The outline stays outside it and cannot supply the contrast in place of the
        // label.
        EXPECT_GE(inkContrast(shot, QRect(40, 80, 150, 28), AppTheme::bg()), 4.5);
        // Deletes the page and its buttons before the next look is applied, so that the next pass
        // starts with new widgets.
        window.reset();
    }
}

// Measures the drawn list and not a colour getter, because the price is painted as part of an item
// and has no widget of its own to ask.
TEST_F(ScreenLooksTest, ProductPricesReadOnTheirCardsInTheDark) {
    useTheme(true);
    signInWith({"inventory.view", "products.manage"});
    backend.answerJson(
        "GET", "/products", 200,
        {{"data", {{{"id", 1}, {"name", "Sukari 1kg"}, {"price", 3500}}}}, {"last_page", 1}});
    backend.answerJson("GET", "/categories", 200, {{"data", Json::array()}});
    Navigator* nav = showNavigator();
    auto* screen = new ProductsScreen();
    nav->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading; }, 5000));
    // Loading is over once the state says so, but the list still has to be laid out and painted,
    // which needs a few turns of the event loop.
    QTest::qWait(50);
    auto* list = findByKey<QAbstractItemView>(QStringLiteral("products-list"), screen);
    ASSERT_NE(list, nullptr);
    const QImage shot = list->viewport()->grab().toImage();
    // The rectangle is in viewport coordinates, which is why the viewport is grabbed and not the
    // list with its frame.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    // The price is the blue text of the card's left half.
    const auto blue = [](const QColor& c) { return c.blue() > c.red() + 60; };
    const QRect left(first.left(), first.top(), first.width() / 2, first.height());
    // Without the filter the light product name would give a high contrast and hide a dim price. A
    // grey pixel such as 200, 200, 200 is left out, while 100, 150, 240 counts because 240 is more
    // than 160.
    EXPECT_GE(inkContrast(shot, left, AppTheme::panel(), blue), 4.5);
}

// The bell's icon is held against the panel colour and the row's icon against the page colour,
// each being the surface it is drawn on.
TEST_F(ScreenLooksTest, TheBellAndTheMoreIconsReadInTheDark) {
    useTheme(true);
    signInWith({"purchase.create", "purchase.view"});
    // The bell is made after the theme is set and needs no window, as its icon can be rendered
    // directly.
    NotificationBell bell;
    EXPECT_GE(iconContrast(bell.icon().pixmap(24, 24), AppTheme::panel()), 4.5);

    Navigator* nav = showNavigator();
    nav->push(new MoreScreen(QList<AppTab>{}));
    QLabel* icon = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The assignment inside the condition keeps the pointer found by the last poll, so it
            // can be used after the wait without a second lookup.
            return (icon = findByKey<QLabel>(QStringLiteral("more-record-purchase-icon"))) !=
                   nullptr;
        },
        3000));
    // An icon is not text: 3:1 on the page is what it needs.
    EXPECT_GE(iconContrast(icon->pixmap(), AppTheme::bg()), 3.0);
}

// An icon is a rendered picture and does not change with the palette by itself. This checks that
// rebuilding an open screen gives it a bell drawn for the new theme.
TEST_F(ScreenLooksTest, TheMoreBellFollowsALiveThemeSwitch) {
    useTheme(false);
    signInWith({});
    Navigator* nav = showNavigator();
    auto* more = new MoreScreen(QList<AppTab>{});
    nav->push(more);
    auto* bell = findByKey<NotificationBell>(NotificationBell::kKey, more);
    ASSERT_NE(bell, nullptr);
    EXPECT_GE(iconContrast(bell->icon().pixmap(24, 24), AppTheme::panel()), 4.5);

    // As the root view does on a switch: the new look, then every open
    // screen built again in place.
    useTheme(true);
    rebuildViews(more);
    // Runs the deletions that the rebuild may have put off, so that the lookup below cannot find a
    // bell from before the switch.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The earlier pointer must not be used after the rebuild, which may have deleted that bell.
    // The new one is looked up by the same key.
    bell = findByKey<NotificationBell>(NotificationBell::kKey, more);
    ASSERT_NE(bell, nullptr);
    EXPECT_GE(iconContrast(bell->icon().pixmap(24, 24), AppTheme::panel()), 4.5);
}

// Two demands on each colour: under the dark theme it must be readable on both panel and page, and
// under the light theme it must equal a fixed value exactly.
TEST_F(ScreenLooksTest, StatusColoursReadOnPanelsInTheDarkAndStayInTheLight) {
    struct Status {
        const char* what;
        // A function and not a stored colour, because the value depends on the theme in force when
        // it is asked for and each entry is read under both.
        std::function<QColor()> colour;
        // The exact colour expected in the light theme, also used as the reference for the hue in
        // the dark one.
        QColor light;
    };
    const Status statuses[] = {
        {"stock red", [] { return stock::red(); }, QColor(0xc6, 0x28, 0x28)},
        {"stock green", [] { return stock::green(); }, QColor(0x2e, 0x7d, 0x32)},
        {"stock blue", [] { return stock::blue(); }, QColor(0x19, 0x76, 0xd2)},
        {"shift green", [] { return shiftui::toneColour(Tone::Green); }, QColor(0x2e, 0x7d, 0x32)},
        {"shift red", [] { return shiftui::toneColour(Tone::Red); }, QColor(0xc6, 0x28, 0x28)},
        {"shift grey", [] { return shiftui::grey(); }, QColor(0x75, 0x75, 0x75)},
    };
    for (const Status& s : statuses) {
        SCOPED_TRACE(s.what);
        useTheme(true);
        const QColor dark = s.colour();
        EXPECT_GE(contrastRatio(dark, AppTheme::panel()), 4.5);
        EXPECT_GE(contrastRatio(dark, AppTheme::bg()), 4.5);
        // Still the same colour: the hue is kept.
        EXPECT_NEAR(dark.hslHueF(), s.light.hslHueF(), 0.02);
        useTheme(false);
        EXPECT_EQ(s.colour(), s.light);
    }
}

// Checks drawn content on two controls: the row's badge must hold a glyph in the type's colour,
// and the back button must show an icon with its wording moved to the tooltip.
TEST_F(ScreenLooksTest, ANotificationRowCarriesItsTypeIconAndTheBarAnArrow) {
    useTheme(true);
    signInWith({});
    backend.answerJson("GET", "/notifications", 200,
                       {{"data",
                         {{{"id", 5},
                           {"type", "low_stock"},
                           {"title", "Sabuni ya kufulia is running low"},
                           {"body", "8 left"},
                           {"created_at", "2025-05-01T07:00:00Z"},
                           {"read_at", nullptr}}}},
                        {"unread_count", 1}});
    Navigator* nav = showNavigator();
    auto* screen = new NotificationsScreen();
    nav->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 5000));
    QLabel* badge = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (badge = findByKey<QLabel>(QStringLiteral("notification-icon"))) != nullptr; },
        3000));
    // The stock icon in the type's orange, not an empty tinted circle.
    const QImage glyph = badge->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Taken from the screen's own lookup for the type, so the test follows the colour if that
    // table changes.
    const QColor orange = NotificationsScreen::lookOf(QStringLiteral("low_stock")).colour;
    int inked = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QColor c = glyph.pixelColor(x, y);
            // Solid pixels count when red and green are each less than 20 away from the expected
            // colour. The alpha limit drops smoothed edges and a faint tint.
            if (c.alpha() > 200 && std::abs(c.red() - orange.red()) < 20 &&
                std::abs(c.green() - orange.green()) < 20)
                ++inked;
        }
    // More than 40 matching pixels are asked for, so a few stray ones cannot pass for a glyph.
    EXPECT_GT(inked, 40);
    auto* back = requireByKey<QToolButton>(QStringLiteral("notifications-back"), screen);
    EXPECT_TRUE(back->text().isEmpty());
    EXPECT_FALSE(back->icon().isNull());
    EXPECT_EQ(back->toolTip(), "Back");
}

// The queued answer and the sign-in serve both passes, while the screen is built anew under each
// theme.
TEST_F(ScreenLooksTest, PurchaseOrderCardsAreTheThemesPanelsInBothThemes) {
    signInWith({"purchase.view"});
    backend.answerJson(
        "GET", "/purchase-orders", 200,
        {{"rows", Json::array({Json{
                      {"id", 9}, {"po_no", "PO-9"}, {"total", 1234.5}, {"status", "received"}}})}});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useTheme(dark);
        Navigator* nav = showNavigator();
        auto* screen = new PurchasesScreen();
        nav->push(screen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading; }, 5000));
        QAbstractItemView* list = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                list = findByKey<QAbstractItemView>(QStringLiteral("purchases-list"), screen);
                // Being found is not enough: the list must also be visible, or its item rectangles
                // and the grab may not be settled.
                return list && list->isVisible();
            },
            3000));
        QTest::qWait(50);
        const QImage shot = list->viewport()->grab().toImage();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // Inside the card, clear of its text: the panel colour.
        const QColor inside = shot.pixelColor(row.center().x(), row.top() + 9);
        // A ratio of 1 means equal lightness, so a limit of 1.1 asks for practically the panel
        // colour. The colour's name is printed on failure to show what was drawn there.
        EXPECT_LT(contrastRatio(inside, AppTheme::panel()), 1.1) << inside.name().toStdString();
        // Its title reads on it.
        EXPECT_GE(
            inkContrast(shot, QRect(row.left() + 30, row.top() + 10, 80, 24), AppTheme::panel()),
            7.0);
        // The navigator goes with the window, so it must stop being the current one first.
        // Otherwise the static pointer would refer to a deleted object.
        Navigator::setCurrent(nullptr);
        window.reset();
    }
}

// A scroll area and the widget inside it can each paint a background of their own. The test looks
// at a spot with no field to see whether the dialog's panel colour is what shows.
TEST_F(ScreenLooksTest, TheProductFormLiesOnItsDialogsPanel) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useTheme(dark);
        signInWith({"catalog.manage"});
        // The dialog is a window of its own, so it is held here and not in the fixture's window.
        // It is destroyed at the end of the pass, before the next theme is set.
        auto dialog = std::make_unique<ProductDialog>(std::nullopt, Json::array());
        dialog->resize(620, 700);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::qWait(20);
        auto* scroll =
            requireByKey<QScrollArea>(QStringLiteral("product-form-scroll"), dialog.get());
        const QImage shot = dialog->grab().toImage();
        // Below the last field, where the form is empty: the dialog's colour.
        const QPoint empty =
            scroll->mapTo(dialog.get(), QPoint(scroll->width() / 2, scroll->height() - 12));
        EXPECT_LT(contrastRatio(shot.pixelColor(empty), AppTheme::panel()), 1.02);
    }
}

// Bounds the line's contrast from both sides: under 1.6 it is still faint, and over 1.05 it is
// there at all.
TEST_F(ScreenLooksTest, CardBordersAndDividersKeepTheThemesFaintLine) {
    DemoShop shop(kDemoPassword);
    shop.mount(backend);
    // Goes through the real login request, so the shop must be mounted on the back-end first and
    // be given the same password.
    awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kOwnerEmail),
                                QString::fromLatin1(kDemoPassword)));
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useTheme(dark);
        Navigator* nav = showNavigator();
        auto* detail = new SupplierDetailScreen(1);
        nav->push(detail);
        // The record is filled when the supplier's details have arrived. The card can appear later
        // than that, so it gets its own wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return detail->state().record.has_value(); }, 5000));
        QWidget* card = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                card = findByKey<QWidget>(QStringLiteral("supplier-details"), detail);
                return card && card->isVisible();
            },
            3000));
        QTest::qWait(30);
        // The border in the middle of the card's top edge, over the page: the
        // theme's border is a faint line, never a hard one.
        const QImage shot = window->grab().toImage();
        const QPoint top = card->mapTo(window.get(), QPoint(card->width() / 2, 0));
        EXPECT_LT(contrastRatio(shot.pixelColor(top), AppTheme::bg()), 1.6);
        EXPECT_GT(contrastRatio(shot.pixelColor(top), AppTheme::bg()), 1.05);  // a line is there

        // Pushed over the detail screen in the same navigator and for the same supplier, so one
        // window serves both measurements.
        auto* payable = new SupplierPayableScreen(1);
        nav->push(payable);
        ASSERT_TRUE(QTest::qWaitFor([&] { return payable->state().reply.has_value(); }, 5000));
        QWidget* divider = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                divider = findByKey<QWidget>(QStringLiteral("pay-divider"), payable);
                return divider && divider->isVisible();
            },
            3000));
        QTest::qWait(30);
        const QImage form = window->grab().toImage();
        // The divider's first pixel row at mid width, mapped to the window because the picture is
        // of the window.
        const QPoint line = divider->mapTo(window.get(), QPoint(divider->width() / 2, 0));
        EXPECT_LT(contrastRatio(form.pixelColor(line), AppTheme::bg()), 1.6);
        EXPECT_GT(contrastRatio(form.pixelColor(line), AppTheme::bg()), 1.05);
        Navigator::setCurrent(nullptr);
        window.reset();
    }
}

// ---- combo boxes and lists stay inside their bounds ----

TEST_F(ScreenLooksTest, AComboBoxDrawsNothingOutsideItsRoundedCorners) {
    // The combo box covers x 10 to 269 and y 10 to 53, and the sampled points below are one to
    // three pixels inside those edges.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useTheme(dark);
        auto* page = new QWidget();
        page->setAutoFillBackground(true);
        auto* combo = new QComboBox(page);
        combo->addItems({QStringLiteral("Duka Kuu - Kariakoo"), QStringLiteral("Ghala - Mbezi")});
        combo->setGeometry(10, 10, 260, 44);
        // Keeps the combo box from taking the focus when the window opens, so that no focus
        // styling gets into the picture.
        combo->setFocusPolicy(Qt::NoFocus);
        showAlone(page, {300, 70});
        const QImage shot = page->grab().toImage();
        // The corners beyond the radius are the page's, at the arrow's end
        // as at the other.
        for (const QPoint corner :
             {QPoint(11, 11), QPoint(11, 52), QPoint(266, 12), QPoint(266, 51)}) {
            // Packs the point into one number for the failure message: 11, 52 becomes 1152 and
            // 266, 12 becomes 26612.
            SCOPED_TRACE(corner.x() * 100 + corner.y());
            EXPECT_LT(contrastRatio(shot.pixelColor(corner), AppTheme::bg()), 1.02);
        }
        // And the arrow is there, in its place at the end.
        EXPECT_GE(inkContrast(shot, QRect(236, 20, 32, 24), AppTheme::panel()), 3.0);
        window.reset();
    }
}

// A vertical scroll bar takes width from the viewport. The test makes sure one is showing, then
// checks that the cards fit the width that is left.
TEST_F(ScreenLooksTest, TheReorderListNeverScrollsSideways) {
    useTheme(false);
    DemoShop shop(kDemoPassword);
    shop.mount(backend);
    awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kOwnerEmail),
                                QString::fromLatin1(kDemoPassword)));
    // Low enough that the suggestions need the scroll bar.
    Navigator* nav = showNavigator({1280, 420});
    auto* screen = new ReorderScreen();
    nav->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading; }, 5000));
    stock::CardList* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list = findByKey<stock::CardList>(QStringLiteral("reorder-list"), screen);
            // Waiting for the vertical bar is part of the test's condition: without it the cards
            // would have the full width and the checks below would prove little.
            return list && list->verticalScrollBar()->isVisible();
        },
        3000));
    QTest::qWait(50);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QRect first = list->visualRect(list->model()->index(0, 0));
    EXPECT_LE(first.right(), list->viewport()->width());
    // The quantity field at the card's end is in sight, not under the bar.
    const QString key = list->contentOf(0).key;
    // Opens the quantity editor of the first card by its key, so that a real widget's geometry can
    // be measured and not a painted area.
    QLineEdit* field = list->openField(key);
    ASSERT_NE(field, nullptr);
    // Leaves at least 16 pixels free at the end: in a viewport 1000 wide the field may reach 984
    // at most.
    EXPECT_LE(field->geometry().right(), list->viewport()->width() - 16);
}

// ---- longer Swahili labels ----

TEST_F(ScreenLooksTest, TheTraRetryLabelIsWholeInSwahili) {
    // The language is set before the screen is built, so its texts are made in Swahili from the
    // start.
    awaitTask(Lang::set(QStringLiteral("sw"), false));
    useTheme(false);
    signInWith({"fiscal.manage"});
    backend.answerJson("GET", "/fiscal/queue", 200,
                       {{"data",
                         {{{"id", 9},
                           {"invoice_no", "INV-9"},
                           {"created_at", "2025-03-07T09:05:00Z"},
                           {"grand_total", 11800},
                           {"fiscal_status", "offline"},
                           {"fiscal_attempts", 2},
                           {"fiscal_error", "VFD timeout"}}}},
                        {"current_page", 1},
                        {"last_page", 1}});
    Navigator* nav = showNavigator();
    auto* screen = new FiscalQueueScreen();
    nav->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading; }, 5000));
    QTest::qWait(50);
    // Finds the retry button by its key, which ends in the invoice's id. The point is used as a
    // viewport position, and its height gives the line to search.
    const auto at = screen->pointOf(QStringLiteral("fiscal-retry-9"));
    ASSERT_TRUE(at.has_value());
    const QImage shot = screen->list()->viewport()->grab().toImage();
    // The accent-coloured ink of the icon and the label on the button's line.
    const QColor accent = AppTheme::accentText();
    // Start values that the first match replaces. With no match the right end stays at -1, and the
    // assertion after the loop stops the test before a width is computed.
    int leftmost = shot.width(), rightmost = -1;
    // Searches 17 rows, eight above and eight below the button's point, across the full width of
    // the picture.
    for (int y = at->y() - 8; y <= at->y() + 8; ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The three channel differences are added up and must stay under 60, which lets
            // slightly smoothed pixels in: 15, 20 and 20 make 55 and count, while 20 each make 60
            // and do not.
            if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                    std::abs(c.blue() - accent.blue()) <
                60) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
        }
    ASSERT_GE(rightmost, 0);
    // The label is measured in the list's own font made bold, so the expected width follows the
    // font in use and is not a fixed number.
    QFont bold = screen->list()->font();
    bold.setBold(true);
    const int label = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Jaribu tena"));
    // The icon starts 22 pixels before the label; all of the label is drawn.
    EXPECT_GE(rightmost - leftmost, 22 + label - 6);
}

}  // namespace
}  // namespace norix
