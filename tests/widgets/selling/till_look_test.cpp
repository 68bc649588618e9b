// How the till and the checkout look to the cashier, in the shop's own theme
// (palette, font and style sheet, light and dark): texts that read against
// their boxes, the sale screen's actions out from under the floating clock,
// cart rows that fit their panel, and a product grid whose last row scrolls
// clear of the floating mode button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "app/screens/main_screen.h"
#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/pos_product_grid.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_database.h"
#include "app/services/selling/cart_store.h"
#include "app/services/session.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/mode_switch_fab.h"
#include "app/widgets/rebuildable.h"
#include "tests/backend/checkout_routes.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Relative luminance on the sRGB scale, from 0 for black to 1 for white, as the three weights add
// up to 1. Alpha plays no part. contrast() builds on it, and the clock test uses it directly to
// tell a dark face.
double luminance(QColor c) {
    auto channel = [](double v) {
        // Undoes the sRGB gamma so that the weighted sum is taken in linear light; very dark
        // values use the straight part of the curve. A mid grey channel of 128 is about 0.502 here
        // and comes out near 0.216, far below half.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter luminance over the darker, so the order of the arguments does not matter. Equal
// colours give 1, black on white gives 1.05 / 0.05 = 21. The 0.05 also keeps the divisor above
// zero for black.
double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a reader sees in a part of a picture: the commonest colour is the
// background, the pixel that stands out most from it the ink. Gives the
// contrast between the two.
double inkContrast(const QImage& picture, const QRect& area) {
    // Colours are tallied by exact value, so each in-between shade of a smoothed letter edge is an
    // entry of its own and does not add to the background's count.
    QHash<QRgb, int> counts;
    // Clipping keeps pixel() inside the picture. An area wholly outside it leaves nothing to
    // count, and the result is then 1.0, which fails every threshold used here instead of passing
    // unnoticed.
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[picture.pixel(x, y)];
    QRgb back = 0;
    // Starting below zero lets the first colour win at once. The comparison is strict, so between
    // equal counts the one the hash yields first stays.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            back = it.key();
        }
    // 1.0 is the contrast of the background with itself, the floor of the result. A single pixel
    // of another colour can raise it, which is why callers shrink the area first to leave borders
    // and rounded corners out.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor::fromRgb(it.key()), QColor::fromRgb(back)));
    return best;
}

// The colour most of a part of a picture is drawn in: a button's face.
QColor commonest(const QImage& picture, const QRect& area) {
    // The same tally as in inkContrast(), but only the winner matters. A label on the button does
    // no harm as long as the plain face covers more pixels than any other single colour. With
    // nothing to count the answer is black.
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[picture.pixel(x, y)];
    QRgb face = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    return QColor::fromRgb(face);
}

// A widget's place in a picture of `root`.
QRect placeIn(QWidget* w, QWidget* root) {
    // The result indexes straight into an image grabbed from `root`, so `root` must be the grabbed
    // widget itself, and widget units must equal picture pixels, as they do at a device pixel
    // ratio of 1.
    return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
}

// Rows shaped like the product answers of the back-end, with ids from 1 to n and a price that
// follows the id: the third is "Bidhaa 3" at 3000. Zero gives an empty array.
Json products(int n) {
    Json rows = Json::array();
    for (int i = 1; i <= n; ++i)
        rows.push_back({{"id", i},
                        {"name", "Bidhaa " + std::to_string(i)},
                        {"stock_level", 10},
                        {"uom_prices", Json::array({{{"retail_price", 1000 * i}}})}});
    return rows;
}

// The shop's theme on the application, as the app applies it, for one
// brightness; the application's own look comes back afterwards.
class TillLookTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // The look is saved before a test can call theme(), since palette, font and style sheet
        // belong to the whole application and would otherwise carry over into the tests that
        // follow.
        oldPalette = qApp->palette();
        oldFont = qApp->font();
        oldStyleSheet = qApp->styleSheet();
        OfflineDatabase::useFile(QDir(supportDir()).filePath(QStringLiteral("kivuro.db")));
        CartStore::clear();
    }
    void TearDown() override {
        // The window goes first, so that no widget is left alive while the cart, the database and
        // the shell's state are reset beneath it.
        window.reset();
        // Objects given to deleteLater() wait for an event loop to delete them; sending those
        // events by hand finishes them here, before the stores they may refer to are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::drainDetachedTasks(3s);
        CartStore::clear();
        OfflineDatabase::resetForTests();
        MainScreen::resetForTests();
        qApp->setStyleSheet(oldStyleSheet);
        qApp->setPalette(oldPalette);
        qApp->setFont(oldFont);
        ApiFixture::TearDown();
    }
    // Two things have to agree: AppTheme's own setting, which code asks for colours such as
    // AppTheme::primary(), and the palette, font and style sheet that Qt paints with. Call it
    // before building the widgets to be looked at, and after changing the text scale.
    void theme(bool dark) {
        awaitTask(AppTheme::set(dark ? AppTheme::kDark : AppTheme::kLight, false));
        const ThemeData look = norixTheme(dark);
        qApp->setPalette(look.palette);
        qApp->setFont(look.font);
        qApp->setStyleSheet(look.styleSheet);
    }
    // Signs in a seller who may check out, quote and view sales. Keys in `extra` are laid over the
    // user, and a key that is already there is replaced whole: passing "permissions" would drop
    // these three rather than add to them.
    void signInSeller(Json extra = Json::object()) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-till")));
        Json user{{"id", 1},
                  {"name", "Amina"},
                  {"tenant_id", 3},
                  {"permissions", {"sales.checkout", "sales.quote", "sales.view"}}};
        user.update(extra);
        awaitTask(Session::save(user));
    }
    // Three lines that differ on purpose: a plain one, a long name sold in a unit, and a
    // fractional quantity. They are appended, so filling twice without clearing gives six. Tests
    // rely on the order, such as index 1 being the line with a unit.
    void fillCart() {
        CartStore::items().push_back(
            {{"product_id", 1}, {"name", "Sukari / 1kg"}, {"qty", 2}, {"price", 3500}});
        CartStore::items().push_back({{"product_id", 2},
                                      {"name", "Mafuta ya kupikia Korie 5L"},
                                      {"qty", 1},
                                      {"price", 32000},
                                      {"uom_id", 9},
                                      {"uom_name", "Box (12)"}});
        CartStore::items().push_back(
            {{"product_id", 3}, {"name", "Chumvi"}, {"qty", 12.5}, {"price", 700}});
    }
    // The shell on the selling tab, with the real floating clock and mode
    // button, in a window of the given size.
    MainScreen* shellOnSell(int width, int height) {
        // The hooks are set before the shell is built, so that it finds them from the start.
        ShellHooks::floatingClockLayer = [](QWidget* page) -> QWidget* {
            return new FloatingClockLayer(page);
        };
        // Ends at once without touching the session, so the user saved by signInSeller() stays as
        // the test made it.
        ShellHooks::refreshSession = []() -> QCoro::Task<> { co_return; };
        ShellHooks::showWelcomeTips = nullptr;
        Json user{{"modes", {"cashier", "management"}}, {"mode", "management"}};
        signInSeller(user);
        window = std::make_unique<QMainWindow>();
        auto* shell = new MainScreen();
        // The window takes ownership of the shell, so the returned pointer is good only until
        // `window` is reset or replaced.
        window->setCentralWidget(shell);
        window->resize(width, height);
        window->show();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns a pointer. A timeout is reported and the helper carries
        // on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        shell->goSell();
        // The cast gives null while some other page is current, so this waits both for the selling
        // tab to arrive and for its first load to end.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            auto* pos = qobject_cast<PosScreen*>(shell->currentPage());
            return pos && !pos->loading();
        }));
        // A short turn of the event loop lets posted layout and paint work finish before anything
        // is measured or grabbed.
        QTest::qWait(20);
        return shell;
    }
    // The sale screen alone, without the shell around it, so there is no rail, floating clock or
    // mode button. Each call signs in again and replaces the window, which deletes the screen
    // returned by the call before.
    PosScreen* openPos(int width, int height) {
        signInSeller();
        window = std::make_unique<QMainWindow>();
        auto* pos = new PosScreen();
        window->setCentralWidget(pos);
        window->resize(width, height);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(QTest::qWaitFor([pos] { return !pos->loading(); }));
        QTest::qWait(20);
        return pos;
    }

    // Owns the whole widget tree of a test. Pointers to widgets inside it dangle once it is reset,
    // so loops that build a screen per round look everything up again.
    std::unique_ptr<QMainWindow> window;
    QPalette oldPalette;
    QFont oldFont;
    QString oldStyleSheet;
};

// --- the checkout ---

TEST_F(TillLookTest, EveryTextOfTheCheckoutReadsInBothThemes) {
    auto shop = std::make_shared<testing::CheckoutShop>();
    testing::installCheckoutRoutes(backend, shop);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme(dark);
        // Only this test signs in with a payment provider, and only this test looks for the
        // "method-lipa_namba" chip further down.
        signInSeller(Json{{"lipa_providers", {"azampay"}}});
        CartStore::clear();
        CartStore::items().push_back(
            {{"product_id", 7}, {"name", "Rice"}, {"qty", 1}, {"price", 12400}});
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        window->show();
        // The pointer turns null by itself if the dialog is deleted elsewhere, for instance along
        // with its parent window, so the explicit delete at the end of the round can never free it
        // twice.
        QPointer<CheckoutDialog> dialog =
            new CheckoutDialog(CartStore::items(), 12400, std::nullopt, std::nullopt, window.get());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
        QTest::qWait(20);
        // One picture serves all the checks of this round; every area is therefore worked out
        // relative to the dialog, not to the window.
        const QImage picture = dialog->grab().toImage();

        // The total, its caption, and the three tiles' captions and figures.
        QList<QLabel*> labels =
            requireByKey<QWidget>("pay-total-box", dialog)->findChildren<QLabel*>();
        for (const char* tile : {"paid-now-tile", "still-due-tile", "change-due-tile"})
            labels += requireByKey<QWidget>(tile, dialog)->findChildren<QLabel*>();
        int read = 0;
        for (QLabel* label : labels) {
            // Hidden or empty labels have no ink to measure. The count after the loop makes sure
            // that this skip does not quietly empty the test.
            if (!label->isVisible() || label->text().isEmpty()) continue;
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GT(inkContrast(picture, placeIn(label, dialog)), 4.5);
            ++read;
        }
        // Two labels in the total's box and two in each of the three tiles: 2 + 3 * 2 = 8.
        EXPECT_EQ(read, 8);

        // The payment chips, chosen or not: their labels, inside the chip.
        for (const char* key : {"method-cash", "method-credit", "method-mobile_money",
                                "method-card", "method-bank", "method-lipa_namba"}) {
            SCOPED_TRACE(key);
            auto* chip = requireByKey<QPushButton>(key, dialog);
            ASSERT_TRUE(chip->isVisible());
            // The inset of 12 and 7 pixels cuts off the chip's outline, whose colour could
            // otherwise pass for well-contrasted ink while the label itself is faint.
            EXPECT_GT(inkContrast(picture, placeIn(chip, dialog).adjusted(12, 7, -12, -7)), 4.5);
        }
        // The dialog is closed and deleted before its parent window, so the next theme starts with
        // freshly built widgets and no leftover dialog.
        dialog->reject();
        delete dialog.data();
        window.reset();
    }
}

// One visual order in the checkout: Complete Sale is the one filled button;
// Save as quotation, the quick cash amounts and the number pad are outlined,
// Cancel is text; every label and the pad's delete icon read on its face.
TEST_F(TillLookTest, OnlyCompleteSaleIsFilledInTheCheckout) {
    auto shop = std::make_shared<testing::CheckoutShop>();
    testing::installCheckoutRoutes(backend, shop);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme(dark);
        signInSeller();
        CartStore::clear();
        CartStore::items().push_back(
            {{"product_id", 7}, {"name", "Rice"}, {"qty", 1}, {"price", 12400}});
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        window->show();
        QPointer<CheckoutDialog> dialog =
            new CheckoutDialog(CartStore::items(), 12400, std::nullopt, std::nullopt, window.get());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
        // The quick amounts are waited for separately, since the dialog being on screen does not
        // yet mean they are there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return findByKey<QWidget>("quick-exact", dialog); }));
        QTest::qWait(20);
        const QImage picture = dialog->grab().toImage();
        // Read inside the loop, after theme(), so that it is the accent of the theme being looked
        // at.
        const QColor primary = AppTheme::primary();
        // The face is taken from the grabbed picture rather than from a style property, so it is
        // the colour really painted. The 4 pixel inset leaves the outline out: an outlined button
        // may have a border in the primary colour and still not count as filled.
        auto faceOf = [&](const QString& key) {
            auto* b = requireByKey<QPushButton>(key, dialog);
            EXPECT_TRUE(b->isVisible()) << key.toStdString();
            return commonest(picture, placeIn(b, dialog).adjusted(4, 4, -4, -4));
        };
        // name() gives the "#rrggbb" form, so the comparison is on red, green and blue alone.
        EXPECT_EQ(faceOf(QStringLiteral("complete-sale")).name(), primary.name());
        QStringList others{QStringLiteral("checkout-cancel"), QStringLiteral("save-quote"),
                           QStringLiteral("quick-exact"), QStringLiteral("pad-⌫")};
        for (const char* k : {"1", "5", "0", "00"}) others << QStringLiteral("pad-") + k;
        // The other quick amounts depend on the total, so they are found as the buttons beside
        // "quick-exact" instead of being listed by key. That one is skipped, being in the list
        // already.
        for (auto* b : requireByKey<QWidget>("quick-exact", dialog)
                           ->parentWidget()
                           ->findChildren<QPushButton*>())
            if (b->objectName() != QStringLiteral("quick-exact")) others << b->objectName();
        EXPECT_GT(others.size(), 7);
        for (const QString& key : others) {
            SCOPED_TRACE(key.toStdString());
            EXPECT_NE(faceOf(key).name(), primary.name());
            EXPECT_GT(
                inkContrast(
                    picture,
                    placeIn(requireByKey<QPushButton>(key, dialog), dialog).adjusted(6, 6, -6, -6)),
                4.5);
        }
        // The pictures show that neither button is filled; the roles tell text-only from outlined,
        // which the face colour cannot.
        EXPECT_EQ(buttonRole(requireByKey<QPushButton>("checkout-cancel", dialog)),
                  ButtonRole::Quiet);
        EXPECT_EQ(buttonRole(requireByKey<QPushButton>("save-quote", dialog)), ButtonRole::Other);
        dialog->reject();
        delete dialog.data();
        window.reset();
    }
}

// While the supervisor is asked the sale waits, its fields closed to typing;
// the amount being sent stays in sight in its box, in both themes.
TEST_F(TillLookTest, TheAmountBoxStaysInSightWhileTheSupervisorIsAsked) {
    auto shop = std::make_shared<testing::CheckoutShop>();
    testing::installCheckoutRoutes(backend, shop);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme(dark);
        signInSeller();
        CartStore::clear();
        // Above the cashier's own limit: the back-end asks for approval.
        CartStore::items().push_back(
            {{"product_id", 7}, {"name", "Rice"}, {"qty", 1}, {"price", 200000}});
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        window->show();
        QPointer<CheckoutDialog> dialog = new CheckoutDialog(
            CartStore::items(), 200000, std::nullopt, std::nullopt, window.get());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
        // Starts the sale for real. The test then waits in the middle of it, until the back-end's
        // answer has brought up the supervisor's dialog.
        QTest::mouseClick(requireByKey<QPushButton>("complete-sale", dialog), Qt::LeftButton);
        QDialog* supervisor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            supervisor = findByKey<QDialog>(QStringLiteral("supervisor-dialog"));
            return supervisor && supervisor->isVisible();
        }));
        QTest::qWait(20);
        auto* amount = requireByKey<QLineEdit>("pay-amount", dialog);
        // Disabled yet visible is the state under test: a disabled field is usually painted
        // fainter, and the amount must still pass the same 4.5 as ordinary text.
        EXPECT_FALSE(amount->isEnabled());
        ASSERT_TRUE(amount->isVisible());
        EXPECT_EQ(amount->text(), "200000");
        const QImage picture = dialog->grab().toImage();
        const QRect box = placeIn(amount, dialog);
        EXPECT_GT(inkContrast(picture, box.adjusted(4, 4, -4, -4)), 4.5);
        // The box's edge stands apart from the dialog around it.
        const QPoint edge(box.left(), box.center().y());
        const QPoint outside(box.left() - 3, box.center().y());
        EXPECT_GT(contrast(picture.pixelColor(edge), picture.pixelColor(outside)), 1.3);
        // The question is answered and the sale allowed to come to rest before the dialog is
        // deleted; otherwise it would be destroyed while the sale is still waiting on it.
        QTest::mouseClick(requireByKey<QPushButton>("supervisor-cancel", supervisor),
                          Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }));
        dialog->reject();
        delete dialog.data();
        window.reset();
    }
}

// --- the sale screen ---

TEST_F(TillLookTest, TheSaleScreensIconsStandOutInBothThemes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme(dark);
        PosScreen* pos = openPos(1280, 720);
        const QImage picture = pos->grab().toImage();
        // Marks that must be seen: 3:1 or more against what lies behind them.
        for (const char* key : {"pos-scan", "pos-held-carts", "pos-refresh", "scan-camera"}) {
            SCOPED_TRACE(key);
            auto* b = requireByKey<QToolButton>(key, pos);
            // A rectangle of the icon's size, centred in the button, so that only the mark and
            // what lies right behind it are measured and not the button's border. This holds as
            // long as the icon is drawn in the middle.
            QRect mark(QPoint(0, 0), b->iconSize());
            mark.moveCenter(placeIn(b, pos).center());
            EXPECT_GE(inkContrast(picture, mark), 3.0);
        }
        // Narrow, the price check keeps its price tag without its label.
        window->resize(420, 720);
        // The switch to the narrow layout follows the resize through events, so it is waited for
        // before the button's text is read.
        QTRY_VERIFY(!pos->wide());
        QTest::qWait(20);
        auto* check = requireByKey<QPushButton>("price-check", pos);
        EXPECT_TRUE(check->text().isEmpty());
        QRect tag(QPoint(0, 0), check->iconSize());
        tag.moveCenter(placeIn(check, pos).center());
        // The screen is grabbed anew, because the earlier picture shows the wide layout and the
        // button has moved since.
        EXPECT_GE(inkContrast(pos->grab().toImage(), tag), 3.0);
        window.reset();
    }
}

// Opens the confirmation from a filled cart in each theme, checks the picture of the confirming
// button, and leaves by "keep-bill" so that the bill is never really cancelled.
TEST_F(TillLookTest, CancellingTheBillIsConfirmedOnRed) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme(dark);
        // Filled in every round, since the round ends by clearing the cart; without that clearing
        // the second theme would start with six lines.
        fillCart();
        PosScreen* pos = openPos(1280, 720);
        QTest::mouseClick(requireByKey<QWidget>("cancel-bill", pos), Qt::LeftButton);
        QWidget* ask = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            ask = findByKey<QWidget>("choice-dialog");
            return ask && ask->isVisible();
        }));
        QTest::qWait(20);
        auto* confirm = requireByKey<QPushButton>("confirm-cancel-bill", ask);
        const QImage picture = ask->grab().toImage();
        const QRect inside = placeIn(confirm, ask).adjusted(6, 6, -6, -6);
        // Red behind the label, and the label readable on it.
        const QColor middle = picture.pixelColor(inside.left() + 2, inside.center().y());
        // Red has to be more than twice the stronger of the other two. (200, 40, 40) passes, as
        // 200 > 80; an orange of (230, 120, 0) does not, as 230 < 240.
        EXPECT_GT(middle.red(), 2 * std::max(middle.green(), middle.blue()));
        EXPECT_GT(inkContrast(picture, inside), 4.5);
        QTest::mouseClick(requireByKey<QWidget>("keep-bill", ask), Qt::LeftButton);
        QTRY_VERIFY(!findByKey<QWidget>("choice-dialog"));
        window.reset();
        CartStore::clear();
    }
}

// Asks Qt which widget lies at the middle of each action, as a mouse press there would. Comparing
// rectangles would not do, since it says nothing about which widget is on top.
TEST_F(TillLookTest, TheFloatingClockLeavesTheSaleScreensActionsInReach) {
    MainScreen* shell = shellOnSell(1280, 720);
    auto* layer = requireByKey<FloatingClockLayer>("floating-clock-layer", shell);
    ASSERT_NE(layer->clock(), nullptr);
    QTRY_VERIFY(layer->clock()->isVisible());
    for (const char* key : {"pending-sales-button", "notification-bell", "pos-scan",
                            "pos-held-carts", "pos-refresh"}) {
        SCOPED_TRACE(key);
        QWidget* action = requireByKey<QWidget>(key, shell);
        // Actions that this session or width does not show cannot be covered, so they are passed
        // over.
        if (!action->isVisible()) continue;
        // What a click in the middle of the action lands on.
        const QPoint middle = action->mapTo(window.get(), action->rect().center());
        QWidget* hit = window->childAt(middle);
        // The action may be built of smaller widgets, so a hit on one of its children counts too.
        // A null hit fails the check, and the message allows for it.
        EXPECT_TRUE(hit == action || action->isAncestorOf(hit))
            << (hit ? hit->objectName().toStdString() : "nothing");
    }
    // Still in the top right corner's reach, beside the actions.
    const QRect clock = layer->clock()->geometry();
    // Without these bounds the clock could pass the checks above simply by moving far away from
    // the actions.
    EXPECT_GT(clock.left(), layer->width() / 2);
    EXPECT_LT(clock.top(), 100);
}

// Changes the theme under a running shell and rebuilds its view, then checks that the clock is
// still there with the same size, lies inside its layer and has taken the new colours.
TEST_F(TillLookTest, TheFloatingClockTakesTheNewThemeWithTheShell) {
    theme(false);
    MainScreen* shell = shellOnSell(1280, 720);
    auto* layer = requireByKey<FloatingClockLayer>("floating-clock-layer", shell);
    QTRY_VERIFY(layer->clock() && layer->clock()->isVisible());
    const QSize before = layer->clock()->size();
    theme(true);
    shell->buildView();
    QTest::qWait(50);
    // Asked for again rather than kept from before, since rebuilding the view may have replaced
    // the clock.
    MiniClock* clock = layer->clock();
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->isVisible());
    // A theme is meant to change colours only, so a different size would point to fonts or padding
    // lost in the rebuild.
    EXPECT_EQ(clock->size(), before);
    EXPECT_TRUE(layer->rect().contains(clock->geometry()));
    // A dark face with light figures.
    const QImage face = clock->grab().toImage();
    auto* time = requireByKey<QLabel>("mini-clock-time", clock);
    const QRect figures = placeIn(time, clock);
    // Looks at the face 4 pixels left of the figures, clear of their ink. The luminance bound
    // proves the face itself is dark, which contrast alone cannot, as dark figures on a light face
    // would score just as well.
    EXPECT_LT(luminance(face.pixelColor(figures.left() - 4, figures.center().y())), 0.2);
    EXPECT_GT(inkContrast(face, figures), 4.5);
}

// Tests the placing rule alone, on a clock without window or shell: the usual corner if the marked
// area leaves it free, else to the left of the area, else below it.
TEST_F(TillLookTest, TheFloatingClockKeepsOffAMarkedAreaBesideItOrBelowIt) {
    MiniClock clock;
    const QSize area(1280, 720);
    const QSize size(150, 56);  // before it is laid out
    // The unmarked spot is 20 from the right edge: 1280 - 150 - 20 = 1110, that is 1280 - 170.
    // Beside the area, x is 1000 - 8 - 150 = 842, and the area's middle, 60 + 24 = 84, less half
    // the clock's height, 28, gives y = 56. In the last case 20 - 8 - 150 is negative, so the
    // clock goes 8 below the area's end: 40 + 48 + 8 = 96.
    const struct {
        const char* what;
        QRect keepClear;
        QPoint expected;
    } cases[] = {
        {"nothing marked", QRect(), QPoint(1280 - 170, 64)},
        {"marked elsewhere", QRect(0, 0, 200, 50), QPoint(1280 - 170, 64)},
        // Its right edge 8 short of the area, its middle on the area's middle.
        {"beside, centred", QRect(1000, 60, 270, 48), QPoint(1000 - 8 - 150, 56)},
        {"no room beside: below", QRect(20, 40, 1250, 48), QPoint(1280 - 170, 96)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint p = clock.placeIn(area, c.keepClear);
        EXPECT_EQ(p, c.expected);
        // Checked apart from the expected point, so a wrong figure in the table cannot hide an
        // overlap.
        EXPECT_FALSE(QRect(p, size).intersects(c.keepClear));
    }
}

// A button takes a single "&" as the mark of a shortcut letter and does not draw it, so the name's
// own "&" has to be doubled in the button's text to be seen.
TEST_F(TillLookTest, AUnitNameIsShownAsWrittenOnItsButton) {
    theme(false);
    CartStore::items().push_back({{"product_id", 2},
                                  {"name", "Chai"},
                                  {"qty", 1},
                                  {"price", 4000},
                                  {"uom_id", 9},
                                  {"uom_name", "Tin & lid"}});
    PosScreen* pos = openPos(1280, 720);
    // The cart panel is looked up inside the screen itself, which holds only for the wide layout,
    // so this must be known first.
    ASSERT_TRUE(pos->wide());
    auto* unit = requireByKey<QPushButton>("line-unit-0", requireByKey<QWidget>("cart-panel", pos));
    EXPECT_TRUE(unit->text().startsWith(QStringLiteral("Tin && lid · ")))
        << unit->text().toStdString();
}

// Runs the same checks at a wide, a middle and a narrow width. The cart is filled once and lasts
// through all three, as only the window is rebuilt between them.
TEST_F(TillLookTest, CartRowsFitThePanelAndNamesGetTheRoom) {
    theme(false);
    fillCart();
    for (const int width : {1280, 700, 420}) {
        SCOPED_TRACE(width);
        PosScreen* pos = openPos(width, 720);
        QWidget* panel = nullptr;
        if (pos->wide()) {
            panel = requireByKey<QWidget>("cart-panel", pos);
        } else {
            // In the narrow layout the cart opens as a sheet from the bar, so the panel is looked
            // up inside that sheet.
            QTest::mouseClick(requireByKey<QPushButton>("cart-bar", pos), Qt::LeftButton);
            QWidget* sheet = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                sheet = findByKey<QWidget>("cart-sheet");
                return sheet && sheet->isVisible();
            }));
            panel = requireByKey<QWidget>("cart-panel", sheet);
        }
        QTest::qWait(20);
        auto* lines = panel->findChild<QScrollArea*>();
        ASSERT_NE(lines, nullptr);
        EXPECT_FALSE(lines->horizontalScrollBar()->isVisible());
        const int room = lines->viewport()->width();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            QWidget* total = requireByKey<QWidget>("line-total-" + QString::number(i), panel);
            // The total's right edge is mapped into the viewport, where the visible width ends at
            // `room`. A row wider than the panel would put it beyond that even with the scroll bar
            // hidden.
            EXPECT_LE(total->mapTo(lines->viewport(), QPoint(total->width(), 0)).x(), room);
            // The stepper leaves the name more room than it takes.
            auto* name = requireByKey<QLabel>("line-name-" + QString::number(i), panel);
            QWidget* minus = requireByKey<QWidget>("qty-minus-" + QString::number(i), panel);
            QWidget* plus = requireByKey<QWidget>("qty-plus-" + QString::number(i), panel);
            // Both positions are relative to the buttons' parent, so the difference is the
            // stepper's width only while the two stand in the same container.
            const int stepper = plus->geometry().right() - minus->geometry().left();
            EXPECT_GT(name->width(), stepper);
        }
        // The unit's name may be cut, the price never.
        EXPECT_TRUE(requireByKey<QPushButton>("line-unit-1", panel)
                        ->text()
                        .endsWith(QStringLiteral(" · ") + tsh(Json(32000))));
        // A short name stands on one line.
        auto* sukari = requireByKey<QLabel>("line-name-0", panel);
        // Three steps: the label is wide enough for its text, it is as tall as that width asks
        // for, and that height is a single line. A name wrapped onto two lines would fail the last
        // one.
        EXPECT_GE(sukari->width(), sukari->fontMetrics().horizontalAdvance(sukari->text()));
        EXPECT_EQ(sukari->height(), sukari->heightForWidth(sukari->width()));
        EXPECT_EQ(sukari->heightForWidth(sukari->width()), sukari->fontMetrics().lineSpacing());
        window.reset();
        // Finishes pending deletions between widths, so that a sheet left from one round cannot be
        // found by key in the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Category chips from the back-end: each chip holds its whole name, inside
// the strip, at the usual and the largest text size; when they do not fit the
// strip scrolls sideways instead of squeezing them.
TEST_F(TillLookTest, CategoryChipsHoldTheirWholeNames) {
    Json names = Json::array();
    const char* const shopNames[] = {"Vyakula", "Vinywaji",        "Bakery & dairy",
                                     "Usafi",   "Vifaa vya shule", "Nafaka na unga",
                                     "Mafuta",  "Viungo",          "Sabuni na dawa"};
    // Ids run from 1 to 9 along with the names, which gives the keys "category-1" to "category-9"
    // that the loop below asks for; index 0 stands for "category-all".
    int id = 1;
    for (const char* n : shopNames) names.push_back({{"id", id++}, {"name", n}});
    backend.answerJson("GET", "/categories", 200, Json{{"data", names}});
    backend.answerJson("GET", "/products", 200, Json{{"data", products(8)}});
    for (const double scale : {1.0, 1.3}) {
        SCOPED_TRACE(scale);
        // Set before theme() and before the screen is built, so that both the application font and
        // the layout start from this size.
        DisplayPrefs::textScale().set(scale);
        theme(false);
        PosScreen* pos = openPos(1280, 720);
        // Categories come from the back-end apart from the screen's first load; the last chip
        // being there is taken as the sign that the row is complete.
        ASSERT_TRUE(QTest::qWaitFor([&] { return findByKey<QWidget>("category-9", pos); }));
        QTest::qWait(20);
        saveScreenshot(pos, QStringLiteral("chips-%1").arg(scale));
        auto* all = requireByKey<QPushButton>("category-all", pos);
        // Two steps up from a chip: the strip that holds the chips, then the scroll area's
        // viewport that shows part of it.
        QWidget* viewport = all->parentWidget()->parentWidget();
        for (int i = 0; i <= 9; ++i) {
            auto* chip = requireByKey<QPushButton>(
                i == 0 ? QStringLiteral("category-all") : "category-" + QString::number(i), pos);
            SCOPED_TRACE(chip->accessibleName().isEmpty() ? chip->text().toStdString()
                                                          : chip->accessibleName().toStdString());
            const QFontMetrics metrics(chip->font());
            // The text carries "&&" where one "&" is drawn, so measuring it as it stands would ask
            // for too much width: "Bakery && dairy" is measured as "Bakery & dairy".
            const QString shown = QString(chip->text()).replace(QStringLiteral("&&"), "&");
            EXPECT_GE(chip->width(), metrics.horizontalAdvance(shown) + 16);
            EXPECT_GE(chip->height(), metrics.height() + 4);
            const QPoint top = chip->mapTo(viewport, QPoint(0, 0));
            // Only the vertical position is checked, since a chip may well lie outside the
            // viewport sideways until the strip is scrolled.
            EXPECT_GE(top.y(), 0);
            EXPECT_LE(top.y() + chip->height(), viewport->height());
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The scale outlives the screen, so it is put back for the tests that follow.
    DisplayPrefs::textScale().set(DisplayPrefs::kDefaultTextScale);
}

// At the largest text size a card still shows its price with its unit, and a
// cart line's total stands clear of its "+".
TEST_F(TillLookTest, TheLargestTextKeepsUnitsAndTotalsInSight) {
    fillCart();
    // With a quantity of 1 the line's total becomes 1,325,000, a wide figure to hold clear of the
    // "+" at the largest text.
    CartStore::items()[1]["price"] = 1325000;
    // Two units with their own prices. The base and default sale unit is id 1, so the card must
    // show the 1,500 of "Pcs" and not the 16,000 of "Packet".
    const Json soap{
        {"id", 1},
        {"name", "Sabuni ya kufulia"},
        {"stock_level", 36},
        {"base_uom_id", 1},
        {"default_sale_uom_id", 1},
        {"uom_prices",
         Json::array({{{"uom_id", 1}, {"uom", {{"name", "Pcs"}}}, {"retail_price", 1500}},
                      {{"uom_id", 2},
                       {"uom", {{"name", "Packet"}, {"conversion_factor", 12}}},
                       {"retail_price", 16000}}})}};
    backend.answerJson("GET", "/products", 200, Json{{"data", Json::array({soap})}});
    DisplayPrefs::textScale().set(1.3);
    theme(false);
    PosScreen* pos = openPos(1280, 720);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pos->products().size() == 1; }));
    QTest::qWait(20);
    saveScreenshot(pos, QStringLiteral("largest-text"));

    // The card's price with its unit: too wide for one line at this size, it
    // takes two, and neither is cut.
    auto* grid = requireByKey<ProductGridView>("product-grid", pos);
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // What is left for text of one grid cell after 8 and 16 pixels are taken off. It has to follow
    // the way the grid draws its cards, or the width checks below measure against the wrong room.
    const int room = grid->gridSize().width() - 8 - 16;
    const QString price = tilePrice(soap);
    ASSERT_EQ(price, QStringLiteral("TSh 1,500 / Pcs"));
    // Makes sure the case is a real one: if the price fitted on one line, the split tested next
    // would prove nothing.
    EXPECT_GT(metrics.horizontalAdvance(price), room);
    const QStringList lines = cardPriceLines(price, metrics, room);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("TSh 1,500"), QStringLiteral("/ Pcs")}));
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), room);

    QWidget* panel = requireByKey<QWidget>("cart-panel", pos);
    // The steppers stand in one column whatever the quantity's width.
    const int minusAt = requireByKey<QWidget>("qty-minus-0", panel)->mapTo(panel, QPoint()).x();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* total = requireByKey<QLabel>("line-total-" + QString::number(i), panel);
        QWidget* plus = requireByKey<QWidget>("qty-plus-" + QString::number(i), panel);
        // The label must have room for its whole text inside its margins, otherwise the figure
        // would be cut.
        EXPECT_GE(total->contentsRect().width(),
                  total->fontMetrics().horizontalAdvance(total->text()));
        EXPECT_GT(total->mapTo(panel, QPoint(0, 0)).x(),
                  plus->mapTo(panel, QPoint(plus->width(), 0)).x());
        EXPECT_EQ(requireByKey<QWidget>("qty-minus-" + QString::number(i), panel)
                      ->mapTo(panel, QPoint())
                      .x(),
                  minusAt);
    }
    // And as a quantity widens, from 2 to 10, its steppers stay put.
    for (int i = 0; i < 8; ++i)
        QTest::mouseClick(requireByKey<QWidget>("qty-plus-0", panel), Qt::LeftButton);
    // The stored quantity is waited for first; the button's text is read only after a further turn
    // of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([] { return toNum(CartStore::items()[0], "qty") == 10; }));
    QTest::qWait(20);
    EXPECT_EQ(requireByKey<QPushButton>("line-qty-0", panel)->text(), "10");
    EXPECT_EQ(requireByKey<QWidget>("qty-minus-0", panel)->mapTo(panel, QPoint()).x(), minusAt);
    DisplayPrefs::textScale().set(DisplayPrefs::kDefaultTextScale);
}

// At rest, before any scrolling, no product card lies under the mode button:
// the grid ends above the strip the button stands in.
TEST_F(TillLookTest, NoCardLiesUnderTheModeButton) {
    theme(false);
    backend.answerJson("GET", "/products", 200, Json{{"data", products(40)}});
    MainScreen* shell = shellOnSell(1280, 720);
    auto* fab = requireByKey<QWidget>(ModeSwitchFab::kKey, shell);
    ASSERT_TRUE(fab->isVisible());
    auto* pos = qobject_cast<PosScreen*>(shell->currentPage());
    ASSERT_NE(pos, nullptr);
    QTRY_COMPARE(pos->products().size(), std::size_t{40});
    auto* grid = requireByKey<ProductGridView>("product-grid", pos);
    QTest::qWait(20);
    // Confirms that nothing has scrolled yet; the next test covers the grid at its other end.
    ASSERT_EQ(grid->verticalScrollBar()->value(), 0);
    // The part of the shell where cards can be seen. Rows below the fold also have rectangles,
    // which may reach under the button without being drawn there, so each card is cut to this
    // area.
    const QRect shownArea(grid->viewport()->mapTo(shell, QPoint(0, 0)), grid->viewport()->size());
    for (int i = 0; i < 40; ++i) {
        const QRect shown = grid->visualRect(grid->model()->index(i, 0));
        const QRect card =
            QRect(grid->viewport()->mapTo(shell, shown.topLeft()), shown.size()) & shownArea;
        if (card.isEmpty()) continue;
        SCOPED_TRACE(i);
        // The button's geometry is relative to its parent, so comparing it with a card mapped to
        // the shell needs the button to be a direct child of the shell.
        EXPECT_FALSE(card.intersects(fab->geometry()));
    }
}

// The mode button keeps off the rail in either language, also after a switch
// to Swahili widens the rail and the button's own label.
TEST_F(TillLookTest, TheModeButtonKeepsOffTheRailInSwahili) {
    theme(false);
    MainScreen* shell = shellOnSell(1280, 720);
    auto* fab = requireByKey<QWidget>(ModeSwitchFab::kKey, shell);
    auto* rail = requireByKey<QWidget>("main-rail-holder", shell);
    ASSERT_TRUE(rail->isVisible());
    // Worked out on every call, because the rail's width changes with the language and a stored
    // value would be out of date after the switch.
    auto railRight = [&] { return rail->mapTo(shell, QPoint(rail->width(), 0)).x(); };
    EXPECT_GE(fab->geometry().left(), railRight());
    awaitTask(Lang::set(QStringLiteral("sw"), false));
    // The views are rebuilt after the language is set, so that their texts are made anew in
    // Swahili; the label check below confirms it before the position is judged.
    rebuildViews(shell);
    QTest::qWait(50);
    EXPECT_EQ(qobject_cast<QPushButton*>(fab)->text(), QStringLiteral("Hali ya Mhasibu"));
    EXPECT_GE(fab->geometry().left(), railRight());
    // The language outlives this shell, so English is put back for the tests that follow.
    awaitTask(Lang::set(QStringLiteral("en"), false));
}

// The counterpart of the test at rest: with the grid scrolled to its end, the last row must be
// whole and clear of the button, or its products could not be tapped.
TEST_F(TillLookTest, TheGridsLastRowScrollsClearOfTheModeButton) {
    theme(false);
    backend.answerJson("GET", "/products", 200, Json{{"data", products(40)}});
    MainScreen* shell = shellOnSell(1280, 720);
    auto* fab = requireByKey<QWidget>(ModeSwitchFab::kKey, shell);
    ASSERT_TRUE(fab->isVisible());
    auto* pos = qobject_cast<PosScreen*>(shell->currentPage());
    ASSERT_NE(pos, nullptr);
    QTRY_COMPARE(pos->products().size(), std::size_t{40});
    auto* grid = requireByKey<ProductGridView>("product-grid", pos);
    QTest::qWait(20);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    QTest::qWait(20);
    // Every card of the last row, the one under the button first, whole
    // and in sight.
    const int columns = grid->columns();
    // Whole-number division finds the first index of the last row, 39 being the last card. With 6
    // columns that is 39 / 6 * 6 = 36, so cards 36 to 39 are checked; with 5 it is 35.
    for (int i = (39 / columns) * columns; i < 40; ++i) {
        SCOPED_TRACE(i);
        const QRect shown = grid->visualRect(grid->model()->index(i, 0));
        const QRect card(grid->viewport()->mapTo(shell, shown.topLeft()), shown.size());
        EXPECT_FALSE(card.intersects(fab->geometry()));
        // Not clipped to the viewport here, unlike in the test at rest: a card reaching below the
        // visible part has to fail.
        EXPECT_LE(shown.bottom(), grid->viewport()->height());
    }
}

}  // namespace
}  // namespace norix
