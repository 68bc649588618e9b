// The checkout from the cashier's side: real dialog, real clicks, the test
// back-end's checkout shop.
#include "app/screens/selling/checkout_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/screens/selling/till_colours.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/selling/cart_store.h"
#include "app/services/session.h"
#include "app/widgets/message_bar.h"
#include "platform/registry.h"
#include "tests/backend/checkout_routes.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screenshot.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Drives the real checkout dialog with clicks and key presses, then checks both ends of the sale:
// what the dialog shows or returns as its outcome, and the JSON that reached the back-end. SetUp
// signs in, installs the checkout routes and puts one line of 12,400 in the cart before a test
// opens the dialog. Tests put a failing or slow answer over the invoice route and install the
// routes again to bring the back-end back. The shop object is shared with those routes, so its
// count of booked sales spans such an outage. The cart is static state and is cleared on both
// sides of a test.
class CheckoutDialogTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        awaitTask(ApiService::setToken(QStringLiteral("tok-till")));
        // This session names no Lipa Namba provider, so that method is missing unless a test signs
        // in again through signInWithLipa.
        awaitTask(
            Session::save(Json{{"id", 1}, {"permissions", {"sales.checkout", "sales.quote"}}}));
        // The single customer sits at index 1 of the picker once loaded. Her free credit of
        // 500,000 is well above the 12,400 of the cart.
        shop->customers = Json::array(
            {{{"id", 4}, {"name", "Amina"}, {"credit_limit", 500000}, {"outstanding_balance", 0}}});
        testing::installCheckoutRoutes(backend, shop);
        CartStore::clear();
        CartStore::items().push_back(
            {{"product_id", 7}, {"name", "Rice"}, {"qty", 1}, {"price", 12400}});
        window = std::make_unique<QWidget>();
        window->resize(900, 800);
        window->show();
    }
    void TearDown() override {
        // The QPointer gives null when the dialog already went with its parent, and deleting null
        // does nothing. Otherwise the dialog goes before the window that owns it.
        delete dialog.data();
        window.reset();
        CartStore::clear();
        ApiFixture::TearDown();
    }
    void open() {
        // The total is passed as a fixed 12,400 and does not follow the cart, even where a test
        // raises the price of the line. The pointer is simply overwritten, so a test that opens
        // twice deletes the first dialog itself.
        dialog = new CheckoutDialog(CartStore::items(), 12400, CartStore::quoteId(),
                                    CartStore::customerId(), window.get());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
        // The picker is enabled once the customer list has loaded; waiting for it keeps the first
        // clicks from racing with that load.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return requireByKey<QComboBox>("customer-picker", dialog)->isEnabled(); }));
    }
    // The key is read as UTF-8 because one number pad key has a symbol in its name. A failed
    // ASSERT leaves this helper only, and the test goes on after it.
    void click(const char* key) {
        auto* b = requireByKey<QPushButton>(QString::fromUtf8(key), dialog);
        ASSERT_TRUE(b->isVisible())
            << key << " parent visible " << b->parentWidget()->isVisible() << " hidden "
            << b->isHidden() << " count "
            << findAllByKey<QPushButton>(QString::fromLatin1(key), dialog).size();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void type(const char* key, const char* text) {
        auto* box = requireByKey<QLineEdit>(QString::fromLatin1(key), dialog);
        // With the old text selected, the first key replaces it. Typing key by key also makes the
        // dialog react to the half-entered values, as it does for a cashier.
        box->selectAll();
        QTest::keyClicks(box, QString::fromUtf8(text));
    }
    QString text(const char* key) {
        return requireByKey<QLabel>(QString::fromLatin1(key), dialog)->text();
    }
    bool finished() {
        // Finished means hidden, not deleted: a dialog that is gone does not count, so after a
        // true result the outcome can still be read from it.
        return QTest::qWaitFor([&] { return dialog && !dialog->isVisible(); }, 5000);
    }
    // The red bar over the dialog's body.
    QString shownMessage() {
        MessageBar* bar = nullptr;
        // The bar appears only after a reply or a check has failed, so it is polled. The text in
        // brackets turns a missing bar into a readable mismatch in a comparison.
        if (!QTest::qWaitFor([&] {
                bar = findByKey<MessageBar>("message-bar", dialog);
                return bar && bar->isVisible();
            }))
            return QStringLiteral("(no message)");
        EXPECT_TRUE(bar->isError());
        return bar->text();
    }
    void signInWithLipa(Json providers) {
        // The permissions are repeated because a whole session object is saved here. Call it
        // before open(), so the dialog is built with the providers in place.
        awaitTask(Session::save(Json{{"id", 1},
                                     {"permissions", {"sales.checkout", "sales.quote"}},
                                     {"lipa_providers", std::move(providers)}}));
    }
    QDialog* lipaDialog() {
        QDialog* lipa = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Searched for without a parent, unlike the widgets inside the checkout. After a
            // timeout the result can be null, which callers check before using it.
            lipa = findByKey<QDialog>(QStringLiteral("lipa-dialog"));
            return lipa && lipa->isVisible();
        }));
        return lipa;
    }

    // A barcode scanner: the code's digits and Enter, as fast as keys go,
    // into whatever has the focus.
    static void scanner(const QString& code) {
        // The focus is looked up again before Enter, because the digits may have moved it. Without
        // a focused widget the keys go to the active window.
        QWidget* target = QApplication::focusWidget();
        if (!target) target = QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClicks(target, code);
        target = QApplication::focusWidget() ? QApplication::focusWidget() : target;
        QTest::keyClick(target, Qt::Key_Return);
    }
    QLineEdit* focusedAmount() {
        // A widget gets the keyboard focus only while its window is active, so the activation is
        // awaited first.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
        auto* amount = requireByKey<QLineEdit>("pay-amount", dialog);
        EXPECT_TRUE(QTest::qWaitFor([&] { return amount->hasFocus(); }));
        return amount;
    }
    bool nothingPosted() {
        // A stray post gets 250 ms to show up before the requests are counted. The count covers
        // the whole test, so this works only before the first intended post.
        QTest::qWait(250);
        return backend.requestsTo("POST", "/pos/invoices").empty();
    }

    std::shared_ptr<testing::CheckoutShop> shop = std::make_shared<testing::CheckoutShop>();
    std::unique_ptr<QWidget> window;
    // A QPointer, because a test can delete the parent screen and the dialog with it; the pointer
    // then turns null instead of dangling.
    QPointer<CheckoutDialog> dialog;
};

TEST_F(CheckoutDialogTest, CashSaleWithChange) {
    open();
    EXPECT_EQ(requireByKey<QLineEdit>("pay-amount", dialog)->text(), "12400");
    // The quick amounts start above what is due: 12,400 goes up to 13,000, while 12,000 would not
    // cover the sale and is not offered.
    EXPECT_EQ(requireByKey<QPushButton>("quick-13000", dialog)->text(), "13,000");
    EXPECT_EQ(findByKey<QPushButton>("quick-12000", dialog), nullptr);
    click("quick-15000");
    // 15,000 received less 12,400 due leaves 2,600.
    EXPECT_EQ(text("change-due"), "TSh 2,600");
    EXPECT_EQ(text("still-due"), "TSh 0");
    EXPECT_FALSE(saveScreenshot(dialog, QStringLiteral("checkout_cash")).isEmpty());
    click("complete-sale");
    ASSERT_TRUE(finished());

    const Json result = *dialog->outcome();
    EXPECT_EQ(toText(result, "action"), "complete");
    EXPECT_TRUE(isTrue(result, "sold"));
    EXPECT_EQ(toNum(field(result, "invoice"), "tendered"), 15000);
    EXPECT_EQ(toNum(field(result, "invoice"), "change"), 2600);
    EXPECT_EQ(toText(field(result, "invoice"), "invoice_type"), "cash");
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_EQ(posts.size(), 1u);
    // The post carries the full 15,000 handed over, not the 12,400 due; the change stands apart on
    // the invoice.
    EXPECT_EQ(field(posts[0].json(), "payments"),
              Json::array({{{"method", "cash"}, {"amount", 15000.0}}}));
}

TEST_F(CheckoutDialogTest, SplitCashAndCard) {
    open();
    click("method-card");
    type("pay-reference", "A1");
    type("pay-amount", "5,000");
    click("add-payment");
    // 12,400 less the 5,000 by card leaves 7,400, which the box now offers. With a part already
    // paid, the sale can no longer become a credit sale.
    EXPECT_EQ(requireByKey<QLineEdit>("pay-amount", dialog)->text(), "7400");
    EXPECT_FALSE(requireByKey<QPushButton>("method-credit", dialog)->isEnabled());
    // The box only follows what is due: adding it as cash would book cash nobody took.
    click("add-payment");
    ASSERT_NE(findByKey<QPushButton>("remove-payment-0", dialog), nullptr);
    EXPECT_EQ(findByKey<QPushButton>("remove-payment-1", dialog), nullptr);
    // The method is back to cash after the card payment was added. 8,000 against the remaining
    // 7,400 gives 600 change, and completing the sale takes this typed amount as the second
    // payment without another press of add-payment.
    type("pay-amount", "8000");
    EXPECT_EQ(text("change-due"), "TSh 600");
    click("complete-sale");
    ASSERT_TRUE(finished());
    const Json invoice = field(*dialog->outcome(), "invoice");
    EXPECT_EQ(toText(invoice, "invoice_type"), "Card + Cash");
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(field(posts[0].json(), "payments"),
              Json::array({{{"method", "card"}, {"amount", 5000.0}, {"reference_no", "A1"}},
                           {{"method", "cash"}, {"amount", 8000.0}}}));
}

TEST_F(CheckoutDialogTest, CardAboveTheAmountDueIsRefused) {
    open();
    click("method-card");
    type("pay-reference", "A1");
    // 600 more than the 12,400 due. On cash this would be change; on a card it is refused before
    // anything is sent.
    type("pay-amount", "13000");
    click("complete-sale");
    EXPECT_EQ(shownMessage(), "Only cash can be more than what is due.");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 0u);
}

TEST_F(CheckoutDialogTest, DiscountWithTextIsRefusedAndCommasAreRead) {
    open();
    type("discount-box", "1,400");
    // The comma is read as a thousands separator: 12,400 less 1,400 is 11,000.
    EXPECT_EQ(text("pay-total"), "TSh 11,000");
    // The box accepts the letter while typing, so the check when completing the sale has to stop
    // it; no request goes out.
    type("discount-box", "12a");
    click("complete-sale");
    EXPECT_EQ(shownMessage(), "Enter the discount as a number.");
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 0u);
}

TEST_F(CheckoutDialogTest, CreditSaleTimedOutCannotBeSwitchedToCashAndQueued) {
    open();
    auto* picker = requireByKey<QComboBox>("customer-picker", dialog);
    picker->setCurrentIndex(1);
    // Qt sends activated only when a user picks an entry, not for setCurrentIndex, so the signal
    // is raised by hand to make the dialog take the customer.
    emit picker->activated(1);
    click("method-credit");
    // The connection drops after 600 ms, which leaves the dialog busy long enough for the checks
    // below.
    backend.answer("POST", "/pos/invoices", Answer::dropped(600));
    click("complete-sale");
    ASSERT_TRUE(dialog->busy());
    // Busy: nothing closes it, and no input changes the sale.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(requireByKey<QPushButton>("checkout-cancel", dialog)->isEnabled());
    EXPECT_FALSE(requireByKey<QPushButton>("method-cash", dialog)->isEnabled());
    EXPECT_FALSE(requireByKey<QLineEdit>("discount-box", dialog)->isEnabled());
    // Waiting for the message also waits for the busy time to end. Unlike a cash sale, a credit
    // sale is not put in the offline queue, so the queue must stay empty.
    EXPECT_TRUE(shownMessage().startsWith("No connection. A credit sale"));
    EXPECT_FALSE(dialog->busy());
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());

    // Back online, the retry of the timed-out sale carries the same reference.
    testing::installCheckoutRoutes(backend, shop);
    click("complete-sale");
    ASSERT_TRUE(finished());
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_GE(posts.size(), 2u);
    // The shared reference ties the attempts together as one sale, and the shop ends up with a
    // single booking.
    for (const auto& post : posts)
        EXPECT_EQ(toText(post.json(), "client_ref"), toText(posts.back().json(), "client_ref"));
    EXPECT_EQ(toText(posts.back().json(), "invoice_type"), "credit");
    EXPECT_EQ(shop->bookedCount(), 1u);
}

TEST_F(CheckoutDialogTest, ASaleBookedAfterItsScreenWentEmptiesTheTillAndSaysSo) {
    // The sale screen the checkout belongs to, inside the main window.
    auto* screen = new QWidget(window.get());
    screen->show();
    // The dialog's parent is the screen here, not the window, so deleting the screen takes the
    // dialog along.
    dialog = new CheckoutDialog(CartStore::items(), 12400, std::nullopt, std::nullopt, screen);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requireByKey<QComboBox>("customer-picker", dialog)->isEnabled(); }));
    Answer slow =
        Answer::json(201, Json{{"invoice", {{"invoice_no", "INV-0042"}, {"grand_total", 12400}}}});
    // Half a second keeps the post unanswered while the screen is deleted.
    slow.delayMs = 500;
    backend.answer("POST", "/pos/invoices", slow);
    click("complete-sale");
    ASSERT_TRUE(dialog->busy());
    // A session ended elsewhere replaces the screens while the post runs.
    delete screen;
    EXPECT_TRUE(dialog.isNull());

    // The booked sale leaves the till, and the main window says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CartStore::items().empty(); }, 5000));
    MessageBar* bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        bar = findByKey<MessageBar>("message-bar", window.get());
        return bar && bar->isVisible();
    }));
    EXPECT_EQ(bar->text(), "Sale recorded: INV-0042");
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 1u);
}

TEST_F(CheckoutDialogTest, ASaleThatFailedAfterItsScreenWentKeepsTheTill) {
    auto* screen = new QWidget(window.get());
    screen->show();
    dialog = new CheckoutDialog(CartStore::items(), 12400, std::nullopt, std::nullopt, screen);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requireByKey<QComboBox>("customer-picker", dialog)->isEnabled(); }));
    Answer refused = Answer::json(422, Json{{"message", "Out of stock"}});
    refused.delayMs = 300;
    backend.answer("POST", "/pos/invoices", refused);
    click("complete-sale");
    delete screen;
    // First the request must have arrived, then 600 ms outlast the reply's 300 ms delay. Checking
    // the cart sooner would pass before the refusal had been handled at all.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return backend.requestsTo("POST", "/pos/invoices").size() == 1u; }, 5000));
    QTest::qWait(600);
    EXPECT_EQ(CartStore::items().size(), 1u);
}

TEST_F(CheckoutDialogTest, RetryAfterAFailureSendsTheSameReference) {
    // A 500 is an answer, not a lost connection: the dialog stays open with the server's message
    // and the cashier can try again.
    backend.answerSequence("POST", "/pos/invoices",
                           {Answer::json(500, {{"message", "Try again"}})});
    open();
    click("complete-sale");
    EXPECT_EQ(shownMessage(), "Try again");
    // Puts the working routes back, so the second click reaches a shop that books the sale.
    testing::installCheckoutRoutes(backend, shop);
    click("complete-sale");
    ASSERT_TRUE(finished());
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(toText(posts[0].json(), "client_ref"), toText(posts[1].json(), "client_ref"));
}

TEST_F(CheckoutDialogTest, SaleNeedingApprovalIsRepostedWithItAndTheSameReference) {
    // The raised price makes the back-end ask for approval. It has to be set before open(), which
    // hands the cart lines to the dialog.
    CartStore::items()[0]["price"] = 200000;
    open();
    click("complete-sale");
    QDialog* supervisor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        supervisor = findByKey<QDialog>(QStringLiteral("supervisor-dialog"));
        return supervisor && supervisor->isVisible();
    }));
    EXPECT_TRUE(dialog->busy());
    // The blanks around the address are typed on purpose; the approval that is posted has them
    // trimmed off.
    QTest::keyClicks(requireByKey<QLineEdit>("supervisor-email", supervisor), " boss@shop.tz ");
    auto* pin = requireByKey<QLineEdit>("supervisor-pin", supervisor);
    QTest::keyClicks(pin, "4321");
    // Enter after the PIN approves.
    QTest::keyClick(pin, Qt::Key_Return);
    ASSERT_TRUE(finished());
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    // The first post is the one that needed approval and the second carries it. With one reference
    // for both, the shop books the sale once.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(toText(posts[0].json(), "client_ref"), toText(posts[1].json(), "client_ref"));
    EXPECT_EQ(field(posts[1].json(), "approval"),
              (Json{{"email", "boss@shop.tz"}, {"pin", "4321"}}));
    EXPECT_EQ(shop->bookedCount(), 1u);
}

TEST_F(CheckoutDialogTest, RefusedQueueWriteKeepsTheDialogOpenWithItsMessage) {
    backend.answer("POST", "/pos/invoices", Answer::dropped());
    // Writes are refused from here on, after SetUp has stored the token and the session. The
    // dropped post then has to be saved on the device, and that fails too.
    secure->setRefuseWrites(true);
    open();
    click("complete-sale");
    EXPECT_FALSE(shownMessage().isEmpty());
    EXPECT_TRUE(dialog->isVisible());
    // No outcome means the sale counts neither as sold nor as saved, so the cashier keeps the
    // dialog and can act on the message.
    EXPECT_FALSE(dialog->outcome().has_value());
}

TEST_F(CheckoutDialogTest, SavedOfflineAndUploadedOnce) {
    backend.answer("POST", "/pos/invoices", Answer::dropped());
    open();
    click("complete-sale");
    ASSERT_TRUE(finished());
    // A cash sale that finds no connection still finishes the dialog; its invoice is marked
    // offline and waits in the queue.
    EXPECT_TRUE(isTrue(field(*dialog->outcome(), "invoice"), "offline"));
    testing::installCheckoutRoutes(backend, shop);
    awaitTask(OfflineSales::sync());
    // The second run checks that an uploaded sale is not booked again.
    awaitTask(OfflineSales::sync());
    EXPECT_EQ(shop->bookedCount(), 1u);
}

TEST_F(CheckoutDialogTest, QuotationThenSaleOfOneCartSendTwoReferences) {
    open();
    click("save-quote");
    ASSERT_TRUE(finished());
    // A quotation finishes the dialog with an outcome too, but not as sold. It is posted as
    // proforma while the outcome calls it QUOTATION.
    EXPECT_FALSE(isTrue(*dialog->outcome(), "sold"));
    EXPECT_EQ(toText(field(*dialog->outcome(), "invoice"), "invoice_type"), "QUOTATION");
    delete dialog.data();
    open();
    click("complete-sale");
    ASSERT_TRUE(finished());
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(toText(posts[0].json(), "invoice_type"), "proforma");
    // A shared reference would make the sale look like the quotation sent again.
    EXPECT_NE(toText(posts[0].json(), "client_ref"), toText(posts[1].json(), "client_ref"));
}

TEST_F(CheckoutDialogTest, LipaNambaIsOfferedOnlyToABusinessWithAProvider) {
    open();
    // The session from SetUp has no providers, so the button is not even created. The old dialog
    // is deleted before signing in again, and the next one is built from the new session.
    EXPECT_EQ(findByKey<QPushButton>("method-lipa_namba", dialog), nullptr);
    delete dialog.data();
    signInWithLipa({"selcom"});
    open();
    click("method-lipa_namba");
    // The whole remaining amount, at once; no amount box or number pad.
    EXPECT_EQ(text("paid-now"), "TSh 12,400");
    EXPECT_EQ(text("still-due"), "TSh 0");
    EXPECT_FALSE(requireByKey<QLineEdit>("pay-amount", dialog)->isVisible());
    EXPECT_FALSE(requireByKey<QPushButton>("pad-7", dialog)->isVisible());
    // One provider: no provider chips, and the phone may stay empty.
    EXPECT_EQ(findByKey<QPushButton>("lipa-provider-selcom", dialog), nullptr);
    EXPECT_EQ(requireByKey<QLineEdit>("lipa-phone", dialog)->placeholderText(),
              "Customer phone (optional)");
    // The network buttons exist but stay hidden with this provider, so visibility is tested here.
    // The provider chip above is not created at all, so there its absence is tested.
    EXPECT_FALSE(requireByKey<QPushButton>("lipa-network-Tigo", dialog)->isVisible());
}

TEST_F(CheckoutDialogTest, LipaNambaSaleConfirmedByTheProvider) {
    signInWithLipa({"selcom", "azampay"});
    // With no pending polls, the first press of the check button already finds the charge paid.
    shop->lipaPendingPolls = 0;
    open();
    click("method-lipa_namba");
    click("lipa-provider-azampay");
    EXPECT_FALSE(saveScreenshot(dialog, QStringLiteral("checkout_lipa")).isEmpty());
    EXPECT_EQ(requireByKey<QLineEdit>("lipa-phone", dialog)->placeholderText(),
              "Customer phone (required)");
    // The chosen provider needs a phone number, so an empty box is refused before anything is
    // posted.
    click("complete-sale");
    EXPECT_EQ(shownMessage(), "Enter the customer's phone number.");
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 0u);
    type("lipa-phone", "0712 345 678");
    click("lipa-network-Tigo");
    click("complete-sale");

    QDialog* lipa = lipaDialog();
    ASSERT_NE(lipa, nullptr);
    // The sale is booked; the checkout waits for the charge and cannot be left.
    EXPECT_TRUE(dialog->busy());
    EXPECT_EQ(requireByKey<QLabel>("lipa-title", lipa)->text(), "Waiting for payment");
    EXPECT_EQ(requireByKey<QLabel>("lipa-outcome", lipa)->text(),
              "A payment request was sent to the customer's phone. Ask them to approve it.");
    QTest::mouseClick(requireByKey<QPushButton>("lipa-check", lipa), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requireByKey<QLabel>("lipa-title", lipa)->text() == "Paid"; }));
    auto* done = requireByKey<QPushButton>("lipa-close", lipa);
    EXPECT_EQ(done->text(), "Done");
    QTest::mouseClick(done, Qt::LeftButton);
    ASSERT_TRUE(finished());

    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_EQ(posts.size(), 1u);
    // The phone is posted with its blanks, just as typed. The single invoice post also shows that
    // checking the charge does not send the sale again.
    EXPECT_EQ(field(posts[0].json(), "lipa"),
              (Json{{"provider", "azampay"}, {"phone", "0712 345 678"}, {"network", "Tigo"}}));
    EXPECT_EQ(field(posts[0].json(), "payments"),
              Json::array({{{"method", "lipa_namba"}, {"amount", 12400.0}}}));
    EXPECT_EQ(toText(field(*dialog->outcome(), "invoice"), "invoice_type"), "Lipa Namba");
}

TEST_F(CheckoutDialogTest, LipaNambaSaleAbandonedCompletesAwaitingPayment) {
    signInWithLipa({"selcom"});
    // With 100 pending polls the charge stays unpaid for the whole test.
    shop->lipaPendingPolls = 100;
    auto fakeLauncher = std::make_shared<fakes::FakeUrlLauncher>();
    // Opened links land in the fake's list instead of a browser, and the checks below read them
    // from there.
    platform::Registry::set<platform::UrlLauncher>(fakeLauncher);
    auto& launcher = *fakeLauncher;
    open();
    click("method-lipa_namba");
    click("complete-sale");
    QDialog* lipa = lipaDialog();
    ASSERT_NE(lipa, nullptr);
    EXPECT_EQ(requireByKey<QLabel>("pay-code", lipa)->text(), "123456");
    EXPECT_FALSE(saveScreenshot(lipa, QStringLiteral("lipa_waiting")).isEmpty());
    QTest::mouseClick(requireByKey<QPushButton>("lipa-open-link", lipa), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.opened.size() == 1; }));
    EXPECT_EQ(launcher.opened[0].toString(), "https://pay.example.tz/c/501");
    QTest::mouseClick(requireByKey<QPushButton>("lipa-send-link", lipa), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.opened.size() == 2; }));
    // No phone was given: the chat opens without a number.
    EXPECT_EQ(QString::fromLatin1(launcher.opened[1].toEncoded()),
              "https://wa.me/"
              "?text=Please%20pay%20TSh%2012%2C400%3A%20https%3A%2F%2Fpay.example.tz%2Fc%2F501");
    // The same button reads Done once the charge is paid. Leaving early does not undo the sale: it
    // is booked and its outcome says that payment is awaited.
    auto* keepWaiting = requireByKey<QPushButton>("lipa-close", lipa);
    EXPECT_EQ(keepWaiting->text(), "Close and keep waiting");
    QTest::mouseClick(keepWaiting, Qt::LeftButton);
    ASSERT_TRUE(finished());
    const Json invoice = field(*dialog->outcome(), "invoice");
    EXPECT_EQ(toText(invoice, "invoice_type"), "AWAITING PAYMENT (Lipa Namba)");
    EXPECT_EQ(shop->bookedCount(), 1u);
}

TEST_F(CheckoutDialogTest, NumberPadTypesTheAmount) {
    open();
    // The first key replaces the amount that only followed what is due.
    for (const char* key : {"pad-1", "pad-3", "pad-00", "pad-0", "pad-⌫", "pad-0"}) click(key);
    EXPECT_EQ(requireByKey<QLineEdit>("pay-amount", dialog)->text(), "13000");
    EXPECT_EQ(text("change-due"), "TSh 600");
    click("method-credit");
    EXPECT_FALSE(requireByKey<QPushButton>("pad-1", dialog)->isVisible());
}

TEST_F(CheckoutDialogTest, WidthFollowsTheScreen) {
    EXPECT_EQ(CheckoutDialog::widthFor(1280), 900);
    // The limit of 700 belongs to the wide layout; one pixel less gives the narrow one.
    EXPECT_EQ(CheckoutDialog::widthFor(700), 900);
    EXPECT_EQ(CheckoutDialog::widthFor(699), 560);
    // The window is made narrow before the dialog opens, so the dialog is built for that size. It
    // then drops the number pad but keeps the amount box.
    window->resize(650, 700);
    open();
    EXPECT_LE(dialog->width(), 560);
    EXPECT_FALSE(requireByKey<QPushButton>("pad-1", dialog)->isVisible());
    EXPECT_TRUE(requireByKey<QLineEdit>("pay-amount", dialog)->isVisible());
}

TEST_F(CheckoutDialogTest, BusyShowsSpinnersInsteadOfTheButtonLabel) {
    Answer slowList = Answer::json(200, {{"data", Json::array()}});
    slowList.delayMs = 400;
    backend.answer("GET", "/customers", slowList);
    // Built by hand because open() waits for the customer list, and the loading state would be
    // over by then.
    dialog = new CheckoutDialog(CartStore::items(), 12400, CartStore::quoteId(),
                                CartStore::customerId(), window.get());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
    EXPECT_TRUE(requireByKey<QWidget>("customers-loading", dialog)->isVisible());
    EXPECT_FALSE(requireByKey<QComboBox>("customer-picker", dialog)->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requireByKey<QComboBox>("customer-picker", dialog)->isVisible(); }));
    EXPECT_FALSE(requireByKey<QWidget>("customers-loading", dialog)->isVisible());
    Answer slowSale = Answer::json(201, {{"invoice", {{"id", 9}, {"invoice_no", "INV-9"}}}});
    slowSale.delayMs = 400;
    backend.answer("POST", "/pos/invoices", slowSale);
    click("complete-sale");
    // The button is found by its key, since its label is empty while the post runs.
    auto* complete = requireByKey<QPushButton>("complete-sale", dialog);
    EXPECT_TRUE(complete->text().isEmpty());
    EXPECT_TRUE(requireByKey<QWidget>("complete-spinner", dialog)->isVisible());
    ASSERT_TRUE(finished());
}

// --- a barcode scanner while the checkout is open ---

TEST_F(CheckoutDialogTest, AScanGoesToTheAmountBoxIsRefusedThereAndPostsNothing) {
    open();
    QLineEdit* amount = focusedAmount();
    // Digits typed at once replace the amount that only follows what is due.
    EXPECT_EQ(amount->selectedText(), "12400");
    scanner(QStringLiteral("6001234567890"));
    // Read as cash, the scanned code gives change far above the limit. The box returns to 12,400
    // and keeps the focus, and the Enter at the end of the scan does not complete the sale.
    EXPECT_EQ(shownMessage(), "Change cannot be above TSh 1,000,000. Check the amount received.");
    EXPECT_EQ(amount->text(), "12400");
    EXPECT_EQ(text("change-due"), "TSh 0");
    EXPECT_TRUE(amount->hasFocus());
    EXPECT_TRUE(nothingPosted());
    EXPECT_TRUE(dialog->isVisible());

    // The cashier's own figure replaces the amount put back, and stays
    // through a scan after it.
    EXPECT_EQ(amount->selectedText(), "12400");
    QTest::keyClicks(amount, "20000");
    QTest::keyClick(amount, Qt::Key_Return);
    scanner(QStringLiteral("6001234567890"));
    // The amount put back is the one the cashier confirmed with Enter, not what is due: 20,000
    // less 12,400 leaves 7,600.
    EXPECT_EQ(amount->text(), "20000");
    EXPECT_EQ(text("change-due"), "TSh 7,600");
    EXPECT_TRUE(nothingPosted());
    // A click still completes the sale with that cash.
    click("complete-sale");
    ASSERT_TRUE(finished());
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(field(posts[0].json(), "payments"),
              Json::array({{{"method", "cash"}, {"amount", 20000.0}}}));
}

TEST_F(CheckoutDialogTest, EnterPressesNoButtonWhereverTheFocusIs) {
    // The list mixes input boxes and buttons, among them the two that would end the checkout. A
    // QDialog normally lets Enter press a button, so both kinds of focus are tried.
    for (const char* key : {"pay-amount", "discount-box", "method-card", "quick-exact",
                            "complete-sale", "checkout-cancel"}) {
        SCOPED_TRACE(key);
        open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
        QWidget* w = requireByKey<QWidget>(QString::fromLatin1(key), dialog);
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->hasFocus(); }));
        scanner(QStringLiteral("6001234567890"));
        // Qt has separate key codes for the main Return key and the Enter key of the keypad, so
        // both are pressed. The visibility check then catches Enter on the cancel button, which
        // posts nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(nothingPosted());
        EXPECT_TRUE(dialog->isVisible());
        delete dialog.data();
    }
}

TEST_F(CheckoutDialogTest, TheAmountBoxTakesChangeUpToAMillion) {
    const struct {
        const char* typed;
        const char* kept;
        const char* change;
    } cases[] = {{"1012400", "1012400", "TSh 1,000,000"},
                 {"1012400.01", "12400", "TSh 0"},
                 {"1,012,400", "1,012,400", "TSh 1,000,000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        open();
        QLineEdit* amount = focusedAmount();
        QTest::keyClicks(amount, QString::fromLatin1(c.typed));
        EXPECT_EQ(amount->text(), c.kept);
        EXPECT_EQ(text("change-due"), c.change);
        delete dialog.data();
    }
    // The number pad keeps to the same bound.
    open();
    // The keys give 1, 100, 10000 and 1000000, which means 987,600 change and is accepted. One
    // more zero would make it ten million; the pad then keeps the last accepted amount.
    for (const char* key : {"pad-1", "pad-00", "pad-00", "pad-00"}) click(key);
    EXPECT_EQ(requireByKey<QLineEdit>("pay-amount", dialog)->text(), "1000000");
    click("pad-0");
    EXPECT_EQ(shownMessage(), "Change cannot be above TSh 1,000,000. Check the amount received.");
    EXPECT_EQ(requireByKey<QLineEdit>("pay-amount", dialog)->text(), "1000000");
}

TEST_F(CheckoutDialogTest, AScanWhileTheLipaNambaChargeIsAwaitedPressesNothing) {
    signInWithLipa({"selcom"});
    shop->lipaPendingPolls = 100;
    auto launcher = std::make_shared<fakes::FakeUrlLauncher>();
    platform::Registry::set<platform::UrlLauncher>(launcher);
    open();
    click("method-lipa_namba");
    click("complete-sale");
    QDialog* lipa = lipaDialog();
    ASSERT_NE(lipa, nullptr);
    // The scanner types into whatever has the focus, so the payment dialog must be active first,
    // or the keys could go to the checkout behind it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(lipa));
    scanner(QStringLiteral("6001234567890"));
    QTest::qWait(200);
    // An empty list shows that Enter did not press the link buttons, and the dialog still being
    // visible shows that it did not press close.
    EXPECT_TRUE(launcher->opened.empty());
    EXPECT_TRUE(lipa->isVisible());
    QTest::mouseClick(requireByKey<QPushButton>("lipa-close", lipa), Qt::LeftButton);
    ASSERT_TRUE(finished());
    EXPECT_EQ(shop->bookedCount(), 1u);
}

// Enter in the supervisor dialog approves, as it should: a scan there is only
// an approval attempt that the back-end checks, and it books nothing.
TEST_F(CheckoutDialogTest, AScanInTheSupervisorDialogIsAnAttemptTheBackEndRefuses) {
    CartStore::items()[0]["price"] = 200000;
    open();
    click("complete-sale");
    QDialog* supervisor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        supervisor = findByKey<QDialog>(QStringLiteral("supervisor-dialog"));
        return supervisor && supervisor->isVisible();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(supervisor));
    // The e-mail box has the focus first, so the scanned digits land there and Enter submits them
    // with an empty PIN.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requireByKey<QLineEdit>("supervisor-email", supervisor)->hasFocus(); }));
    scanner(QStringLiteral("6001234567890"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return backend.requestsTo("POST", "/pos/invoices").size() == 2u; }));
    EXPECT_EQ(field(backend.requestsTo("POST", "/pos/invoices")[1].json(), "approval"),
              (Json{{"email", "6001234567890"}, {"pin", ""}}));
    QDialog* again = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        again = findByKey<QDialog>(QStringLiteral("supervisor-dialog"));
        // The refusal is told in a new dialog, so the first one must not be taken for it.
        return again && again->isVisible() && again != supervisor;
    }));
    EXPECT_EQ(requireByKey<QLabel>("supervisor-message", again)->text(),
              "Not accepted. Wrong supervisor PIN.");
    QTest::mouseClick(requireByKey<QPushButton>("supervisor-cancel", again), Qt::LeftButton);
    // Cancelling ends the approval and frees the checkout without a booking; the cashier can still
    // change or retry the sale.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->busy(); }));
    EXPECT_EQ(shop->bookedCount(), 0u);
    EXPECT_TRUE(dialog->isVisible());
}

// The warning that a credit sale still lacks its customer is told in the
// theme's warning colour; the chosen customer's details are not.
TEST_F(CheckoutDialogTest, ACreditSaleWithoutCustomerIsToldAsAWarning) {
    open();
    click("method-credit");
    auto* info = requireByKey<QLabel>("customer-info", dialog);
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->text(), "Select a customer for credit sale");
    // The strokes of the text carry the colour itself (their edges blend).
    auto hasInk = [](QLabel* label, const QColor& ink) {
        const QImage picture = label->grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // The differences of red, green and blue are added up, and a total of 12 still
                // counts as a match: 4 off in each channel passes, 5 off in each does not.
                if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                        std::abs(c.blue() - ink.blue()) <=
                    12)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasInk(info, till::warning()));
    auto* picker = requireByKey<QComboBox>("customer-picker", dialog);
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    // The picture is taken only after the text has changed, or it could still show the warning.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return info->text() != "Select a customer for credit sale"; }));
    EXPECT_FALSE(hasInk(info, till::warning()));
}

}  // namespace
}  // namespace norix
