// The till against the demo shop's catalogue: loading, the grid, the scan
// box, cart editing, holding and recalling, driven by QTest under the
// offscreen platform.
#include "app/screens/selling/pos_screen.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/screens/selling/pos_product_grid.h"
#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/offline/offline_database.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/held_carts.h"
#include "app/services/session.h"
#include "app/widgets/message_bar.h"
#include "platform/registry.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screenshot.h"
#include "tests/support/till_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// The helpers look widgets up by key at the time of use, so no test keeps a pointer to a cart row
// from one edit to the next. Cart rows carry their index in the key ("line-qty-0", "line-unit-1"),
// and after a removal or a merge the same key may stand for another line.
class PosScreenTest : public testing::TillFixture {
  protected:
    // Without a root the search starts at the whole window. Tests that work inside a dialog pass
    // the dialog as root, so that its own widgets are the ones looked up.
    template <class T = QWidget>
    T* key(const QString& k, QWidget* root = nullptr) {
        return requireByKey<T>(k, root ? root : window.get());
    }
    QString text(const QString& k) {
        QWidget* w = key(k);
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        // A widget that is neither a label nor a button reads as empty text, so a comparison with
        // an expected text fails instead of going through unnoticed.
        return {};
    }
    // Picks the unit at `i` in the open pack picker.
    void pickUnit(int i) {
        QDialog* picker = dialog("pack-picker");
        // A fatal assertion leaves this helper but not the test that called it. Callers therefore
        // check the cart themselves right after picking.
        ASSERT_NE(picker, nullptr);
        QTest::mouseClick(key(QStringLiteral("pack-option-") + QString::number(i), picker),
                          Qt::LeftButton);
    }
    // Edits a quantity the way a cashier does: tap the number, replace the text, press OK. It
    // suits values on which the dialog closes, which includes refused ones such as "abc" or half a
    // piece. A number above 100,000 keeps the dialog open and needs the steps written out, as in
    // AScannedCodeIsNoQuantity.
    void typeQty(int index, const QString& value) {
        QTest::mouseClick(key(QStringLiteral("line-qty-") + QString::number(index)),
                          Qt::LeftButton);
        QDialog* d = dialog("qty-dialog");
        ASSERT_NE(d, nullptr);
        auto* box = key<QLineEdit>(QStringLiteral("qty-input"), d);
        box->setText(value);
        QTest::mouseClick(key(QStringLiteral("qty-ok"), d), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return !findByKey<QDialog>(QStringLiteral("qty-dialog")); }, 2000));
        // The edit follows once the dialog is gone.
        QTest::qWait(30);
    }

    // A barcode scanner: the code's digits and Enter into whatever has the
    // focus, once `d` is the active window.
    static void scanner(QWidget* d, const QString& code) {
        // Key events go to the focus widget, and there is none to rely on until the window system
        // has made the dialog active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : d;
        QTest::keyClicks(target, code);
        // The digits may have moved the focus, so the receiver of Enter is looked up again instead
        // of reusing the first target.
        target = QApplication::focusWidget() ? QApplication::focusWidget() : d;
        QTest::keyClick(target, Qt::Key_Return);
        // Callers go on to check that nothing happened, which leaves no condition to poll for. The
        // pause gives an unwanted reaction time to show itself first.
        QTest::qWait(100);
    }
    // The dialogs on screen, by key.
    static QStringList shownDialogs() {
        QStringList keys;
        // A dialog that was closed but not yet deleted is still among the top-level widgets, so
        // visibility decides. Comparing the result with a list of one key proves both that the
        // dialog stayed and that no second one opened over it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) && w->isVisible()) keys << w->objectName();
        return keys;
    }
};

// --- layout ---

TEST_F(PosScreenTest, LayoutFollowsTheWindowWidth) {
    // 700 and 699 sit on either side of the switch from side panel to cart bar. 700 and 1000 lie
    // on either side of the step from the narrow panel to the wide one, without pinning where that
    // step is.
    struct Case {
        int width;
        bool panel;
        int panelWidth;
    } cases[] = {{1280, true, 420}, {1000, true, 420}, {700, true, 360}, {699, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        open(c.width, 700);
        auto* panel = key(QStringLiteral("cart-panel"), screen);
        EXPECT_EQ(panel->isVisible(), c.panel);
        if (c.panel) {
            EXPECT_EQ(panel->width(), c.panelWidth);
        }
        // Panel and bar exclude one another: at each width tested exactly one of them gives access
        // to the cart.
        EXPECT_EQ(key(QStringLiteral("cart-bar"), screen)->isVisible(), !c.panel);
    }
}

TEST(PosGrid, ColumnsFollowThePaneWidth) {
    // The count grows with the width, 2 at 290 and 3 at 450, but stays at 6 between 1000 and 1300,
    // where the cards get wider instead of more numerous.
    for (auto [width, columns] : {std::pair{290, 2}, {1000, 6}, {1300, 6}, {450, 3}})
        EXPECT_EQ(gridColumns(width), columns) << width;
}

// --- the catalogue ---

TEST_F(PosScreenTest, TheAppBarCarriesUploadsAndTheBellBeforeTheTillsActions) {
    open();
    auto* bar =
        key(QStringLiteral("pos-bar-actions"), key(QStringLiteral("pos-app-bar")))->layout();
    QList<int> order;
    for (const char* k :
         {"pending-sales-button", "notification-bell", "pos-scan", "pos-held-carts", "pos-refresh"})
        order << bar->indexOf(key(QString::fromLatin1(k)));
    // Only the relative order counts, so further items may stand between these buttons without
    // breaking the test.
    for (int i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
    for (const char* k : {"pos-scan", "pos-held-carts", "pos-refresh", "scan-camera"}) {
        auto* b = key<QToolButton>(QString::fromLatin1(k));
        EXPECT_FALSE(b->icon().isNull()) << k;
        EXPECT_TRUE(b->text().isEmpty()) << k;
    }
    // With no text on the button, the tooltip is where its name can be read.
    EXPECT_EQ(key<QToolButton>(QStringLiteral("pos-held-carts"))->toolTip(), "Held Carts");
}

TEST_F(PosScreenTest, TheCatalogueFromTheBackEndFillsTheGridAndTheCategoryStrip) {
    open();
    EXPECT_FALSE(screen->fromCache());
    EXPECT_EQ(screen->products().size(), shop->products().size());
    EXPECT_TRUE(findByKey<QWidget>(QStringLiteral("category-2"), screen));
    auto* grid = key<QAbstractItemView>(QStringLiteral("product-grid"), screen);
    EXPECT_EQ(grid->model()->rowCount(), static_cast<int>(shop->products().size()));

    // A category and then a search: only that category's matches; "All"
    // keeps the search.
    QTest::mouseClick(key(QStringLiteral("category-2"), screen), Qt::LeftButton);
    // The category stays chosen while the text changes, so the two filters add up. The grid
    // follows the typed text with a delay, hence the waits after each change.
    key<QLineEdit>(QStringLiteral("scan-bar"), screen)->setText(QStringLiteral("soda"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() == 1; }));
    key<QLineEdit>(QStringLiteral("scan-bar"), screen)->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return key(QStringLiteral("products-empty"))->isVisible(); }));
    EXPECT_EQ(text(QStringLiteral("products-empty")), QStringLiteral("No products found"));
    key<QLineEdit>(QStringLiteral("scan-bar"), screen)->setText(QStringLiteral("maji"));
    // Nothing waits between typing "maji" and this tap, nor after it: the tap itself has to leave
    // the search at the typed text and the grid already filtered by it.
    QTest::mouseClick(key(QStringLiteral("category-all"), screen), Qt::LeftButton);
    EXPECT_EQ(screen->search(), QStringLiteral("maji"));
    EXPECT_EQ(grid->model()->rowCount(), 1);
}

TEST_F(PosScreenTest, ACategoryNameIsShownAsWrittenOnItsChip) {
    // The answer has to be in place before open(), because opening the till is what loads the
    // categories. The id 9 becomes part of the chip's key.
    backend.answerJson("GET", "/categories", 200,
                       {{"data", Json::array({{{"id", 9}, {"name", "Bakery & dairy"}}})}});
    open();
    auto* chip = key<QPushButton>(QStringLiteral("category-9"), screen);
    // "&&" is how a button shows one "&" rather than a shortcut mark.
    EXPECT_EQ(chip->text(), QStringLiteral("Bakery && dairy"));
    // A screen reader takes this name as it stands, so the ampersand must not be doubled here.
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Bakery & dairy"));
}

TEST_F(PosScreenTest, CardTexts) {
    open();
    // An id that is not in the loaded list gives a null record, which then fails the text
    // comparisons below.
    auto product = [&](int id) {
        for (const Json& p : screen->products())
            if (toInt(p, "id") == id) return p;
        return Json();
    };
    // Several units and no starting unit: the first unit's price and name.
    EXPECT_EQ(tilePrice(product(101)), tsh(Json(1000)) + QStringLiteral(" / Piece"));
    // A product priced without units sells at its own price.
    EXPECT_EQ(tilePrice(product(105)), tsh(Json(700)));
    // The stock is counted in pieces and a carton holds 24, so 600 pieces read as 600 / 24 = 25
    // cartons. The flag of stockText marks a number from the device as an estimate, and a record
    // without a stock figure reads N/A, not 0.
    EXPECT_EQ(stockText(product(101), false), QStringLiteral("Stock: 600"));
    EXPECT_EQ(stockText(Json{{"name", "x"}}, true), QStringLiteral("Stock (estimate): N/A"));
    EXPECT_EQ(inPacks(product(101)), QStringLiteral(" = 25 Carton"));
    // The one unit has a price of 5 but may not be sold, so the card must not offer that price.
    EXPECT_EQ(tilePrice(Json{
                  {"uom_prices", {{{"uom_id", 1}, {"retail_price", 5}, {"is_sellable", false}}}}}),
              QStringLiteral("N/A"));
}

TEST_F(PosScreenTest, WithoutANetworkTheLocalCatalogueIsShownAsAnEstimate) {
    // The device's catalogue has to be filled before the till opens without a network, as it is
    // the sole source of products then.
    awaitTask(OfflineDatabase::saveProducts(shop->products()));
    offline();
    open();
    EXPECT_TRUE(screen->fromCache());
    EXPECT_EQ(screen->products().size(), shop->products().size());
    // The local catalogue brings the products but no category strip.
    EXPECT_FALSE(findByKey<QWidget>(QStringLiteral("category-1"), screen));
    EXPECT_EQ(lastBar(), QStringLiteral("Offline mode - using cached data"));
}

TEST_F(PosScreenTest, AFailingBackEndFallsBackToTheLocalCatalogue) {
    awaitTask(OfflineDatabase::saveProducts(shop->products()));
    // An error status counts like a missing network: the same fallback and the same message.
    backend.answerJson("GET", "/products", 500, {{"message", "down"}});
    open();
    EXPECT_TRUE(screen->fromCache());
    EXPECT_EQ(screen->products().size(), shop->products().size());
    EXPECT_EQ(lastBar(), QStringLiteral("Offline mode - using cached data"));
}

// --- scanning and adding ---

TEST_F(PosScreenTest, CodesAddTheUnitTheyName) {
    open();
    // The codes differ in what they name. A unit's code selects that unit, here 102, while the SKU
    // and the product's own code name no unit and fall to the first one, 101.
    scan(QStringLiteral("6209000001028"));  // the soda box's own code
    ASSERT_TRUE(waitLines(1));
    EXPECT_EQ(toInt(line(0), "uom_id"), 102);
    EXPECT_EQ(toText(line(0), "uom_name"), QStringLiteral("Box (12)"));
    // Blanks around the code and its letter case do not matter: this finds the SKU SODA-350.
    scan(QStringLiteral("  soda-350 "));  // the SKU: no starting unit, so the first unit
    ASSERT_TRUE(waitLines(2));
    EXPECT_EQ(toInt(line(1), "uom_id"), 101);
    // Unit 101 already has a line from the SKU scan, so the quantity there goes from 1 to 2 and
    // the cart stays at two lines.
    scan(QStringLiteral("6209000001010"));  // the product's own code: the first unit, merged
    EXPECT_TRUE(QTest::qWaitFor([&] { return toNum(line(1), "qty") == 2; }));
    EXPECT_EQ(CartStore::items().size(), 2u);
    EXPECT_TRUE(key<QLineEdit>(QStringLiteral("scan-bar"), screen)->text().isEmpty());
}

TEST_F(PosScreenTest, AnUnsellableUnitCodeIsRefused) {
    open();
    scan(QStringLiteral("6209000001080"));
    // An empty cart proves a refusal only once the till has reacted, so the message is awaited
    // before the cart is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lastBar().isEmpty(); }));
    EXPECT_TRUE(CartStore::items().empty());
}

TEST_F(PosScreenTest, AProductWithoutUnitsSellsAtItsOwnPrice) {
    open();
    scan(QStringLiteral("CHUMVI-1"));
    ASSERT_TRUE(waitLines(1));
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 700);
    // The line names no unit, even though the till prices such a product through a unit entry it
    // makes up itself.
    EXPECT_FALSE(isPresent(line(0), "uom_id"));
}

// The till sells a product without units by a unit entry of its own making;
// the device's catalogue keeps the record as the back-end sent it, and a
// reload shows the fresh list whole.
TEST_F(PosScreenTest, TheDeviceKeepsTheRecordsAsSentAndAReloadShowsTheFreshList) {
    open();
    auto storedUnits = [] {
        for (const Json& p : awaitTask(OfflineDatabase::getProducts()))
            if (toInt(p, "id") == 105) return field(p, "uom_prices");
        // A marker that no record can hold as its units. It tells "product 105 is not stored yet"
        // apart from a stored record whose units are null or empty.
        return Json("missing");
    };
    Json sentUnits;
    for (const Json& p : shop->products())
        if (toInt(p, "id") == 105) sentUnits = field(p, "uom_prices");
    // The loaded list may be on screen before it has been written to the device, so the store is
    // polled until product 105 turns up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedUnits() != Json("missing"); }));
    EXPECT_EQ(storedUnits(), sentUnits);
    Json shownUnits;
    for (const Json& p : screen->products())
        if (toInt(p, "id") == 105) shownUnits = field(p, "uom_prices");
    // The made-up entry carries the price and nothing else, in particular no uom_id. Had it been
    // written into the stored record, the comparison above would fail.
    EXPECT_EQ(shownUnits, Json::parse(R"([{"retail_price":700.0}])"));

    auto* grid = key<QAbstractItemView>(QStringLiteral("product-grid"), screen);
    // The reload brings records with the same values, so the contents cannot show that it
    // happened. The address of the first record tells the new list from the old one.
    const Json* before = &screen->products().front();
    QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("pos-refresh"), screen),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return &screen->products().front() != before; }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return grid->model()->rowCount() == static_cast<int>(shop->products().size()); }));
    // The grid shows the fresh list, not the one it replaced.
    auto* model = dynamic_cast<ProductGridModel*>(grid->model());
    ASSERT_TRUE(model);
    // shown() holds positions in products(). The model's first row must be the very object in the
    // current list, because a model still tied to the replaced list could show equal values and
    // yet refer to records that are gone.
    EXPECT_EQ(&model->productAt(0),
              &screen->products()[static_cast<std::size_t>(screen->shown().front())]);
}

TEST_F(PosScreenTest, SearchHitsAndMisses) {
    open();
    // One fit: added as a tap would add it.
    scan(QStringLiteral("sembe"));
    ASSERT_TRUE(waitLines(1));
    EXPECT_EQ(toInt(line(0), "product_id"), 103);
    EXPECT_TRUE(screen->search().isEmpty());
    // Two fits: nothing added, the text kept selected, the grid filtered.
    scan(QStringLiteral("biskuti marie 100g"));
    scan(QStringLiteral("ma"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastBar().contains(QStringLiteral("Tap the right one")); }));
    auto* box = key<QLineEdit>(QStringLiteral("scan-bar"), screen);
    // The text stays selected so that the next scan or typing replaces it instead of being
    // appended.
    EXPECT_EQ(box->selectedText(), QStringLiteral("ma"));
    EXPECT_EQ(screen->search(), QStringLiteral("ma"));
    // A long number found only inside a code is never added from the search.
    backend.answerJson("GET", "/products/barcode/*", 404, {{"message", "no"}});
    // Earlier scans in this test have put lines into the cart, so the count is compared with this
    // moment and not with zero.
    const std::size_t before = CartStore::items().size();
    // These twelve digits are the code 6209000001080 without its last one, so a text search finds
    // it inside that code. A partly read code must not sell a product that merely contains it.
    scan(QStringLiteral("620900000108"));
    // The box is emptied while a lookup runs and gets the code back when nothing was found.
    // Waiting for the text thus waits for the end of the lookup, after which the cart can be
    // judged.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return box->text() == QStringLiteral("620900000108"); }, 7000));
    EXPECT_EQ(CartStore::items().size(), before);
}

// A second scan while the first waits on a slow back-end is not lost, and
// the first one's answer does not wipe it.
TEST_F(PosScreenTest, ASecondScanDuringASlowLookupIsKept) {
    open();
    Json unknown = shop->products()[0];
    // The new id and barcode are not in the loaded list, so the till has to ask the back-end for
    // this code. The rest of the record stays a valid product.
    unknown["id"] = 555;
    unknown["barcode"] = "7771112223334";
    Answer slow = Answer::json(200, Json{{"data", unknown}});
    slow.delayMs = 600;
    backend.answer("GET", "/products/barcode/*", slow);
    scan(QStringLiteral("7771112223334"));
    auto* box = key<QLineEdit>(QStringLiteral("scan-bar"), screen);
    // The box is free as soon as the lookup starts, which is what lets the cashier scan on while
    // the answer is pending.
    EXPECT_TRUE(box->text().isEmpty());
    scan(QStringLiteral("6209000001059"));  // a biscuit box, while the first waits
    ASSERT_TRUE(waitLines(1));
    EXPECT_EQ(toInt(line(0), "uom_id"), 105);
    box->setText(QStringLiteral("sod"));  // the cashier types the next one
    ASSERT_TRUE(waitLines(2));
    EXPECT_EQ(toInt(line(1), "product_id"), 555);
    EXPECT_EQ(box->text(), QStringLiteral("sod"));
}

TEST_F(PosScreenTest, ABackEndThatDoesNotAnswerGivesWayToTheLocalCatalogue) {
    awaitTask(OfflineDatabase::saveProducts(shop->products()));
    open();
    // The answer carries no product even if it came in time, so a product found below can only
    // stem from the device.
    Answer never = Answer::json(200, Json::object());
    never.delayMs = 6000;
    backend.answer("GET", "/products/barcode/*", never);
    // Only in the local catalogue (the loaded list does not have it).
    Json extra = shop->products()[0];
    extra["id"] = 777;
    extra["barcode"] = "8880001112223";
    awaitTask(OfflineDatabase::saveProducts(Json::array({extra})));
    const auto started = std::chrono::steady_clock::now();
    // The lookup is called directly, without the scan box, so that its result and its duration can
    // be measured on their own.
    const std::optional<Json> found =
        awaitTask(screen->lookupCode(QStringLiteral("8880001112223")));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(found);
    EXPECT_EQ(toInt(*found, "id"), 777);
    EXPECT_LT(waited, 7s);
    // The lower bound shows that the back-end was given its full time before the device was asked.
    // The 100 ms allow for a timer that fires a little early.
    EXPECT_GE(waited, PosScreen::kLookupLimit - 100ms);
}

TEST_F(PosScreenTest, ThePriceCheckShowsPricesAndStockAndNeverTouchesTheCart) {
    open();
    QTest::mouseClick(key(QStringLiteral("price-check"), screen), Qt::LeftButton);
    QDialog* check = dialog("price-check-dialog");
    ASSERT_NE(check, nullptr);
    auto* box = key<QLineEdit>(QStringLiteral("price-check-input"), check);
    auto look = [&](const QString& text) {
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    // Gathers the texts of the labels inside one result card. The checks ask whether a text is
    // among them, so the card's layout may change freely.
    auto labels = [&](const char* card) {
        QStringList texts;
        for (auto* l : key(QString::fromLatin1(card), check)->findChildren<QLabel*>())
            texts << l->text();
        return texts;
    };

    // The soda's code: one card with every unit's price.
    look(QStringLiteral(" soda-350 "));
    // Result cards are keyed by product id, so waiting for the key also checks which product was
    // found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findByKey<QWidget>("price-result-101", check); }));
    const QStringList soda = labels("price-result-101");
    EXPECT_TRUE(soda.contains(QStringLiteral("Soda 350ml")));
    EXPECT_TRUE(soda.contains(QStringLiteral("6209000001010 · SODA-350")));
    for (const char* text :
         {"Piece", "Box (12)", "Carton (24)", "TSh 1,000", "TSh 11,000", "TSh 21,000"})
        EXPECT_TRUE(soda.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(box->selectedText() == box->text());
    // Enter (a scanner ends each code with it) looked the code up and left
    // the dialog open.
    EXPECT_TRUE(check->isVisible());

    // Salt has no units: its own price.
    look(QStringLiteral("CHUMVI-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return findByKey<QWidget>("price-result-105", check); }));
    const QStringList salt = labels("price-result-105");
    EXPECT_TRUE(salt.contains(QStringLiteral("TSh 700")));
    // A product without units must not show the name of a unit made up for it.
    EXPECT_FALSE(salt.contains(QStringLiteral("Unit (1)")));

    // Nothing fits: the red line names the text, as plain text.
    look(QStringLiteral("<b>zz</b>"));
    auto* none = key<QLabel>(QStringLiteral("price-check-none"), check);
    ASSERT_TRUE(QTest::qWaitFor([&] { return none->isVisible(); }));
    EXPECT_EQ(none->text(), QStringLiteral("No product matches \"<b>zz</b>\""));
    // A label left to detect the format by itself would take the tags for markup and show a bold
    // "zz" instead of what was typed.
    EXPECT_EQ(none->textFormat(), Qt::PlainText);

    QTest::mouseClick(key(QStringLiteral("price-check-close"), check), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !findByKey<QDialog>("price-check-dialog"); }));
    EXPECT_TRUE(CartStore::items().empty());
}

// --- editing ---

TEST_F(PosScreenTest, TappingAProductWithoutAStartingUnitAsks) {
    open();
    auto* grid = key<QAbstractItemView>(QStringLiteral("product-grid"), screen);
    // Narrowing the grid to a single row makes index 0 the soda, whatever order the catalogue has.
    key<QLineEdit>(QStringLiteral("scan-bar"), screen)->setText(QStringLiteral("soda"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() == 1; }));
    const QRect card = grid->visualRect(grid->model()->index(0, 0));
    // visualRect() gives viewport coordinates, and an item view receives its mouse events on the
    // viewport, so the click goes there and not to the grid itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, card.center());
    pickUnit(2);  // the carton
    ASSERT_TRUE(waitLines(1));
    EXPECT_EQ(toInt(line(0), "uom_id"), 103);
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 21000);
}

TEST_F(PosScreenTest, TypedQuantities) {
    open();
    scan(QStringLiteral("NYAMA-KG"));  // by weight: fractions allowed
    ASSERT_TRUE(waitLines(1));
    // The cases build on one another. "2,5" shows the comma as decimal mark and 1.23456 is rounded
    // to four places, 1.2346. The remaining entries are refused and must leave that number as it
    // is. Among them 0.00001 would round to 0, yet it does not remove the line as a typed 0 does.
    struct Case {
        const char* typed;
        double stored;
    } cases[] = {{"2,5", 2.5},        {"1.23456", 1.2346}, {"-1", 1.2346},  {"abc", 1.2346},
                 {"0.00001", 1.2346}, {"nan", 1.2346},     {"inf", 1.2346}, {"1,2,3", 1.2346}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        typeQty(0, QString::fromLatin1(c.typed));
        EXPECT_DOUBLE_EQ(toNum(line(0), "qty"), c.stored);
    }
    EXPECT_EQ(text(QStringLiteral("line-qty-0")), QStringLiteral("1.2346"));
    typeQty(0, QStringLiteral("0"));
    EXPECT_TRUE(CartStore::items().empty());
    EXPECT_TRUE(key(QStringLiteral("cart-empty"))->isVisible());
}

TEST_F(PosScreenTest, WholeUnitsAndTheQuantityBreak) {
    open();
    scan(QStringLiteral("6209000001011"));  // a soda piece
    ASSERT_TRUE(waitLines(1));
    // The product's unit is sold whole, so the dialog closes, the quantity stays at 1 and the
    // message says why.
    typeQty(0, QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(toNum(line(0), "qty"), 1);
    EXPECT_EQ(lastBar(), QStringLiteral("Piece is sold whole, not in parts."));
    // Six pieces reach the break: 900 each.
    typeQty(0, QStringLiteral("6"));
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 900);
    EXPECT_EQ(text(QStringLiteral("line-total-0")), tsh(Json(5400)));
    // Down to 5 pieces the break no longer holds and the list price of 1000 returns: the price is
    // worked out again on each edit, not kept from the last one.
    QTest::mouseClick(key(QStringLiteral("qty-minus-0")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 1000);
    // Half a box is 6 pieces: allowed.
    scan(QStringLiteral("6209000001028"));
    ASSERT_TRUE(waitLines(2));
    // Half of a box of 12 comes to 6 whole pieces, so the fraction is judged in pieces and not in
    // boxes.
    typeQty(1, QStringLiteral("0,5"));
    EXPECT_DOUBLE_EQ(toNum(line(1), "qty"), 0.5);
    // One less than 0.5 would be negative, so the line is removed.
    QTest::mouseClick(key(QStringLiteral("qty-minus-1")), Qt::LeftButton);
    EXPECT_EQ(CartStore::items().size(), 1u);
}

TEST_F(PosScreenTest, ChangingTheUnitKeepsTheNumberAndMergesWithTheSameUnit) {
    open();
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    typeQty(0, QStringLiteral("3"));
    QTest::mouseClick(key(QStringLiteral("line-unit-0")), Qt::LeftButton);
    pickUnit(1);  // 3 pieces become 3 boxes
    ASSERT_TRUE(QTest::qWaitFor([&] { return toInt(line(0), "uom_id") == 102; }));
    EXPECT_DOUBLE_EQ(toNum(line(0), "qty"), 3);
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 10500);  // the box's 2026 offer
    // The first line is now in boxes, so a scanned piece finds no line of its own unit and starts
    // a second one.
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(2));
    QTest::mouseClick(key(QStringLiteral("line-unit-1")), Qt::LeftButton);
    pickUnit(1);
    ASSERT_TRUE(waitLines(1));
    // Three boxes and the one just changed make 4 on a single line. Two lines of the same product
    // and unit do not stay side by side.
    EXPECT_DOUBLE_EQ(toNum(line(0), "qty"), 4);
}

TEST_F(PosScreenTest, CancelBillAsksFirst) {
    open();
    EXPECT_FALSE(key(QStringLiteral("hold-cart"))->isEnabled());
    EXPECT_FALSE(key(QStringLiteral("cancel-bill"))->isEnabled());
    // Recalling needs no cart, so it is offered on an empty till, while holding and cancelling
    // wait for a first line.
    EXPECT_TRUE(key(QStringLiteral("recall-cart"))->isEnabled());
    scan(QStringLiteral("CHUMVI-1"));
    ASSERT_TRUE(waitLines(1));
    // Marks the cart as coming from a quote. The mark has to go with the bill, or the next
    // customer's sale would still be tied to quote 42.
    CartStore::quoteId() = 42;
    QTest::mouseClick(key(QStringLiteral("cancel-bill")), Qt::LeftButton);
    QDialog* d = dialog("choice-dialog");
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(key(QStringLiteral("keep-bill"), d), Qt::LeftButton);
    // The refusal shows as an absence of change, so a clearing that came late gets time to happen
    // before the cart is counted.
    QTest::qWait(50);
    EXPECT_EQ(CartStore::items().size(), 1u);
    QTest::mouseClick(key(QStringLiteral("cancel-bill")), Qt::LeftButton);
    d = dialog("choice-dialog");
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(key(QStringLiteral("confirm-cancel-bill"), d), Qt::LeftButton);
    ASSERT_TRUE(waitLines(0));
    EXPECT_FALSE(CartStore::quoteId());
}

// --- holding and recalling ---

// A cart held at 09:05:07 UTC reads as the shop's 12:05 (East Africa Time),
// whatever the computer's zone, in the user's clock form and without seconds.
TEST_F(PosScreenTest, AHeldCartShowsItsTimeOnTheShopsClock) {
    // One line with a quantity of 2 reads as "1 items": the list counts lines, not pieces.
    const Json cart{
        {"id", 7},
        {"label", "Table 4"},
        {"customer_id", nullptr},
        {"customer_name", nullptr},
        {"user_name", "Neema"},
        {"items",
         Json::array(
             {{{"product_id", 101}, {"name", "Soda 350ml"}, {"price", 1000.0}, {"qty", 2.0}}})},
        {"total", 2000.0},
        {"created_at", "2026-03-07T09:05:07Z"}};
    backend.answerJson("GET", "/pos/carts/held", 200, Json{{"carts", Json::array({cart})}});
    struct Case {
        bool h24;
        const char* shown;
    };
    // The time falls just after noon, where the 12-hour form is easily wrong: the hour stays 12
    // and takes PM.
    for (const Case c :
         {Case{true, "1 items · 12:05 · Neema"}, Case{false, "1 items · 12:05 PM · Neema"}}) {
        SCOPED_TRACE(c.shown);
        Json user = Session::user().value();
        user["clock_24h"] = c.h24;
        // The clock form is set on the signed-in user before the till opens, and the till is
        // closed at the end of each round, so both forms start from a fresh screen.
        Session::user().set(user);
        open();
        QTest::mouseClick(key(QStringLiteral("recall-cart")), Qt::LeftButton);
        QDialog* list = dialog("held-carts-dialog");
        ASSERT_NE(list, nullptr);
        auto* pick = key<QPushButton>(QStringLiteral("held-pick-server-7"), list);
        EXPECT_EQ(pick->text(),
                  QStringLiteral("Table 4 · TSh 2,000\n") + QString::fromUtf8(c.shown));
        list->reject();
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return !findByKey<QDialog>(QStringLiteral("held-carts-dialog")); }));
        close();
    }
}

TEST_F(PosScreenTest, HoldOfflineAndRecallOntoABusyTill) {
    open();
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    // The connection breaks without an answer, so the till cannot learn from the back-end whether
    // the cart was taken and keeps it on the device.
    backend.answer("POST", "/pos/carts/hold", Answer::dropped());
    QTest::mouseClick(key(QStringLiteral("hold-cart")), Qt::LeftButton);
    // While the hold is under way the same cart must not be sold as well.
    EXPECT_FALSE(key(QStringLiteral("complete-sale"))->isEnabled());
    ASSERT_TRUE(waitLines(0));
    // The cart empties before the hold is finished, and a scan made while the till is busy is
    // refused. The next scan has to wait for this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }));
    EXPECT_EQ(lastBar(), QStringLiteral("No connection. The sale is held on this phone."));

    scan(QStringLiteral("CHUMVI-1"));
    ASSERT_TRUE(waitLines(1));
    backend.answer("GET", "/pos/carts/held", Answer::dropped());
    QTest::mouseClick(key(QStringLiteral("recall-cart")), Qt::LeftButton);
    QDialog* list = dialog("held-carts-dialog");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(findByKey<QWidget>(QStringLiteral("held-offline-note"), list));
    const std::vector<HeldCart> held = awaitTask(HeldCarts::local());
    ASSERT_EQ(held.size(), 1u);
    auto* pick = key<QPushButton>(QStringLiteral("held-pick-") + held[0].localId, list);
    EXPECT_TRUE(pick->text().contains(QStringLiteral("On this phone")));
    QTest::mouseClick(pick, Qt::LeftButton);
    QDialog* ask = dialog("choice-dialog");
    ASSERT_NE(ask, nullptr);
    // Discarding replaces the salt on the till with the held soda. The condition below asks for
    // one line and for product 101, so a merge of both carts would not pass.
    QTest::mouseClick(key(QStringLiteral("recall-discard"), ask), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return CartStore::items().size() == 1 && toInt(line(0), "product_id") == 101; }));
    EXPECT_EQ(lastBar(), QStringLiteral("Restored 1 items"));
    // The device's copy goes once it is back on the till, or the same sale could be recalled and
    // sold twice.
    EXPECT_TRUE(awaitTask(HeldCarts::local()).empty());
}

// A hold taken by the back-end after the till stopped waiting: the cart was
// kept on the device meanwhile; that copy goes and the main window says
// where the sale is held.
TEST_F(PosScreenTest, AHoldTakenLateIsToldAndLeavesNoCopyOnTheDevice) {
    open();
    // lastBar() tells one message at a time, but this test is about two in a given order, so they
    // are collected as they appear.
    QStringList bars;
    QObject::connect(MessageBarHost::forWindow(window.get()), &MessageBarHost::barShown,
                     window.get(), [&bars](const QString& t) { bars.append(t); });
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    Answer late = Answer::json(201, {{"message", "Cart held"}});
    // The delay is longer than the till waits for a hold, so the local copy is made first and the
    // back-end's yes arrives afterwards.
    late.delayMs = 1200;
    backend.answer("POST", "/pos/carts/hold", late);
    QTest::mouseClick(key(QStringLiteral("hold-cart")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 3000));
    EXPECT_TRUE(CartStore::items().empty());
    EXPECT_EQ(bars.value(0), QStringLiteral("No connection. The sale is held on this phone."));
    EXPECT_EQ(awaitTask(HeldCarts::local()).size(), 1u);

    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.size() == 2; }, 10000));
    EXPECT_EQ(bars[1], QStringLiteral("Sale held. Recall it any time."));
    EXPECT_TRUE(awaitTask(HeldCarts::local()).empty());
    // The late confirmation belongs to the first request. A second one would mean that the cart
    // was sent again and might be held twice.
    EXPECT_EQ(backend.requestsTo("POST", "/pos/carts/hold").size(), 1u);
}

TEST_F(PosScreenTest, AScanWhileAHoldWaitsIsRefusedOutLoud) {
    open();
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    Answer slow = Answer::json(200, {{"id", 77}});
    slow.delayMs = 800;
    backend.answer("POST", "/pos/carts/hold", slow);
    QTest::mouseClick(key(QStringLiteral("hold-cart")), Qt::LeftButton);
    // The hold has to have begun by the time the click returns, or the scan below would land in an
    // idle till and prove nothing.
    ASSERT_TRUE(screen->busy());
    scan(QStringLiteral("CHUMVI-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lastBar().isEmpty(); }, 3000));
    EXPECT_EQ(lastBar(), QStringLiteral("Try again"));
    EXPECT_TRUE(MessageBarHost::forWindow(window.get())->currentBar()->isError());
    // The cart is judged after the hold has ended, so a line added late by the refused scan would
    // be noticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 5000));
    // The held sale took only its own line; the refused scan went nowhere.
    EXPECT_TRUE(CartStore::items().empty());
}

TEST_F(PosScreenTest, ABackEndCartIsRecalledWithItsUnitPrices) {
    open();
    // Six soda pieces held at the list price.
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    CartStore::items()[0]["qty"] = 6.0;
    CartStore::items()[0]["price"] = 1000.0;
    // Leaves the line without its list price and its break rules, as a cart from elsewhere may
    // come. Recalling has to supply them from the catalogue, since otherwise the edit below could
    // not reach the price of 900.
    CartStore::items()[0].erase("retail");
    CartStore::items()[0].erase("rules");
    ASSERT_TRUE(awaitTask(HeldCarts::hold(CartStore::items(), std::nullopt)));
    CartStore::clear();
    // The lines above change the store behind the screen's back, so the screen has to be told to
    // redraw the cart.
    screen->cartChanged();

    QTest::mouseClick(key(QStringLiteral("recall-cart")), Qt::LeftButton);
    QDialog* list = dialog("held-carts-dialog");
    ASSERT_NE(list, nullptr);
    const QList<QPushButton*> picks = list->findChildren<QPushButton*>();
    QPushButton* pick = nullptr;
    // The back-end chose the id of the held cart, so the button is found by the start of its key.
    for (QPushButton* b : picks)
        if (b->objectName().startsWith(QStringLiteral("held-pick-server-"))) pick = b;
    ASSERT_NE(pick, nullptr);
    QTest::mouseClick(pick, Qt::LeftButton);
    ASSERT_TRUE(waitLines(1));
    // The next edit reprices by the unit's rules: the break of six applies.
    QTest::mouseClick(key(QStringLiteral("qty-plus-0")), Qt::LeftButton);
    QTest::mouseClick(key(QStringLiteral("qty-minus-0")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(toNum(line(0), "qty"), 6);
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 900);
}

TEST_F(PosScreenTest, TheTillAt1280x720) {
    open();
    for (const char* code : {"6209000001011", "6209000001059", "CHUMVI-1", "NYAMA-KG"}) scan(code);
    ASSERT_TRUE(waitLines(4));
    typeQty(3, QStringLiteral("1,5"));
    // 1000 + 9000 + 700 + 1.5 x 12000
    EXPECT_EQ(text(QStringLiteral("cart-total")), tsh(Json(28700)));
    EXPECT_EQ(text(QStringLiteral("cart-lines-qty")),
              QStringLiteral("Lines / Quantity: 4 / ") + qty(Json(4.5)));
    saveScreenshot(window.get(), QStringLiteral("pos_screen_1280x720"));
}

// --- a barcode scanner while a dialog is open over the till ---

TEST_F(PosScreenTest, AScannedCodeIsNoQuantity) {
    open();
    scan(QStringLiteral("NYAMA-KG"));
    ASSERT_TRUE(waitLines(1));
    QTest::mouseClick(key(QStringLiteral("line-qty-0")), Qt::LeftButton);
    // A QPointer turns null when its dialog is deleted, so the checks after the scan can tell a
    // surviving dialog from a deleted one without touching freed memory.
    QPointer<QDialog> d = dialog("qty-dialog");
    ASSERT_NE(d, nullptr);
    auto* box = key<QLineEdit>(QStringLiteral("qty-input"), d);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
    scanner(d, QStringLiteral("6001234567890"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(key<QLabel>(QStringLiteral("qty-error"), d)->text(),
              QStringLiteral("A quantity cannot be above 100,000."));
    // The refused digits are replaced by the line's present quantity, so they are not left in the
    // box to be confirmed by the next Enter.
    EXPECT_EQ(box->text(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(toNum(line(0), "qty"), 1);
    // At the bound: 100,001 is refused the same way, 100,000 is taken.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("100001"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("1"));
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("100000"));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toNum(line(0), "qty") == 100000; }));
}

TEST_F(PosScreenTest, AScanWhileTheHeldCartsAreShownRecallsNothing) {
    open();
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    // Puts a cart into the list, so that there is something a stray Enter could recall.
    ASSERT_TRUE(awaitTask(HeldCarts::hold(CartStore::items(), std::nullopt)));
    CartStore::clear();
    screen->cartChanged();
    QTest::mouseClick(key(QStringLiteral("recall-cart")), Qt::LeftButton);
    QPointer<QDialog> list = dialog("held-carts-dialog");
    ASSERT_NE(list, nullptr);
    // A dialog passes Enter on to its default button. The code's closing Enter must therefore not
    // reach a button that recalls a cart or closes the list.
    scanner(list, QStringLiteral("6001234567890"));
    ASSERT_TRUE(list);
    EXPECT_EQ(shownDialogs(), QStringList{QStringLiteral("held-carts-dialog")});
    EXPECT_TRUE(CartStore::items().empty());
    QTest::mouseClick(key(QStringLiteral("held-cancel"), list), Qt::LeftButton);
    EXPECT_TRUE(CartStore::items().empty());
}

TEST_F(PosScreenTest, AScanWhileTheUnitIsAskedForChoosesNone) {
    open();
    auto* grid = key<QAbstractItemView>(QStringLiteral("product-grid"), screen);
    key<QLineEdit>(QStringLiteral("scan-bar"), screen)->setText(QStringLiteral("soda"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() == 1; }));
    const QRect card = grid->visualRect(grid->model()->index(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, card.center());
    QPointer<QDialog> picker = dialog("pack-picker");
    ASSERT_NE(picker, nullptr);
    scanner(picker, QStringLiteral("6001234567890"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(shownDialogs(), QStringList{QStringLiteral("pack-picker")});
    EXPECT_TRUE(CartStore::items().empty());
    // The scan must leave the picker usable: a tap afterwards still adds the unit that was asked
    // for.
    pickUnit(2);
    ASSERT_TRUE(waitLines(1));
    EXPECT_EQ(toInt(line(0), "uom_id"), 103);
}

TEST_F(PosScreenTest, AScanWhileTheCartSheetIsOpenChangesNothing) {
    // At 600 the window is below the 700 needed for the side panel, so the cart is reached through
    // the bar and opens as a sheet.
    open(600, 800);
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    QTest::mouseClick(key(QStringLiteral("cart-bar"), screen), Qt::LeftButton);
    QPointer<QDialog> sheet = dialog("cart-sheet");
    ASSERT_NE(sheet, nullptr);
    scanner(sheet, QStringLiteral("6001234567890"));
    // A lookup set off by the scan would need longer than the scanner's own pause to add a line or
    // to show a message, so the checks wait a little more.
    QTest::qWait(200);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(shownDialogs(), QStringList{QStringLiteral("cart-sheet")});
    EXPECT_EQ(CartStore::items().size(), 1u);
    // The sheet holds quantity buttons that Enter could press, so the number is checked as well as
    // the count of lines.
    EXPECT_DOUBLE_EQ(toNum(line(0), "qty"), 1);
    EXPECT_TRUE(lastBar().isEmpty());
}

}  // namespace
}  // namespace norix
