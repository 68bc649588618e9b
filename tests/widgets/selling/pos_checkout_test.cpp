// The sale screen's hand-off to the checkout and what follows a sale or a
// quotation, through the real screen and dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <memory>

#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/pos_screen.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/selling/bluetooth_printer.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/printer_service.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/message_bar.h"
#include "platform/charset.h"
#include "tests/backend/checkout_routes.h"
#include "tests/backend/faults.h"
#include "tests/support/app_fixture.h"
#include "tests/support/capture_printer.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

class PosCheckoutTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        awaitTask(ApiService::setToken(QStringLiteral("tok-till")));
        awaitTask(
            Session::save(Json{{"id", 1}, {"permissions", {"sales.checkout", "sales.quote"}}}));
        testing::installCheckoutRoutes(backend, shop);
        backend.answerJson(
            "GET", "/products", 200,
            {{"data",
              {{{"id", 7}, {"name", "Rice"}, {"retail_price", 2000}, {"stock_level", 5}},
               {{"id", 8}, {"name", "Salt"}, {"retail_price", 500}}}},
             {"last_page", 1}});
        CartStore::clear();
        screen = std::make_unique<PosScreen>();
        screen->resize(1200, 800);
        screen->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->loading(); }, 5000));
        ASSERT_EQ(screen->products().size(), 2u);
        CartStore::items().push_back(
            {{"product_id", 7}, {"name", "Rice"}, {"qty", 2}, {"price", 2000}});
        CartStore::items().push_back(
            {{"product_id", 8}, {"name", "Salt"}, {"qty", 1}, {"price", 500}});
    }
    void TearDown() override {
        screen.reset();
        CartStore::clear();
        ApiFixture::TearDown();
    }
    QDialog* waitFor(const char* key) {
        QDialog* d = nullptr;
        const bool up = QTest::qWaitFor([&] {
            d = findByKey<QDialog>(QString::fromLatin1(key));
            return d && d->isVisible();
        });
        return up ? d : nullptr;
    }
    double stockOf(std::size_t i) { return toNum(screen->products()[i], "stock_level"); }
    // The shop books every sale it is sent, and while `lose` is set the
    // answer is lost on the way back: the connection closes unanswered.
    void loseAnswersWhile(std::shared_ptr<std::atomic<bool>> lose) {
        backend.handle("POST", "/pos/invoices",
                       withFaults(
                           testing::checkoutSaleHandler(shop),
                           [lose](const RecordedRequest&) {
                               return Fault{*lose ? FaultKind::DropAfter : FaultKind::None, 0};
                           },
                           0));
    }
    QDialog* openCheckout() {
        screen->checkout();
        QDialog* checkout = waitFor("checkout-dialog");
        if (checkout && !QTest::qWaitFor([&] {
                return requireByKey<QComboBox>("customer-picker", checkout)->isEnabled();
            }))
            return nullptr;
        return checkout;
    }
    void press(const char* key, QWidget* root) {
        QTest::mouseClick(requireByKey<QPushButton>(QString::fromLatin1(key), root),
                          Qt::LeftButton);
    }
    void typeIn(const char* key, const char* text, QWidget* root) {
        auto* box = requireByKey<QLineEdit>(QString::fromLatin1(key), root);
        box->selectAll();
        QTest::keyClicks(box, QString::fromUtf8(text));
    }
    // The red bar over the checkout's body, once shown.
    QString shownMessage(QWidget* checkout) {
        MessageBar* bar = nullptr;
        if (!QTest::qWaitFor([&] {
                bar = findByKey<MessageBar>("message-bar", checkout);
                return bar && bar->isVisible() && !bar->text().isEmpty();
            }))
            return QStringLiteral("(no message)");
        return bar->text();
    }
    void cancelCheckout(QDialog* checkout) {
        QTRY_VERIFY(!requireByKey<QPushButton>("checkout-cancel", checkout)->isHidden() &&
                    requireByKey<QPushButton>("checkout-cancel", checkout)->isEnabled());
        press("checkout-cancel", checkout);
        QTRY_VERIFY(!findByKey<QDialog>("checkout-dialog"));
    }
    // Every text of the receipt on screen, one line each.
    static QString receiptText(QDialog* receipt) {
        QStringList out;
        for (QLabel* l :
             requireByKey<QWidget>("receipt-paper-content", receipt)->findChildren<QLabel*>())
            out << l->text();
        return out.join(QLatin1Char('\n'));
    }
    std::vector<std::string> postedRefs() {
        std::vector<std::string> refs;
        for (const auto& p : backend.requestsTo("POST", "/pos/invoices"))
            refs.push_back(toText(p.json(), "client_ref").toStdString());
        return refs;
    }

    std::shared_ptr<testing::CheckoutShop> shop = std::make_shared<testing::CheckoutShop>();
    std::unique_ptr<PosScreen> screen;
};

TEST_F(PosCheckoutTest, CompletedSaleLowersStockClearsTheCartAndShowsTheReceipt) {
    screen->checkout();
    QDialog* checkout = waitFor("checkout-dialog");
    ASSERT_TRUE(checkout);
    QTest::mouseClick(requireByKey<QPushButton>("complete-sale", checkout), Qt::LeftButton);
    ASSERT_TRUE(waitFor("receipt-dialog"));
    EXPECT_TRUE(CartStore::items().empty());
    EXPECT_EQ(stockOf(0), 3);
    EXPECT_FALSE(isPresent(screen->products()[1], "stock_level"));
    EXPECT_EQ(shop->bookedCount(), 1u);
}

// The whole till: a sale completed through the sale screen and the checkout
// comes out at once on the network printer, cut at the end, with its lines.
TEST_F(PosCheckoutTest, CompletedSalePrintsAutomaticallyOnTheNetworkPrinter) {
    awaitTask(BluetoothPrinter::setAutoPrint(true));
    testing::CapturePrinter printer;
    ASSERT_TRUE(
        awaitTask(PrinterService::connectNetwork(QStringLiteral("127.0.0.1"), printer.port())));
    screen->checkout();
    QDialog* checkout = waitFor("checkout-dialog");
    ASSERT_TRUE(checkout);
    QTest::mouseClick(requireByKey<QPushButton>("complete-sale", checkout), Qt::LeftButton);
    ASSERT_TRUE(waitFor("receipt-dialog"));
    const QByteArray feedAndCut("\n\n\n\n\n\x1dV0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.all().endsWith(feedAndCut); }, 5000));
    const QString paper =
        platform::StandardCharset().decode(printer.all(), platform::Encoding::Cp1252);
    EXPECT_TRUE(paper.contains(QStringLiteral("Rice"))) << paper.toStdString();
    EXPECT_TRUE(paper.contains(QStringLiteral("Salt"))) << paper.toStdString();
    EXPECT_TRUE(paper.contains(QStringLiteral("4,500"))) << paper.toStdString();
}

TEST_F(PosCheckoutTest, QuotationLowersNoStock) {
    screen->checkout();
    QDialog* checkout = waitFor("checkout-dialog");
    ASSERT_TRUE(checkout);
    QTest::mouseClick(requireByKey<QPushButton>("save-quote", checkout), Qt::LeftButton);
    ASSERT_TRUE(waitFor("receipt-dialog"));
    EXPECT_TRUE(CartStore::items().empty());
    EXPECT_EQ(stockOf(0), 5);
}

TEST_F(PosCheckoutTest, DismissedCheckoutKeepsTheCart) {
    screen->checkout();
    QDialog* checkout = waitFor("checkout-dialog");
    ASSERT_TRUE(checkout);
    QTest::mouseClick(requireByKey<QPushButton>("checkout-cancel", checkout), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !findByKey<QDialog>("checkout-dialog"); }));
    EXPECT_EQ(CartStore::items().size(), 2u);
    EXPECT_EQ(stockOf(0), 5);
}

// A sale booked whose answer was lost, then refused by an offline rule (a
// discount without "sales.discount"): the cashier empties the cart and rings
// up the next customer, whose sale is booked on its own with its own receipt.
TEST_F(PosCheckoutTest, TheNextSaleAfterABookedSaleWhoseAnswerWasLostIsANewSale) {
    auto lose = std::make_shared<std::atomic<bool>>(true);
    loseAnswersWhile(lose);
    QDialog* checkout = openCheckout();
    ASSERT_TRUE(checkout);
    typeIn("discount-box", "500", checkout);
    press("complete-sale", checkout);
    EXPECT_TRUE(shownMessage(checkout).startsWith("No connection. A discount needs a supervisor"));
    ASSERT_EQ(shop->bookedCount(), 1u);
    cancelCheckout(checkout);

    // The salt stepped down to nothing, the rice removed: an empty cart.
    QTest::mouseClick(requireByKey<QWidget>("qty-minus-1", screen.get()), Qt::LeftButton);
    screen->removeLine(0);
    ASSERT_TRUE(CartStore::items().empty());
    *lose = false;
    awaitTask(screen->addToCart(screen->products()[1]));
    ASSERT_EQ(CartStore::items().size(), 1u);
    checkout = openCheckout();
    ASSERT_TRUE(checkout);
    press("complete-sale", checkout);
    QDialog* receipt = waitFor("receipt-dialog");
    ASSERT_TRUE(receipt);

    const auto refs = postedRefs();
    ASSERT_GE(refs.size(), 2u);
    EXPECT_NE(refs.front(), refs.back());
    EXPECT_EQ(shop->bookedCount(), 2u);
    const QString paper = receiptText(receipt);
    EXPECT_TRUE(paper.contains("INV-2")) << paper.toStdString();
    EXPECT_FALSE(paper.contains("INV-1")) << paper.toStdString();
    EXPECT_TRUE(paper.contains("Salt")) << paper.toStdString();
    EXPECT_FALSE(paper.contains("Rice")) << paper.toStdString();
}

// A credit sale booked whose answer was lost is refused offline; the cashier
// takes cash instead. The till says the first may be booked and asks; the
// cash sale is queued under a reference of its own, so the upload books it
// beside the credit sale instead of being answered with it.
TEST_F(PosCheckoutTest, ACreditSaleLostAndSwitchedToCashIsAskedAndQueuedAsANewSale) {
    {
        std::lock_guard lock(shop->mutex);
        shop->customers = Json::array({{{"id", 4}, {"name", "Amina"}, {"credit_limit", 0}}});
    }
    auto lose = std::make_shared<std::atomic<bool>>(true);
    loseAnswersWhile(lose);
    QDialog* checkout = openCheckout();
    ASSERT_TRUE(checkout);
    auto* picker = requireByKey<QComboBox>("customer-picker", checkout);
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    press("method-credit", checkout);
    press("complete-sale", checkout);
    EXPECT_TRUE(shownMessage(checkout).startsWith("No connection. A credit sale"));
    ASSERT_EQ(shop->bookedCount(), 1u);
    const std::string creditRef = postedRefs().front();
    const std::size_t postsBefore = postedRefs().size();

    press("method-cash", checkout);
    press("complete-sale", checkout);
    QDialog* ask = waitFor("confirm-dialog");
    ASSERT_TRUE(ask);
    const QString question = requireByKey<QLabel>("dialog-message", ask)->text();
    EXPECT_TRUE(question.contains("may have been recorded")) << question.toStdString();
    EXPECT_TRUE(question.contains("will be a new sale")) << question.toStdString();
    // Not now: nothing is sent, nothing is queued.
    press("dialog-cancel", ask);
    QTRY_VERIFY(!findByKey<QDialog>("confirm-dialog"));
    QTest::qWait(50);
    EXPECT_EQ(postedRefs().size(), postsBefore);
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
    EXPECT_TRUE(checkout->isVisible());

    press("complete-sale", checkout);
    ask = waitFor("confirm-dialog");
    ASSERT_TRUE(ask);
    // A code scanned meanwhile ends with Enter: that answers nothing.
    QTest::keyClicks(ask, QStringLiteral("6001234567890"));
    QTest::keyClick(ask, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(ask->isVisible());
    EXPECT_EQ(postedRefs().size(), postsBefore);
    press("confirm-new-sale", ask);
    QDialog* receipt = waitFor("receipt-dialog");
    ASSERT_TRUE(receipt);
    EXPECT_TRUE(receiptText(receipt).contains("OFFLINE-"));
    const auto queued = awaitTask(OfflineSales::all());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_NE(queued[0].clientRef.toStdString(), creditRef);
    EXPECT_EQ(toText(queued[0].body, "invoice_type"), "cash");
    for (std::size_t i = postsBefore; i < postedRefs().size(); ++i)
        EXPECT_NE(postedRefs()[i], creditRef);

    // Back online, the upload books the cash sale beside the credit sale.
    *lose = false;
    const SyncResult sent = awaitTask(OfflineSales::sync());
    EXPECT_EQ(sent.sent, 1);
    EXPECT_EQ(shop->bookedCount(), 2u);
}

// A sale answered 2xx without the booked sale's id or number: the till
// keeps the sale, says the answer could not be read, shows no receipt; the
// retry resends it and the back-end answers with the one booking.
TEST_F(PosCheckoutTest, AnAnswerWithoutTheSaleKeepsTheCartAndTheRetryIsBookedOnce) {
    auto answered = std::make_shared<std::atomic<int>>(0);
    RouteHandler real = testing::checkoutSaleHandler(shop);
    backend.handle("POST", "/pos/invoices", [real, answered](const RecordedRequest& r) {
        Answer booked = real(r);
        if ((*answered)++ > 0) return booked;
        return Answer::json(201, Json{{"data",
                                       {{"id", nullptr},
                                        {"invoice_no", nullptr},
                                        {"grand_total", nullptr},
                                        {"created_at", nullptr}}}});
    });
    QPointer<QDialog> checkout = openCheckout();
    ASSERT_TRUE(checkout);
    press("complete-sale", checkout);
    // Either the checkout tells, or (as it did) it closes with a receipt.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!checkout || !checkout->isVisible()) return true;
        auto* bar = findByKey<MessageBar>("message-bar", checkout);
        return bar && bar->isVisible();
    }));
    ASSERT_TRUE(checkout && checkout->isVisible()) << "the checkout closed";
    EXPECT_EQ(findByKey<QDialog>("receipt-dialog"), nullptr);
    EXPECT_TRUE(shownMessage(checkout).startsWith("The answer to this sale could not be read."));
    EXPECT_EQ(CartStore::items().size(), 2u);
    EXPECT_EQ(stockOf(0), 5);

    QTRY_VERIFY(requireByKey<QPushButton>("complete-sale", checkout)->isEnabled());
    press("complete-sale", checkout);
    QDialog* receipt = waitFor("receipt-dialog");
    ASSERT_TRUE(receipt);
    EXPECT_TRUE(receiptText(receipt).contains("INV-1"));
    const auto refs = postedRefs();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0], refs[1]);
    EXPECT_EQ(shop->bookedCount(), 1u);
    EXPECT_TRUE(CartStore::items().empty());
}

// Every way the cashier can empty the cart starts a new sale: after a try of
// unknown outcome (a server error), the same goods rung up again are sold
// under a new reference.
struct EmptyingCase {
    const char* name;
    std::function<void(PosCheckoutTest&, PosScreen&)> empty;
};

class PosCartEmptied : public PosCheckoutTest, public ::testing::WithParamInterface<EmptyingCase> {
  public:
    void typeZero(PosScreen& s, int index) {
        const std::size_t lines = CartStore::items().size();
        startDetached(s.typeQty(index), QStringLiteral("type quantity"));
        QDialog* d = waitFor("qty-dialog");
        ASSERT_TRUE(d);
        requireByKey<QLineEdit>("qty-input", d)->setText(QStringLiteral("0"));
        press("qty-ok", d);
        QTRY_VERIFY(CartStore::items().size() == lines - 1);
    }
};

TEST_P(PosCartEmptied, TheSameGoodsRungUpAgainAreANewSale) {
    backend.answerSequence("POST", "/pos/invoices", {Answer::json(503, {{"message", "Busy"}})});
    QDialog* checkout = openCheckout();
    ASSERT_TRUE(checkout);
    press("complete-sale", checkout);
    EXPECT_EQ(shownMessage(checkout), "Busy");
    cancelCheckout(checkout);
    testing::installCheckoutRoutes(backend, shop);

    GetParam().empty(*this, *screen);
    ASSERT_TRUE(CartStore::items().empty());
    awaitTask(screen->addToCart(screen->products()[0]));
    ASSERT_EQ(CartStore::items().size(), 1u);
    checkout = openCheckout();
    ASSERT_TRUE(checkout);
    press("complete-sale", checkout);
    ASSERT_TRUE(waitFor("receipt-dialog"));
    const auto refs = postedRefs();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_NE(refs[0], refs[1]);
    EXPECT_EQ(shop->bookedCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PosCartEmptied,
    ::testing::Values(EmptyingCase{"LinesRemoved",
                                   [](PosCheckoutTest&, PosScreen& s) {
                                       s.removeLine(1);
                                       s.removeLine(0);
                                   }},
                      EmptyingCase{"StepsToNothing",
                                   [](PosCheckoutTest&, PosScreen& s) {
                                       s.changeQty(1, -1);
                                       s.changeQty(0, -1);
                                       s.changeQty(0, -1);
                                   }},
                      EmptyingCase{"QuantitiesTypedZero",
                                   [](PosCheckoutTest& test, PosScreen& s) {
                                       static_cast<PosCartEmptied&>(test).typeZero(s, 1);
                                       static_cast<PosCartEmptied&>(test).typeZero(s, 0);
                                   }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace norix
