// The Products tab against the demo shop: finding a product, adding one sold
// in Pieces, Packets of 10 and Cartons of 12 Packets, editing its units, and
// what a user who may only look, or whose changes the back-end refuses, gets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QTest>
#include <memory>

#include "app/screens/products/product_dialog.h"
#include "app/screens/products/products_screen.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/row_clicks.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Tests the product list and its dialog in a bare navigator, without the login screen or the
// shell. `signIn` goes straight to the API service and has to come before `openProducts`, which
// pushes the screen and waits for its first load. The helpers then type, press and choose by
// widget key, or click inside list rows. Results are checked in three places: what the form shows,
// the JSON in the server's log, and the shop's own records.
const char* const kPassword = "products-e2e-pass";

class ProductsE2ETest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        shop.addOfficeCatalogue();
        shop.mount(backend);
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        // The tests send mouse and key events, so the window has to be really on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        // The current navigator is a static pointer and `nav` dies with the window, so the pointer
        // is cleared first.
        Navigator::setCurrent(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Tasks still running get up to three seconds to end after the widgets are gone and before
        // the base fixture is taken down.
        testing::drainDetachedTasks(std::chrono::milliseconds(3000));
        AppFixture::TearDown();
    }
    void signIn(const char* email) {
        const SignInOutcome out =
            awaitTask(ApiService::signIn(QString::fromUtf8(email), QString::fromUtf8(kPassword)));
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(out.stored);
    }
    ProductsScreen* openProducts() {
        auto* screen = new ProductsScreen();
        nav->push(screen);
        // On failure QTRY_VERIFY runs a plain `return;`, which does not compile in a function that
        // returns a value. The lambda takes that return, so the screen is handed back even when
        // loading never ended.
        [&] { QTRY_VERIFY(!screen->state().loading); }();
        return screen;
    }
    // `shown()` holds positions in the index's rows, so the names come out as filtered and in
    // display order.
    QStringList shownNames(ProductsScreen* s) {
        QStringList out;
        for (int i : s->shown()) out << s->index().rows()[static_cast<std::size_t>(i)].name;
        return out;
    }
    // Gives an empty string until a product of that name is in the loaded list, which lets a test
    // wait for a saved product to arrive.
    QString idOf(ProductsScreen* s, const QString& name) {
        for (const Json& p : s->state().products)
            if (toText(p, "name") == name) return toText(p, "id");
        return {};
    }
    // The parts of a row are reached through the point the screen reports for a key, not by a
    // widget lookup. Both arguments are functions, so list and point can be asked for at the
    // moment they are needed.
    void click(ProductsScreen* s, const QString& key) {
        ASSERT_TRUE(testing::clickRowWhenShown([s] { return s->list(); },
                                               [s, key] { return s->pointOf(key); }))
            << key.toStdString();
    }
    template <class T = QWidget>
    T* waitFor(const char* key) {
        T* found = nullptr;
        [&] { QTRY_VERIFY((found = findByKey<T>(QString::fromLatin1(key))) != nullptr); }();
        // A dialog is a window of its own and has to be active before its fields can take the
        // keyboard focus.
        if (found && found->isWindow()) {
            found->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(found));
        }
        return found;
    }
    // Replaces the old text key by key, so that validators and the edit signals meant for user
    // input run; setText() would not emit textEdited.
    static void type(QWidget* root, const char* key, const QString& text) {
        auto* edit = requireByKey<QLineEdit>(QString::fromLatin1(key), root);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    static void press(QWidget* root, const char* key) {
        QTest::mouseClick(requireByKey<QAbstractButton>(QString::fromLatin1(key), root),
                          Qt::LeftButton);
    }
    static void choose(QWidget* root, const char* key, const QString& text) {
        auto* box = requireByKey<QComboBox>(QString::fromLatin1(key), root);
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << key << " has no " << text.toStdString();
        box->setCurrentIndex(i);
        // setCurrentIndex() does not emit `activated`, which Qt keeps for a choice made by the
        // user, so it is emitted by hand.
        emit box->activated(i);
    }
    // Null while no message is showing, so callers test the pointer before they read the text.
    MessageBar* bar() const {
        auto* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }

    // Declared before the back-end and so destroyed after it: the server has stopped before the
    // shop that mounted its routes goes.
    DemoShop shop{kPassword};
    TestBackend backend;
    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
};

TEST_F(ProductsE2ETest, FindAddAndEditAProductInSeveralUnits) {
    signIn(DemoShop::kOwnerEmail);
    auto* screen = openProducts();
    auto* search = requireByKey<QLineEdit>(QStringLiteral("products-search"), screen);
    // Capitals find "Fresh milk", so the search ignores case.
    QTest::keyClicks(search, QStringLiteral("MILK"));
    EXPECT_EQ(shownNames(screen), (QStringList{"Fresh milk"}));
    search->clear();
    press(screen, "category-2");
    // The search and the chosen category apply together. Both are cleared afterwards so that the
    // new product is not filtered out of the list.
    QTest::keyClicks(search, QStringLiteral("ma"));
    EXPECT_EQ(shownNames(screen), (QStringList{"Maji 500ml"}));
    press(screen, "category-all");
    search->clear();

    // A new product in Piece, Packet of 10 and Carton of 12 Packets.
    press(screen, "products-add");
    auto* dialog = waitFor<ProductDialog>("product-dialog");
    QTRY_VERIFY(dialog->knownNames().contains("Crate"));  // the back-end's names arrived
    type(dialog, "product-name", QStringLiteral("Juice box"));
    requireByKey<QCheckBox>(QStringLiteral("product-several-units"), dialog)->setChecked(true);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("product-price-label"), dialog)->text(),
              "Selling price of one Piece (TSh)");
    type(dialog, "product-price", QStringLiteral("1,000"));
    press(dialog, "unit-add");
    type(dialog, "unit-name-0", QStringLiteral("Packet"));
    type(dialog, "unit-size-0", QStringLiteral("10"));
    type(dialog, "unit-price-0", QStringLiteral("9,500"));
    type(dialog, "unit-barcode-0", QStringLiteral("PK-1"));
    press(dialog, "unit-add");
    type(dialog, "unit-name-1", QStringLiteral("Carton"));
    // The size now counts Packets: 12 Packets of 10 make the 120 Pieces expected in the info line.
    // Its profit is the Carton's price less the Carton's cost, 110,000 - 100,000 = 10,000.
    choose(dialog, "unit-inside-1", QStringLiteral("Packet"));
    type(dialog, "unit-size-1", QStringLiteral("12"));
    type(dialog, "unit-price-1", QStringLiteral("110,000"));
    type(dialog, "unit-barcode-1", QStringLiteral("CT-1"));
    type(dialog, "product-cost", QStringLiteral("100,000"));
    choose(dialog, "product-cost-unit", QStringLiteral("Carton"));
    choose(dialog, "product-sale-unit", QStringLiteral("Packet"));
    // Sent as 240.0, with no conversion by the Packet or the Carton.
    type(dialog, "product-stock", QStringLiteral("240"));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("unit-info-1"), dialog)->text(),
              "1 Carton = 120 Piece · Cost TSh 100,000 · Profit TSh 10,000");
    press(dialog, "product-save");
    QTRY_VERIFY(bar() && bar()->text() == "Product saved.");
    QTRY_VERIFY(!idOf(screen, QStringLiteral("Juice box")).isEmpty());
    const QString id = idOf(screen, QStringLiteral("Juice box"));
    EXPECT_TRUE(screen->pointOf(QStringLiteral("product-") + id));

    const auto posts = backend.requestsTo("POST", "/products");
    ASSERT_EQ(posts.size(), 1u);
    const Json made = posts[0].json();
    // The new units are referred to as "new:" plus their name, which lets the Carton say that it
    // contains the Packet of the same request. This Json type keeps its keys in order and compares
    // them in order, so the keys here must stand as the dialog sends them.
    const Json expected = parseJson(std::string_view(R"({
      "name": "Juice box", "opening_stock": 240.0,
      "base_uom_id": "new:Piece", "default_sale_uom_id": "new:Packet",
      "purchase_unit_cost": 100000.0, "purchase_uom_id": "new:Carton",
      "prices": [
        {"uom_id": "new:Piece", "retail_price": 1000.0},
        {"uom_id": "new:Packet", "contains_qty": 10.0, "contains_uom_id": "new:Piece",
         "retail_price": 9500.0, "barcode": "PK-1", "is_sellable": true},
        {"uom_id": "new:Carton", "contains_qty": 12.0, "contains_uom_id": "new:Packet",
         "retail_price": 110000.0, "barcode": "CT-1", "is_sellable": true}]})"))
                              .value();
    // The reference is made by the client and has no fixed value to compare with. It is taken out
    // here and used below to check that the shop made exactly one product for it.
    Json withoutRef = made;
    withoutRef.erase("client_ref");
    EXPECT_EQ(withoutRef, expected);
    EXPECT_EQ(shop.productsMadeBy(made["client_ref"].get<std::string>()), 1u);

    // Edit: the switch is fixed, the Packet goes, the Carton holds Pieces.
    click(screen, QStringLiteral("product-edit-") + id);
    dialog = waitFor<ProductDialog>("product-dialog");
    // The form is left alone until the full record has been read.
    QTRY_COMPARE(dialog->fullRecord(), ProductDialog::FullRecord::Read);
    auto* several = requireByKey<QCheckBox>(QStringLiteral("product-several-units"), dialog);
    EXPECT_TRUE(several->isChecked());
    EXPECT_FALSE(several->isEnabled());
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("product-sale-unit"), dialog)->currentText(),
              "Packet");
    // The rows below a removed one move up, so the Carton's keys now end in 0 where they ended in
    // 1. Whatever pointed at the Packet, the Carton's content and the sale unit, falls back to the
    // Piece.
    press(dialog, "unit-remove-0");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("unit-title-0"), dialog)->text(), "Carton");
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("unit-inside-0"), dialog)->currentText(),
              "Piece");
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("product-sale-unit"), dialog)->currentText(),
              "Piece");
    // The 12 counted Packets. The Carton now holds Pieces, so the same amount is 12 x 10 = 120.
    type(dialog, "unit-size-0", QStringLiteral("120"));
    press(dialog, "product-save");
    QTRY_VERIFY(!findByKey<ProductDialog>(QStringLiteral("product-dialog")));
    const auto puts = backend.requestsTo("PUT", "/products/*");
    ASSERT_EQ(puts.size(), 1u);
    const Json changed = puts[0].json();
    EXPECT_FALSE(changed.contains("base_uom_id"));
    EXPECT_FALSE(changed.contains("client_ref"));
    const Json& prices = changed["prices"];
    // Piece, Packet and Carton: a removed unit is still sent, with its id and a remove flag, so
    // that the back-end knows which one to drop.
    ASSERT_EQ(prices.size(), 3u);
    const Json pieceId = prices[0]["uom_id"];
    ASSERT_TRUE(pieceId.is_number_integer());
    // Ids are numbers inside `prices` but strings at the top level; dump() turns 7 into "7" for
    // the comparison.
    EXPECT_EQ(changed["default_sale_uom_id"], pieceId.dump());  // the sale unit followed
    EXPECT_EQ(prices[1]["remove"], true);
    EXPECT_TRUE(prices[1]["id"].is_number_integer());
    EXPECT_EQ(prices[2]["contains_uom_id"], pieceId);
    EXPECT_EQ(prices[2]["contains_qty"], 120.0);
    EXPECT_EQ(changed["purchase_uom_id"], prices[2]["uom_id"].dump());
    QTRY_VERIFY(bar() && bar()->text() == "Product saved.");

    // The back-end's copy now holds two units, the Carton of 120 Pieces.
    for (const Json& p : shop.products()) {
        if (toText(p, "id") != id) continue;
        ASSERT_EQ(p["uom_prices"].size(), 2u);
        // The factor counts base units, so it equals the 120 Pieces typed for the Carton.
        EXPECT_EQ(p["uom_prices"][1]["conversion_factor"], 120.0);
    }

    // A refusal of the back-end is worded for the user and keeps the form.
    backend.answerJson("PUT", "/products/*", 403, {{"message", "This action is unauthorized."}});
    click(screen, QStringLiteral("product-edit-") + id);
    dialog = waitFor<ProductDialog>("product-dialog");
    QTRY_COMPARE(dialog->fullRecord(), ProductDialog::FullRecord::Read);
    type(dialog, "product-name", QStringLiteral("Juice carton"));
    press(dialog, "product-save");
    auto* error = requireByKey<QLabel>(QStringLiteral("product-error"), dialog);
    QTRY_COMPARE(error->text(), QStringLiteral("Your role cannot change products."));
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("product-name"), dialog)->text(),
              "Juice carton");
    press(dialog, "product-cancel");
    QTRY_VERIFY(!findByKey<ProductDialog>(QStringLiteral("product-dialog")));
}

TEST_F(ProductsE2ETest, AUserWhoMayOnlyLookGetsTheBarcodeView) {
    signIn(DemoShop::kCashierEmail);
    // The user must be able to see the products; otherwise the missing buttons below would prove
    // nothing.
    ASSERT_TRUE(Session::can(QStringLiteral("inventory.view")));
    auto* screen = openProducts();
    EXPECT_FALSE(findByKey(QStringLiteral("products-add"), screen));
    const QString id = idOf(screen, QStringLiteral("Fresh milk"));
    // These two checks would also hold for an empty id. The barcode click below needs a real row
    // and so confirms the id.
    EXPECT_FALSE(screen->pointOf(QStringLiteral("product-edit-") + id));
    EXPECT_FALSE(screen->pointOf(QStringLiteral("product-restock-") + id));
    click(screen, QStringLiteral("product-barcode-") + id);
    auto* dialog = waitFor<QDialog>("barcode-dialog");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("barcode-text"), dialog)->text(),
              "Barcode: 6201234500097");
    press(dialog, "barcode-close");
    QTRY_VERIFY(!findByKey<QDialog>(QStringLiteral("barcode-dialog")));
    // A click on the card itself opens nothing.
    click(screen, QStringLiteral("product-") + id);
    // Something that must not happen cannot be polled for, so a dialog opened by the click is
    // given a moment to appear.
    QTest::qWait(50);
    EXPECT_FALSE(findByKey<QDialog>(QStringLiteral("product-dialog")));
}

}  // namespace
}  // namespace norix
