// A cashier's run at the till against the demo shop, in one go: codes of
// every kind into the cart, a typed quantity, a unit change, the quantity
// break, a hold without a connection and its recall, a back-end cart recalled
// and repriced, and a second scan during a slow lookup. And a sale booked
// whose answer was lost, followed by the next customer's sale.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <atomic>

#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/pos_screen.h"
#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/offline/offline_database.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/held_carts.h"
#include "app/widgets/message_bar.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/faults.h"
#include "tests/support/app_fixture.h"
#include "tests/support/till_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

class TillE2ETest : public testing::TillFixture {
  protected:
    QWidget* key(const QString& k, QWidget* root = nullptr) {
        return requireByKey<QWidget>(k, root ? root : window.get());
    }
    void click(const QString& k, QWidget* root = nullptr) {
        QTest::mouseClick(key(k, root), Qt::LeftButton);
    }
    void typeQty(int index, const QString& value) {
        click(QStringLiteral("line-qty-") + QString::number(index));
        QDialog* d = dialog("qty-dialog");
        ASSERT_NE(d, nullptr);
        requireByKey<QLineEdit>(QStringLiteral("qty-input"), d)->setText(value);
        click(QStringLiteral("qty-ok"), d);
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return !findByKey<QDialog>(QStringLiteral("qty-dialog")); }, 2000));
        QTest::qWait(30);
    }
    // Picks a cart of the open list whose pick button's key starts so.
    void pickHeld(const QString& prefix) {
        QDialog* list = dialog("held-carts-dialog");
        ASSERT_NE(list, nullptr);
        QPushButton* pick = nullptr;
        for (QPushButton* b : list->findChildren<QPushButton*>())
            if (b->objectName().startsWith(prefix)) pick = b;
        ASSERT_NE(pick, nullptr) << prefix.toStdString();
        QTest::mouseClick(pick, Qt::LeftButton);
    }
};

TEST_F(TillE2ETest, ACashierBuildsHoldsRecallsAndKeepsEveryScan) {
    // A cart another till put aside on the back-end: six soda pieces at the
    // list price, without the unit's rules.
    Json held = {{"product_id", 101}, {"name", "Soda 350ml"}, {"qty", 6.0},
                 {"price", 1000.0},   {"uom_id", 101},        {"uom_name", "Piece"}};
    {
        CartLines aside;
        aside.push_back(held);
        ASSERT_TRUE(awaitTask(HeldCarts::hold(aside, std::nullopt)));
    }

    ASSERT_TRUE(open());

    // A unit barcode, a box barcode and a typed SKU.
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    EXPECT_EQ(toInt(line(0), "uom_id"), 101);
    scan(QStringLiteral("6209000001059"));
    ASSERT_TRUE(waitLines(2));
    EXPECT_EQ(toInt(line(1), "uom_id"), 105);
    scan(QStringLiteral(" NYAMA-KG "));
    ASSERT_TRUE(waitLines(3));

    // "2,5" reads the comma as a decimal point.
    typeQty(2, QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(toNum(line(2), "qty"), 2.5);

    // The soda piece becomes a box at the box's offer.
    click(QStringLiteral("line-unit-0"));
    QDialog* picker = dialog("pack-picker");
    ASSERT_NE(picker, nullptr);
    click(QStringLiteral("pack-option-1"), picker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toInt(line(0), "uom_id") == 102; }));
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 10500);

    // Six pieces reach the quantity break.
    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(4));
    typeQty(3, QStringLiteral("6"));
    EXPECT_DOUBLE_EQ(toNum(line(3), "price"), 900);
    const Json before = CartStore::items();

    // Held without a connection, then recalled onto the empty till.
    backend.answer("POST", "/pos/carts/hold", Answer::dropped());
    click(QStringLiteral("hold-cart"));
    ASSERT_TRUE(waitLines(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }));
    EXPECT_EQ(lastBar(), QStringLiteral("No connection. The sale is held on this phone."));
    shop->mount(backend);
    click(QStringLiteral("recall-cart"));
    pickHeld(QStringLiteral("held-pick-local"));
    ASSERT_TRUE(waitLines(4));
    EXPECT_EQ(Json(CartStore::items()), before);

    // The back-end cart: the live sale is held first, then the recalled lines
    // are repriced by the next edit.
    click(QStringLiteral("pos-held-carts"));
    pickHeld(QStringLiteral("held-pick-server-"));
    QDialog* ask = dialog("choice-dialog");
    ASSERT_NE(ask, nullptr);
    click(QStringLiteral("recall-hold-first"), ask);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return CartStore::items().size() == 1 && toNum(line(0), "qty") == 6; }));
    EXPECT_EQ(lastBar(), QStringLiteral("Restored 1 items"));
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 1000);
    click(QStringLiteral("qty-plus-0"));
    click(QStringLiteral("qty-minus-0"));
    EXPECT_DOUBLE_EQ(toNum(line(0), "qty"), 6);
    EXPECT_DOUBLE_EQ(toNum(line(0), "price"), 900);

    // A second scan while the first waits on a slow lookup: neither is lost.
    Json unknown = shop->products()[0];
    unknown["id"] = 555;
    unknown["barcode"] = "7771112223334";
    Answer slow = Answer::json(200, Json{{"data", unknown}});
    slow.delayMs = 600;
    backend.answer("GET", "/products/barcode/*", slow);
    scan(QStringLiteral("7771112223334"));
    scan(QStringLiteral("6209000001059"));
    ASSERT_TRUE(waitLines(3));
    EXPECT_EQ(toInt(line(1), "uom_id"), 105);
    EXPECT_EQ(toInt(line(2), "product_id"), 555);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("cart-total"), window.get())->text(),
              tsh(Json(6 * 900 + toNum(line(1), "price") + toNum(line(2), "price"))));
}

// A credit sale reaches the back-end and is booked, but its answer is lost;
// offline a credit sale is refused. The cashier empties the cart line by line
// and sells the next customer a box for cash: two sales under two references,
// and the second receipt is the second sale's.
TEST_F(TillE2ETest, ASaleBookedWithoutAnswerThenTheNextSaleAreTwoSales) {
    auto lose = std::make_shared<std::atomic<bool>>(true);
    backend.handle("POST", "/pos/invoices",
                   withFaults(
                       shop->handler("POST", "/pos/invoices"),
                       [lose](const RecordedRequest&) {
                           return Fault{*lose ? FaultKind::DropAfter : FaultKind::None, 0};
                       },
                       0));
    ASSERT_TRUE(open());

    scan(QStringLiteral("6209000001011"));
    ASSERT_TRUE(waitLines(1));
    scan(QStringLiteral("NYAMA-KG"));
    ASSERT_TRUE(waitLines(2));

    click(QStringLiteral("complete-sale"), screen);
    QDialog* checkout = dialog("checkout-dialog");
    ASSERT_NE(checkout, nullptr);
    auto* picker = requireByKey<QComboBox>(QStringLiteral("customer-picker"), checkout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isEnabled() && picker->count() > 1; }));
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    click(QStringLiteral("method-credit"), checkout);
    click(QStringLiteral("complete-sale"), checkout);
    MessageBar* bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        bar = findByKey<MessageBar>(QStringLiteral("message-bar"), checkout);
        return bar && bar->isVisible() && !bar->text().isEmpty();
    }));
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("No connection. A credit sale")));
    ASSERT_EQ(shop->saleCount(), 1u);
    const std::string creditRef =
        toText(backend.requestsTo("POST", "/pos/invoices").front().json(), "client_ref")
            .toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dynamic_cast<CheckoutDialog*>(checkout)->busy(); }));
    click(QStringLiteral("checkout-cancel"), checkout);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return !findByKey<QDialog>(QStringLiteral("checkout-dialog")); }));

    // Line by line down to an empty cart; the next customer takes a box.
    click(QStringLiteral("qty-minus-0"), screen);
    ASSERT_TRUE(waitLines(1));
    click(QStringLiteral("qty-minus-0"), screen);
    ASSERT_TRUE(waitLines(0));
    *lose = false;
    scan(QStringLiteral("6209000001059"));
    ASSERT_TRUE(waitLines(1));
    click(QStringLiteral("complete-sale"), screen);
    checkout = dialog("checkout-dialog");
    ASSERT_NE(checkout, nullptr);
    click(QStringLiteral("complete-sale"), checkout);
    QDialog* receipt = dialog("receipt-dialog");
    ASSERT_NE(receipt, nullptr);

    EXPECT_EQ(shop->saleCount(), 2u);
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    const std::string cashRef = toText(posts.back().json(), "client_ref").toStdString();
    EXPECT_NE(cashRef, creditRef);
    EXPECT_EQ(shop->bookingsOf(creditRef), 1u);
    EXPECT_EQ(shop->bookingsOf(cashRef), 1u);
    EXPECT_EQ(toText(posts.back().json(), "invoice_type"), "cash");
    QStringList paper;
    for (QLabel* l : requireByKey<QWidget>(QStringLiteral("receipt-paper-content"), receipt)
                         ->findChildren<QLabel*>())
        paper << l->text();
    const QString text = paper.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Receipt no: INV-000002"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Biskuti Marie 100g (Box (12))")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Nyama"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CASH"))) << text.toStdString();
    click(QStringLiteral("receipt-close"), receipt);
}

}  // namespace
}  // namespace norix
