// The payables list and one supplier's payment form through the real
// screens: what is sent, one token per attempt, and what the user sees when
// a payment or the reload after it fails.
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <atomic>
#include <memory>

#include "app/screens/suppliers/payables_screen.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/faults.h"
#include "tests/widgets/suppliers/suppliers_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::SuppliersViewTest;

// Drives the payables list and the payment form with typed text and clicks, against answers that
// are either scripted here or come from a demo shop wrapped in faults. Most tests alternate
// between payWith, which goes through the confirmation dialog and returns its message, and
// payError, which reads the error in the form. Scripted tests check the exact requests and texts,
// while demo-shop tests count what was really booked. What ties them together is clientRef, the
// token sent with a payment: it stays the same while the payment is refused or its outcome is
// unknown, and changes once the payment counts as accepted.
Json detail(double total = 180000) {
    return Json{
        {"supplier", {{"name", "Pwani"}}},
        {"ageing", {{"total", total}}},
        {"bills",
         Json::array(
             {{{"id", 3},
               {"reference", "PW-1"},
               {"due_date", "2025-05-30"},
               {"amount", 96000.5},
               {"status", "overdue"}},
              {{"id", 4}, {"due_date", "2025-06-30"}, {"amount", 1200}, {"status", "open"}}})},
        {"methods", Json::array({"bank_transfer", "mobile_money"})}};
}

class PayablesTest : public SuppliersViewTest {
  protected:
    SupplierPayableScreen* openSupplier() {
        auto* s = open(new SupplierPayableScreen(2));
        // The wait sits in a lambda without a result, so that a macro leaving by a plain return
        // can be used inside a function that returns a pointer. If the wait fails, the screen is
        // still returned.
        [&] { NORIX_WAIT_TRUE(s->state().reply.has_value()); }();
        return s;
    }
    // Types the amount, presses "Record payment" and answers the confirmation.
    QString payWith(const QString& amount, bool confirm) {
        type(QStringLiteral("pay-amount"), amount);
        press(QStringLiteral("pay-go"));
        QDialog* d = dialogNamed(QStringLiteral("pay-dialog"));
        // Without a dialog the result is empty, so a test comparing the message fails there
        // instead of following a null pointer.
        if (!d) return {};
        // Read before the click, since answering the dialog may close it and take the label with
        // it.
        const QString message = requireByKey<QLabel>(QStringLiteral("pay-message"), d)->text();
        QTest::mouseClick(
            requireByKey<QPushButton>(
                confirm ? QStringLiteral("pay-confirm") : QStringLiteral("pay-cancel"), d),
            Qt::LeftButton);
        // The payment may still be running at this point, so callers wait for its outcome
        // themselves.
        return message;
    }
    // A missing label and a hidden one both count as no error.
    QString payError() {
        auto* l = findByKey<QLabel>(QStringLiteral("pay-error"));
        return l && !l->isHidden() ? l->text() : QString();
    }
};

TEST_F(PayablesTest, TheListShowsLatenessFromTheBucketsAndTheNewestLoadWins) {
    signInWith({"purchase.view"});
    // Kili owes 500,000 but has nothing in a late bucket, so it is "Not yet due". The second
    // supplier has a number for a name and its late amount as the string "10"; both must still be
    // understood.
    const Json rows = Json::array(
        {{{"supplier_id", 1},
          {"name", "Kili"},
          {"ageing",
           {{"d1_30", 0}, {"d31_60", 0}, {"d61_90", 0}, {"d90_plus", 0}, {"total", 5e5}}}},
         {{"supplier_id", 2},
          {"name", 77},
          {"ageing",
           {{"d1_30", 0}, {"d31_60", "10"}, {"d61_90", 0}, {"d90_plus", 0}, {"total", 1500.5}}}}});
    Json old = {{"total", 1}, {"rows", Json::array()}};
    Answer slow = Answer::json(200, old);
    slow.delayMs = 600;
    // Answers are handed out in order: the full list, then an empty one that takes 600 ms, then
    // the full list again. The second therefore arrives after the third.
    backend.answerSequence("GET", "/payables",
                           {Answer::json(200, Json{{"total", 501500.5}, {"rows", rows}}), slow,
                            Answer::json(200, Json{{"total", 501500.5}, {"rows", rows}})});
    auto* screen = open(new PayablesScreen());
    NORIX_WAIT_TRUE(screen->list() != nullptr);
    // Halves round up in the display: 501500.5 becomes 501,501, and 1500.5 below becomes 1,501.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("payables-total"))->text(), "TSh 501,501");
    const auto& shown = screen->list()->rowModel()->rows();
    EXPECT_EQ(shown[0].subtitle, "Not yet due");
    EXPECT_EQ(shown[0].trailing, "TSh 500,000");
    EXPECT_EQ(shown[1].title, "77");
    EXPECT_EQ(shown[1].subtitle, "Some bills are late");
    EXPECT_EQ(shown[1].trailing, "TSh 1,501");
    press(QStringLiteral("payables-refresh"));  // slow, older
    // The slow request must have reached the back-end before the next press, or the two refreshes
    // could swap answers.
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/payables").size(), 2u);
    press(QStringLiteral("payables-refresh"));
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/payables").size(), 3u);
    // 900 ms is longer than the 600 ms delay, so the older answer has come in by now. Had it won,
    // the two rows would be gone.
    QTest::qWait(900);
    ASSERT_NE(screen->list(), nullptr);
    EXPECT_EQ(screen->list()->rowModel()->rowCount(), 2);
}

TEST_F(PayablesTest, AnAmountIsSentAsTypedAndShownInTheConfirmationExactly) {
    signInWith({"bookkeeping.manage"});
    backend.answerJson("GET", "/payables/2", 200, detail());
    // An empty body with status 200 must be enough for the payment to count as accepted.
    backend.answer("POST", "/payables/2/pay", Answer::text(200, ""));
    auto* screen = openSupplier();
    auto* method = requireByKey<QComboBox>(QStringLiteral("pay-method"));
    EXPECT_EQ(method->currentText(), "CASH");  // not listed by the back-end, still the start
    EXPECT_EQ(method->itemText(1), "BANK TRANSFER");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-owed"))->text(), "We owe: TSh 180,000");
    // Covers empty, zero, negative and non-numeric text, and also text a number parser may accept:
    // "inf", "nan", and "1e999", which is too large for a double. Each must be stopped before the
    // confirmation opens.
    for (const char* bad : {"", "0", "-5", "abc", "inf", "nan", "1e999"}) {
        type(QStringLiteral("pay-amount"), QString::fromLatin1(bad));
        press(QStringLiteral("pay-go"));
        NORIX_WAIT_EQ(payError(), "Enter an amount above zero.");
        EXPECT_EQ(findByKey<QDialog>(QStringLiteral("pay-dialog")), nullptr) << bad;
    }
    // The typed thousands comma is accepted, and the confirmation keeps the cents that the balance
    // labels round away.
    EXPECT_EQ(payWith(QStringLiteral("1,500.50"), false), "TSh 1,500.50 · CASH");
    // Gives a payment sent in spite of the cancel time to reach the back-end before the check that
    // none did.
    QTest::qWait(100);
    EXPECT_FALSE(screen->state().busy);
    EXPECT_TRUE(backend.requestsTo("POST", "/payables/2/pay").empty());
    // Taken after the cancelled attempt, so the comparison below is with the token of the payment
    // that is really sent.
    const QString ref = screen->state().clientRef;
    EXPECT_EQ(payWith(QStringLiteral("1,500.50"), true), "TSh 1,500.50 · CASH");
    NORIX_WAIT_TRUE(barShown(QStringLiteral("Payment recorded.")));
    NORIX_WAIT_TRUE(!screen->state().busy);
    // Comparing the whole text also fixes the types and the set of fields: the amount is a number
    // without its comma, the method is lower case though shown as "CASH", and an empty reference
    // is sent rather than left out.
    const Json sent = backend.requestsTo("POST", "/payables/2/pay").at(0).json();
    EXPECT_EQ(toJsonString(sent).toStdString(),
              R"({"amount":1500.5,"method":"cash","reference":"","token":")" + ref.toStdString() +
                  R"("})");
    EXPECT_NE(screen->state().clientRef, ref);  // renewed once accepted
    EXPECT_TRUE(screen->state().amount.isEmpty());
}

TEST_F(PayablesTest, ARefusalOrNoConnectionKeepsTheTokenForTheRetry) {
    signInWith({"bookkeeping.manage"});
    // A payment has no limit of its own: only the stall limit ends its wait.
    ApiService::setStallLimitForTests(std::chrono::milliseconds(300));
    backend.answerJson("GET", "/payables/2", 200, detail());
    Answer late = Answer::text(200, "");
    // 1000 ms against a stall limit of 300 ms: the client gives up on an answer that would have
    // accepted the payment.
    late.delayMs = 1000;
    backend.answerSequence(
        "POST", "/payables/2/pay",
        {Answer::json(422, {{"message", "The amount is more than what is owed."}}), late,
         Answer::dropped()});
    auto* screen = openSupplier();
    // Read before the first attempt, so all three are held against the same token.
    const QString ref = screen->state().clientRef;
    payWith(QStringLiteral("999999"), true);
    NORIX_WAIT_EQ(payError(), "The amount is more than what is owed.");
    payWith(QStringLiteral("999999"), true);
    NORIX_WAIT_EQ(payError(), "No connection");  // the stall limit passed
    EXPECT_FALSE(screen->state().busy);
    payWith(QStringLiteral("999999"), true);
    // "No connection" is still showing from the second attempt, so waiting for that text would
    // prove nothing. The end of busy and a third recorded request show that this attempt really
    // ran. More than three are allowed, as Qt may resend a dropped one.
    NORIX_WAIT_TRUE(!screen->state().busy &&
                    backend.requestsTo("POST", "/payables/2/pay").size() >= 3);
    EXPECT_EQ(payError(), "No connection");
    // The refused, the late and the dropped attempt must all carry the same token, so that the
    // back-end can recognise a repeat.
    for (const auto& r : backend.requestsTo("POST", "/payables/2/pay"))
        EXPECT_EQ(QString::fromStdString(r.json()["token"].get<std::string>()), ref);
    EXPECT_EQ(screen->state().clientRef, ref);
}

TEST_F(PayablesTest, AfterAnAcceptedPaymentAFailedReloadHidesTheOldBalanceAndForm) {
    signInWith({"bookkeeping.manage"});
    // The three replies are the opening load, the reload after the payment, which fails, and the
    // one for F5. The last balance is 180000 - 1500.5 = 178499.5.
    backend.answerSequence(
        "GET", "/payables/2",
        {Answer::json(200, detail(180000)), Answer::json(503, {{"message", "Service unavailable"}}),
         Answer::json(200, detail(178499.5))});
    backend.answer("POST", "/payables/2/pay", Answer::json(201, {{"message", "ok"}}));
    auto* screen = openSupplier();
    payWith(QStringLiteral("1,500.50"), true);
    // The checks that follow do not wait, so they rely on busy staying set until the reload has
    // ended as well as the payment.
    NORIX_WAIT_TRUE(!screen->state().busy);
    EXPECT_TRUE(barShown(QStringLiteral("Payment recorded.")));
    // The 180,000 loaded before is out of date once the payment is accepted, so it must not stay
    // on show, nor may the form that would allow another payment against it.
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("supplier-owed")), nullptr);
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("pay-amount")), nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("payable-stale"))->text(), "Service unavailable");
    pressF5();
    NORIX_WAIT_TRUE(findByKey<QLabel>(QStringLiteral("supplier-owed")) != nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-owed"))->text(), "We owe: TSh 178,500");
    // The failed reload must not be left behind as a payment error, because the payment itself
    // went through.
    EXPECT_EQ(payError(), "");
}

TEST_F(PayablesTest, APaymentDroppedAfterBookingAndRetriedIsBookedOnce) {
    DemoShop demo;
    demo.mount(backend);
    awaitTask(ApiService::signIn(QString::fromLatin1(DemoShop::kOwnerEmail),
                                 QString::fromStdString(demoPassword())));
    int posts = 0;
    // Wraps the shop's own handler, so a dropped payment is still booked and just its answer is
    // lost. The first three posts are treated this way and the fourth is answered.
    backend.handle(
        "POST", "/payables/*",
        withFaults(
            demo.supplierHandler("POST", "/payables/*"),
            [&posts](const RecordedRequest&) {
                return ++posts <= 3 ? Fault{FaultKind::DropAfter, 0} : Fault{FaultKind::None, 0};
            },
            0));
    // Opens supplier 1, whose bills are in the demo shop, rather than the scripted supplier 2 of
    // openSupplier.
    auto* screen = open(new SupplierPayableScreen(1));
    NORIX_WAIT_TRUE(screen->state().reply.has_value());
    const QString ref = screen->state().clientRef;
    payWith(QStringLiteral("1,500.50"), true);
    NORIX_WAIT_TRUE(!screen->state().busy);
    // Qt resends a dropped request on a reused connection but not on a fresh
    // one, so how many tries the three drops take depends on timing.
    for (int tries = 0; tries < 3 && payError() == QStringLiteral("No connection"); ++tries) {
        // Without any resending by Qt, posts one to three are the first attempt and two retries,
        // and the third retry gets the answer. With resending, fewer rounds are needed and the
        // loop ends early.
        payWith(QStringLiteral("1,500.50"), true);
        NORIX_WAIT_TRUE(!screen->state().busy);
    }
    NORIX_WAIT_TRUE(barShown(QStringLiteral("Payment recorded.")));
    // At least two posts carried the same token, yet one payment exists, so the repeats were
    // recognised by it.
    EXPECT_EQ(demo.supplierPaymentCount(), 1u);
    EXPECT_GE(demo.paymentPostsOf(ref.toStdString()), 2u);
    // 450000 - 150000 + 320000 + 180000 owed before.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-owed"))->text(), "We owe: TSh 798,500");
}

// A payment booked whose answer was lost keeps its token; once F5 shows the
// balance moved by it, it counts as accepted, so the next, different payment
// goes under a new token and is booked too, not swallowed as a repeat.
TEST_F(PayablesTest, APaymentThatAReloadShowsBookedRenewsTheTokenForTheNext) {
    DemoShop demo;
    demo.mount(backend);
    awaitTask(ApiService::signIn(QString::fromLatin1(DemoShop::kOwnerEmail),
                                 QString::fromStdString(demoPassword())));
    // Shared, so the handler's copy keeps the flag alive for as long as the handler exists, and
    // atomic, so it can be switched while a request may be reading it.
    auto dropping = std::make_shared<std::atomic<bool>>(true);
    backend.handle("POST", "/payables/*",
                   withFaults(
                       demo.supplierHandler("POST", "/payables/*"),
                       [dropping](const RecordedRequest&) {
                           return *dropping ? Fault{FaultKind::DropAfter, 0} : Fault{};
                       },
                       0));
    auto* screen = open(new SupplierPayableScreen(1));
    NORIX_WAIT_TRUE(screen->state().reply.has_value());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-owed"))->text(), "We owe: TSh 800,000");
    const QString ref = screen->state().clientRef;
    // Filled in so that the check after F5 can show the reference is cleared along with the
    // amount.
    type(QStringLiteral("pay-reference"), QStringLiteral("SLIP-1"));
    payWith(QStringLiteral("1,500"), true);
    NORIX_WAIT_TRUE(!screen->state().busy);
    EXPECT_EQ(payError(), "No connection");
    // The user sees a failure although the shop has booked the payment, and the screen cannot tell
    // the two apart yet, so the token must stay.
    EXPECT_EQ(screen->state().clientRef, ref);
    EXPECT_EQ(demo.supplierPaymentCount(), 1u);

    *dropping = false;
    pressF5();
    NORIX_WAIT_TRUE(barShown(QStringLiteral("The last payment was recorded.")));
    // The balance fell from 800,000 by exactly the 1,500 of the open attempt, which is what lets
    // the screen count it as recorded.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-owed"))->text(), "We owe: TSh 798,500");
    EXPECT_NE(screen->state().clientRef, ref);
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("pay-amount"))->text(), "");
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("pay-reference"))->text(), "");
    EXPECT_EQ(payError(), "");

    payWith(QStringLiteral("2,000"), true);
    NORIX_WAIT_TRUE(barShown(QStringLiteral("Payment recorded.")));
    // The bar alone does not show that the reload is over, and the balance checked below comes
    // from that reload.
    NORIX_WAIT_TRUE(!screen->state().busy);
    EXPECT_EQ(demo.supplierPaymentCount(), 2u);
    const auto posts = backend.requestsTo("POST", "/payables/1/pay");
    // Under the old token the shop would have taken this as a repeat, and the count would have
    // stayed at one.
    EXPECT_NE(posts.back().json()["token"], ref.toStdString());
    // 800,000 less 1,500 and 2,000.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-owed"))->text(), "We owe: TSh 796,500");
}

TEST_F(PayablesTest, APaymentEndingAfterItsScreenClosedReportsOnTheMainWindowAndReloadsTheList) {
    signInWith({"bookkeeping.manage"});
    backend.answerJson("GET", "/payables", 200, Json{{"total", 0}, {"rows", Json::array()}});
    backend.answerJson("GET", "/payables/2", 200, detail());
    Answer slow = Answer::text(200, "");
    slow.delayMs = 500;
    backend.answer("POST", "/payables/2/pay", slow);
    open(new PayablesScreen());
    // The list's own first load must be recorded before anything else, so that a second request
    // later can be put down to the payment.
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/payables").size(), 1u);
    openSupplier();
    payWith(QStringLiteral("100"), true);
    // Leaves the screen only once the payment has reached the back-end; its answer is then still
    // up to 500 ms away.
    NORIX_WAIT_EQ(backend.requestsTo("POST", "/payables/2/pay").size(), 1u);
    nav->pop();
    NORIX_WAIT_TRUE(barShown(QStringLiteral("Payment recorded.")));
    // One request came from opening the list, so a second means it was loaded again after the
    // payment.
    NORIX_WAIT_TRUE(backend.requestsTo("GET", "/payables").size() >= 2u);
}

TEST_F(PayablesTest, WithoutBookkeepingTheBillsShowAndNoForm) {
    // This right alone shows the bills; the payment form in the other scripted tests comes with
    // "bookkeeping.manage".
    signInWith({"purchase.view"});
    backend.answerJson("GET", "/payables/2", 200, detail());
    openSupplier();
    const auto& bills = requireByKey<RowList>(QStringLiteral("bills-list"))->rowModel()->rows();
    ASSERT_EQ(bills.size(), 2u);
    EXPECT_EQ(bills[0].title, "PW-1");
    EXPECT_EQ(bills[0].subtitle, "due 2025-05-30");
    // 96000.5 rounds up to 96,001.
    EXPECT_EQ(bills[0].trailing, "96,001 · overdue");
    // The second bill has no reference, so its id stands in for the title.
    EXPECT_EQ(bills[1].title, "#4");
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("pay-amount")), nullptr);
}

}  // namespace
}  // namespace norix
