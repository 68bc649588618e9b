// The customers screen against the test back-end, the real local catalogue
// and the real queue of other changes.
#include "app/screens/selling/customers_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <map>
#include <mutex>
#include <set>

#include "app/services/app_theme.h"
#include "app/services/offline/offline_database.h"
#include "app/widgets/button_roles.h"
#include "platform/registry.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/faults.h"
#include "tests/support/applied_look.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screenshot.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Shared by many tests, so its numbers matter: a debt of 45000 under a limit of 200000 turns into
// 40000 after a payment of 5000, and there is no "vrn" field, which the details test relies on.
const Json kBaraka = {{"id", 2},          {"name", "Baraka Traders"}, {"phone", "+255754000002"},
                      {"balance", 45000}, {"credit_limit", 200000},   {"tin", "100-200-300"}};

// Drives the screen as a user would, with real clicks and key presses, and reads the outcome from
// the model, the labels, the offline queue and the requests the back-end recorded. Each test signs
// in and sets the back-end's answers before it opens the screen, because opening it starts the
// first load.
class CustomersScreenTest : public testing::OfflineViewTest {
  protected:
    // Wraps the rows in the "data" envelope. Calling it again changes what later requests get,
    // while a request already waiting keeps its earlier answer; the overlapping-loads test is
    // built on that.
    void answerCustomers(const Json& rows, int delayMs = 0) {
        Answer a = Answer::json(200, Json{{"data", rows}});
        a.delayMs = delayMs;
        backend.answer("GET", "/customers", a);
    }
    CustomersScreen* openLoaded() {
        auto* screen = open(new CustomersScreen());
        // QTRY_VERIFY expands to a bare return on failure, which does not compile in a function
        // that returns a value, so the lambda takes it. After a timeout the helper still goes on
        // and returns the screen.
        [&] { QTRY_VERIFY(!screen->state().loading); }();
        return screen;
    }
    // Reads the display text in model order after filtering, so a comparison checks the order of
    // the rows as well as which ones are listed.
    static QStringList names(CustomersScreen* screen) {
        QStringList out;
        for (int r = 0; r < screen->model()->rowCount(); ++r)
            out << screen->model()->index(r).data().toString();
        return out;
    }
    // Clicks the spot where the delegate places the pay button, so the test also covers the hit
    // area. If no dialog opens, it records a failure and returns null; EXPECT is used because
    // ASSERT cannot appear in a function that returns a value.
    PaymentDialog* openPayment(CustomersScreen* screen, int row = 0) {
        QListView* list = screen->listView();
        // visualRect gives viewport coordinates, so the click has to go to the viewport and not to
        // the list view itself.
        const QRect rect = list->visualRect(screen->model()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          CustomerRowDelegate::payButtonRect(rect).center());
        PaymentDialog* dialog = screen->paymentDialog();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    static void type(PaymentDialog* dialog, const QString& text) {
        auto* field = requireByKey<QLineEdit>(QStringLiteral("payment-amount"), dialog);
        // Key clicks add to what the field holds, so without this a second amount would be
        // appended to the first.
        field->clear();
        QTest::keyClicks(field, text);
    }
    static void pay(PaymentDialog* dialog) {
        QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("payment-pay"), dialog),
                          Qt::LeftButton);
    }
    // Returns an empty string when no error is showing. isHidden looks at the label's own flag,
    // whereas isVisible would also turn false when a parent is not shown.
    static QString errorOf(PaymentDialog* dialog) {
        auto* label = requireByKey<QLabel>(QStringLiteral("payment-error"), dialog);
        return !label->isHidden() ? label->text() : QString();
    }
    // The pattern covers every POST below /customers, not just payments, so a test that also
    // posted something else there would see it counted here.
    std::vector<RecordedRequest> payments() const {
        return backend.requestsTo("POST", "/customers/*");
    }
    // Reads the balance from the screen's state instead of the painted text. -1 means the customer
    // is not listed, which cannot be confused with a balance lowered to its floor of 0.
    static double balanceOf(CustomersScreen* screen, int id) {
        for (const Json& c : screen->state().customers)
            if (toInt(c, "id") == id) return customerBalance(c);
        return -1;
    }
};

TEST_F(CustomersScreenTest, RowsShowDebtLinesInTheColourOfTheirLimit) {
    signInWith({"customers.view"});
    // Each row sits on an edge. Amina owes 500 with a limit of 0 and gets no debt line. Baraka
    // owes exactly the limit, 1000 of 1000. Chausiku's outstanding_balance of 1000.01 must win
    // over the balance of 1, and the limit arrives as a string; read that way, the debt is 0.01
    // over.
    answerCustomers(Json::array({
        {{"id", 1}, {"name", "Amina"}, {"balance", 500}, {"credit_limit", 0}},
        {{"id", 2},
         {"name", "Baraka"},
         {"phone", "0754"},
         {"balance", 1000},
         {"credit_limit", 1000}},
        {{"id", 3},
         {"name", "Chausiku"},
         {"outstanding_balance", 1000.01},
         {"balance", 1},
         {"credit_limit", "1000"}},
    }));
    auto* screen = openLoaded();
    ASSERT_EQ(names(screen), (QStringList{"Amina", "Baraka", "Chausiku"}));
    const auto at = [&](int r, int role) { return screen->model()->index(r).data(role); };
    EXPECT_EQ(at(0, CustomerListModel::DebtTextRole).toString(), "");
    EXPECT_EQ(at(0, CustomerListModel::PhoneRole).toString(), "No phone");
    EXPECT_EQ(at(1, CustomerListModel::DebtTextRole).toString(),
              "Owes TSh 1,000 of TSh 1,000 limit");
    // A debt equal to the limit still has the first colour; the second needs a debt above it, as
    // in the next row.
    EXPECT_EQ(at(1, CustomerListModel::DebtColourRole).value<QColor>(), QColor(0xFFFF9800u));
    EXPECT_EQ(at(2, CustomerListModel::DebtColourRole).value<QColor>(), QColor(0xFFF44336u));
}

TEST_F(CustomersScreenTest, SearchMatchesNameOrPartOfPhoneIgnoringCase) {
    signInWith({"customers.view"});
    answerCustomers(Json::array({{{"id", 1}, {"name", "Amina Juma"}, {"phone", "+255712000001"}},
                                 {{"id", 2}, {"name", "Baraka"}, {"phone", "+255754000002"}}}));
    auto* screen = openLoaded();
    auto* search = requireByKey<QLineEdit>(QStringLiteral("customers-search"), screen);
    QTest::keyClicks(search, "AMINA");
    EXPECT_EQ(names(screen), (QStringList{"Amina Juma"}));
    search->clear();
    // "7540" lies in the middle of +255754000002 and nowhere in +255712000001, so a match on the
    // start of the number alone would fail here.
    QTest::keyClicks(search, "7540");
    EXPECT_EQ(names(screen), (QStringList{"Baraka"}));
    // The field is not cleared first, so the search text becomes "7540zzz", which matches no name
    // and no phone.
    QTest::keyClicks(search, "zzz");
    QTRY_VERIFY(requireByKey<QLabel>(QStringLiteral("customers-empty"), screen)->isVisible());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("customers-empty"), screen)->text(),
              "No customers found");
}

TEST_F(CustomersScreenTest, AnErrorAnswerShowsLocalCustomersAndItsMessage) {
    signInWith({"customers.view"});
    // Has to be stored before the screen opens, since the load falls back to the local catalogue
    // as soon as the request fails.
    awaitTask(OfflineDatabase::saveCustomers(Json::array({kBaraka})));
    backend.answerJson("GET", "/customers", 500, Json{{"message", "Database is down"}});
    auto* screen = openLoaded();
    EXPECT_EQ(names(screen), (QStringList{"Baraka Traders"}));
    auto* error = requireByKey<QLabel>(QStringLiteral("customers-error"), screen);
    EXPECT_EQ(error->text(), "Database is down");
    // The empty text depends on the rows shown, not on whether the request worked: with one local
    // customer listed it stays hidden, even beside an error.
    EXPECT_TRUE(requireByKey<QLabel>(QStringLiteral("customers-empty"), screen)->isHidden());
}

TEST_F(CustomersScreenTest, NoConnectionShowsLocalCustomersWithoutAMessage) {
    signInWith({"customers.view"});
    awaitTask(OfflineDatabase::saveCustomers(Json::array({kBaraka})));
    backend.answer("GET", "/customers", Answer::dropped());
    auto* screen = openLoaded();
    EXPECT_EQ(names(screen), (QStringList{"Baraka Traders"}));
    // A dropped line carries no message from the shop, so the error label is not there at all.
    // That is why this uses findByKey, which may return null, instead of requireByKey.
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("customers-error"), screen), nullptr);
}

TEST_F(CustomersScreenTest, AHalfOpenLineGivesUpOnTheFirstLoadAndShowsLocalCustomers) {
    signInWith({"customers.view"});
    awaitTask(OfflineDatabase::saveCustomers(Json::array({kBaraka})));
    // The client gives up after 200 ms while the answer takes 3000 ms. The wait in openLoaded
    // lasts 5 seconds by default, so a client that ignored the limit would still finish loading,
    // list "Late" and fail the name check.
    ApiService::limitOverride = std::chrono::milliseconds(200);
    answerCustomers(Json::array({{{"id", 9}, {"name", "Late"}}}), 3000);
    auto* screen = openLoaded();
    EXPECT_EQ(names(screen), (QStringList{"Baraka Traders"}));
}

TEST_F(CustomersScreenTest, OfOverlappingLoadsTheNewerStays) {
    signInWith({"customers.view"});
    answerCustomers(Json::array({{{"id", 1}, {"name", "Old"}}}), 600);
    auto* screen = open(new CustomersScreen());
    // The first request must have reached the back-end before the answer is changed, or the first
    // load would also get "New" and nothing would overlap.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/customers", 1));
    answerCustomers(Json::array({{{"id", 2}, {"name", "New"}}}));
    awaitTask(screen->loadCustomers());
    EXPECT_EQ(names(screen), (QStringList{"New"}));
    // The old answer is held for 600 ms; waiting 900 ms lets it come due, so the second check
    // shows that it did not replace the newer rows.
    QTest::qWait(900);
    EXPECT_EQ(names(screen), (QStringList{"New"}));
}

TEST_F(CustomersScreenTest, AmountsThatAreNotAboveZeroKeepTheDialogOpenWithoutARequest) {
    signInWith({"customers.view"});
    answerCustomers(Json::array({kBaraka}));
    // A payment sent by mistake would succeed here, closing the dialog and showing up in
    // payments(), so the checks below would catch it.
    backend.answerJson("POST", "/customers/*", 201, {{"message", "Recorded"}});
    auto* screen = openLoaded();
    PaymentDialog* dialog = openPayment(screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("payment-balance"), dialog)->text(),
              "Current Balance: TSh 45,000");
    // Covers empty text, text that is no number, zero, a negative amount, and 1e999, which is
    // beyond the range of a double and so cannot be read as a finite amount.
    for (const char* typed : {"", "abc", "0", "-5", "1e999"}) {
        type(dialog, QString::fromLatin1(typed));
        pay(dialog);
        EXPECT_EQ(errorOf(dialog), "Enter an amount above zero.") << typed;
        EXPECT_TRUE(dialog->isVisible()) << typed;
    }
    EXPECT_TRUE(payments().empty());
}

TEST_F(CustomersScreenTest, ASentPaymentReadsThousandsSeparatorsAndReloads) {
    signInWith({"customers.view"});
    // The slash in the id has to be percent-encoded as %2F; left as it is, it would split the id
    // into two path segments and address another route.
    answerCustomers(Json::array({{{"id", "a/b"}, {"name", "Slash"}, {"balance", 3000}}}));
    backend.answerJson("POST", "/customers/*", 201, {{"message", "Recorded"}});
    auto* screen = openLoaded();
    PaymentDialog* dialog = openPayment(screen);
    // Outer spaces and the thousands separator are dropped before the number is read, so 1500 is
    // what goes out.
    type(dialog, " 1,500 ");
    pay(dialog);
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Payment recorded successfully");
    ASSERT_EQ(payments().size(), 1u);
    EXPECT_EQ(payments()[0].target, "/api/customers/a%2Fb/payments");
    const Json sent = payments()[0].json();
    EXPECT_EQ(sent["amount"], 1500.0);
    EXPECT_EQ(sent["method"], "cash");
    EXPECT_TRUE(sent["client_ref"].is_string());
    // The first GET came from opening the screen; the second is the reload that follows a recorded
    // payment.
    QTRY_COMPARE(backend.requestsTo("GET", "/customers").size(), 2u);
    QTRY_VERIFY(screen->paymentDialog() == nullptr);
}

TEST_F(CustomersScreenTest, ARefusalShowsTheMessageAndTheNextPressKeepsTheReference) {
    signInWith({"customers.view"});
    answerCustomers(Json::array({kBaraka}));
    backend.answerSequence("POST", "/customers/*",
                           {Answer::json(422, {{"message", "Customer is blocked"}}),
                            Answer::json(201, {{"message", "Recorded"}})});
    auto* screen = openLoaded();
    PaymentDialog* dialog = openPayment(screen);
    type(dialog, "2000");
    pay(dialog);
    QTRY_COMPARE(errorOf(dialog), QString("Customer is blocked"));
    EXPECT_TRUE(dialog->isVisible());
    // A 422 is the shop's decision, not an outage, so the payment must not enter the queue, where
    // it would be sent again later.
    EXPECT_EQ(awaitTask(OfflineActions::all()).size(), 0);
    pay(dialog);
    QTRY_VERIFY(screen->paymentDialog() == nullptr);
    const auto sent = payments();
    ASSERT_EQ(sent.size(), 2u);
    // Both presses carry the same client_ref, so a shop that books by reference can recognise the
    // second as a repeat of the first.
    EXPECT_EQ(sent[0].json()["client_ref"], sent[1].json()["client_ref"]);
}

TEST_F(CustomersScreenTest, ARefusedQueueWriteShowsTheMessageAndLowersNothing) {
    signInWith({"customers.view"});
    answerCustomers(Json::array({kBaraka}));
    // A 503 sends the payment to the offline queue instead of showing a refusal, which is what
    // leads to the queue write that fails below.
    backend.answer("POST", "/customers/*", Answer::text(503, ""));
    auto* screen = openLoaded();
    PaymentDialog* dialog = openPayment(screen);
    const QString ref = dialog->clientRef();
    type(dialog, "2000");
    // Switched on only now, after sign-in and loading, so that those steps can still write and the
    // payment's queue write is the one that gets refused.
    secure->setRefuseWrites(true);
    pay(dialog);
    QTRY_COMPARE(errorOf(dialog), QString("Could not save. Try again."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->sending());
    EXPECT_EQ(dialog->clientRef(), ref);
    // The listed balance may drop only once the payment is safely queued; lowering it earlier
    // would show a debt as paid with nothing left to send.
    EXPECT_EQ(balanceOf(screen, 2), 45000);
}

TEST_F(CustomersScreenTest, AQueuedPaymentLowersTheListedBalanceNeverBelowZero) {
    signInWith({"customers.view"});
    answerCustomers(Json::array({kBaraka}));
    backend.answer("POST", "/customers/*", Answer::dropped());
    auto* screen = openLoaded();
    PaymentDialog* dialog = openPayment(screen);
    // More than the debt: 45000 - 50000 would be -5000, so the listed balance stops at 0, while
    // the queued entry keeps the full 50,000.
    type(dialog, "50000");
    pay(dialog);
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Saved on this phone. It will be sent when the internet is back.");
    EXPECT_EQ(balanceOf(screen, 2), 0);
    const auto queued = awaitTask(OfflineActions::all());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].kind, "debt_payment");
    EXPECT_EQ(queued[0].summary, "Payment: Baraka Traders · TSh 50,000");
}

// The payment against a shop that answers late, then drops the line, then
// fails with a 500, with "Pay" pressed twice: one payment, one reference.
TEST_F(CustomersScreenTest, AFlakyBackEndRecordsADoubleClickedPaymentOnce) {
    signInWith({"customers.view"});
    // The shop's side: a payment is booked once per client reference.
    auto booked = std::make_shared<std::pair<std::mutex, std::map<std::string, int>>>();
    RouteHandler book = [booked](const RecordedRequest& r) {
        const std::lock_guard lock(booked->first);
        const std::string ref = r.json().value("client_ref", std::string());
        // The count is read before it is raised: the first call with a reference sees 0 and
        // answers 201, and later ones see 1 or more and answer 200.
        if (booked->second[ref]++ > 0) return Answer::json(200, {{"message", "Already recorded"}});
        return Answer::json(201, {{"message", "Recorded"}});
    };
    answerCustomers(Json::array({kBaraka}));
    ApiService::limitOverride = std::chrono::milliseconds(400);
    const std::vector<FaultKind> faults = {FaultKind::StallAfter, FaultKind::DropAfter,
                                           FaultKind::ServerErrorAfter, FaultKind::None};
    auto calls = std::make_shared<std::atomic<int>>(0);
    backend.handle("POST", "/customers/*",
                   withFaults(
                       book,
                       [faults, calls](const RecordedRequest&) {
                           const auto n = static_cast<std::size_t>(calls->fetch_add(1));
                           // Calls 0, 1 and 2 take the three faults in order. From call 3 on, the
                           // index is held at the last entry, None, so the retries eventually
                           // succeed.
                           return Fault{faults[std::min(n, faults.size() - 1)], 0};
                       },
                       1500));
    auto* screen = openLoaded();
    PaymentDialog* dialog = openPayment(screen);
    type(dialog, "5000");
    pay(dialog);
    // The second press falls while the first is still being sent and must start nothing. The
    // balance check below shows it: 45000 - 5000 = 40000, where two payments would have left
    // 35000.
    pay(dialog);
    EXPECT_TRUE(dialog->sending());
    // Rejecting is ignored while a payment is on its way, so the dialog stays until the outcome is
    // known.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(bar() != nullptr, 5000);
    EXPECT_EQ(bar()->text(), "Saved on this phone. It will be sent when the internet is back.");
    EXPECT_EQ(balanceOf(screen, 2), 40000);

    // Each run may meet another fault, so several are allowed. The limit of four makes a queue
    // that does not empty fail the check below instead of looping forever.
    for (int run = 0; run < 4 && !awaitTask(OfflineActions::all()).isEmpty(); ++run)
        awaitTask(OfflineActions::sync());
    EXPECT_TRUE(awaitTask(OfflineActions::all()).isEmpty());
    {
        const std::lock_guard lock(booked->first);
        EXPECT_EQ(booked->second.size(), 1u);
    }
    std::set<std::string> refs;
    for (const auto& r : payments()) refs.insert(r.json().value("client_ref", std::string()));
    EXPECT_EQ(refs.size(), 1u);
    // Shows that the payment really was sent repeatedly, so the single reference and the single
    // booking are not just the result of a single request.
    EXPECT_GE(payments().size(), 3u);
}

TEST_F(CustomersScreenTest, ThePayButtonOpensOnlyThePaymentAndTheRowOnlyTheDetails) {
    signInWith({"customers.view", "customers.collect_payment"});
    answerCustomers(Json::array({kBaraka}));
    auto* screen = openLoaded();
    // Laid out at the window's width, so the name and the pay button lie
    // apart as a user sees them.
    QListView* list = screen->listView();
    QTRY_VERIFY(list->isVisible() && list->viewport()->width() > 400);
    // Looks the dialog up afresh on each call, because it is created and destroyed during the test
    // and a stored pointer would dangle.
    const auto details = [this] {
        return findByKey<QDialog>(QStringLiteral("customer-details"), window.get());
    };

    PaymentDialog* payment = openPayment(screen);
    ASSERT_NE(payment, nullptr);
    EXPECT_TRUE(payment->isVisible());
    EXPECT_EQ(details(), nullptr);
    payment->close();
    // Closing leaves the deletion to a posted DeferredDelete event, which is not handled on its
    // own inside a test body. Delivering it here removes the dialog, so later lookups cannot find
    // the closed one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(screen->paymentDialog(), nullptr);

    // The rest of the row still opens the details, and only them.
    const QRect row = list->visualRect(screen->model()->index(0));
    // 120 px from the left edge is over the name, well away from the pay button.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() + 120, row.center().y()));
    ASSERT_NE(details(), nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("details-title"), details())->text(),
              "Baraka Traders");
    EXPECT_EQ(screen->paymentDialog(), nullptr);
    details()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CustomersScreenTest, DetailsOfferRemindersOnlyForADebt) {
    signInWith({"customers.view", "customers.collect_payment"});
    answerCustomers(Json::array({kBaraka, {{"id", 1}, {"name", "Amina"}, {"balance", 0}}}));
    auto* screen = openLoaded();
    // Row 0 owes 45000 and row 1 owes nothing: the SMS button appears for the first alone, while
    // the pay button appears for both. Each dialog is deleted before the next round, or the lookup
    // could return the earlier one.
    for (int row : {0, 1}) {
        screen->showCustomerDetails(screen->model()->rowAt(row));
        QDialog* details = findByKey<QDialog>(QStringLiteral("customer-details"), window.get());
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("details-sms"), details) != nullptr,
                  row == 0);
        EXPECT_NE(findByKey<QPushButton>(QStringLiteral("details-pay"), details), nullptr);
        if (row == 0) {
            EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("details-tin"), details)->text(),
                      "TIN: 100-200-300");
            EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("details-vrn"), details)->text(),
                      "VRN: N/A");
        }
        details->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CustomersScreenTest, DetailsButtonsKeepTheirWholeLabelsOnANarrowScreen) {
    signInWith({"customers.view", "customers.collect_payment"});
    answerCustomers(Json::array({kBaraka}));
    const QString oldStyleSheet = qApp->styleSheet();
    // The real style sheet changes padding and fonts, and with them the widths the buttons need.
    // It applies to the whole application, so the old one is put back at the end.
    qApp->setStyleSheet(norixTheme(false).styleSheet);
    auto* screen = openLoaded();
    screen->showCustomerDetails(screen->model()->rowAt(0));
    QDialog* details = findByKey<QDialog>(QStringLiteral("customer-details"), window.get());
    ASSERT_NE(details, nullptr);
    QTRY_VERIFY(details->isVisible());
    // The test screen is 800 px wide: too narrow for the row at the dialog's
    // usual size, so the dialog must grow rather than cut a label.
    for (const char* key : {"details-close", "details-remind", "details-sms", "details-pay"}) {
        auto* b = requireByKey<QPushButton>(QString::fromLatin1(key), details);
        // sizeHint is the width the button asks for to show its whole label; anything narrower
        // would cut it.
        EXPECT_GE(b->width(), b->sizeHint().width()) << key;
    }
    details->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qApp->setStyleSheet(oldStyleSheet);
}

// One visual order in the details: Record Payment is the one filled button,
// the reminders outlined, Close text; the chat icon reads on its face.
TEST_F(CustomersScreenTest, OnlyRecordPaymentIsFilledInTheDetails) {
    testing::AppliedLook look;
    signInWith({"customers.view", "customers.collect_payment"});
    answerCustomers(Json::array({kBaraka}));
    auto* screen = openLoaded();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        look.use(dark);
        screen->showCustomerDetails(screen->model()->rowAt(0));
        QDialog* details = findByKey<QDialog>(QStringLiteral("customer-details"), window.get());
        ASSERT_NE(details, nullptr);
        QTRY_VERIFY(details->isVisible());
        // A widget counts as visible before its first painting is done, so the pending events get
        // a moment before the picture is taken.
        QTest::qWait(20);
        const QImage picture = details->grab().toImage();
        // Samples the painted colour 6 px in from the button's left edge at half height, inside
        // the frame and ahead of the label. Widget positions are used directly as pixel positions,
        // which holds at a device pixel ratio of 1.
        const auto faceOf = [&](QPushButton* b) {
            const QRect r = QRect(b->mapTo(details, QPoint(0, 0)), b->size());
            return picture.pixelColor(r.left() + 6, r.center().y());
        };
        struct Case {
            const char* key;
            ButtonRole role;
        };
        for (const Case c :
             {Case{"details-close", ButtonRole::Quiet}, Case{"details-remind", ButtonRole::Other},
              Case{"details-sms", ButtonRole::Other}, Case{"details-pay", ButtonRole::Main}}) {
            SCOPED_TRACE(c.key);
            auto* b = requireByKey<QPushButton>(QString::fromLatin1(c.key), details);
            // The role alone would not show that the style follows it, so the painted face is
            // compared too. name() gives the colour as #rrggbb, leaving alpha out of the
            // comparison.
            EXPECT_EQ(buttonRole(b), c.role);
            if (c.role == ButtonRole::Main)
                EXPECT_EQ(faceOf(b).name(), AppTheme::primary().name());
            else
                EXPECT_NE(faceOf(b).name(), AppTheme::primary().name());
        }
        auto* remind = requireByKey<QPushButton>(QStringLiteral("details-remind"), details);
        // The icon is measured against the face actually painted behind it, in both looks, since
        // an icon that reads well on light can vanish on dark.
        EXPECT_GE(testing::inkContrast(remind->icon().pixmap(18, 18), faceOf(remind)), 3.0);
        details->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CustomersScreenTest, RemindOpensTheChatWithTheReminderAndKeepsTheDetails) {
    signInWith({"customers.view"});
    auto fakeLauncher = std::make_shared<fakes::FakeUrlLauncher>();
    // Must be registered before the button is pressed, so that the link is recorded by the fake
    // instead of opening outside the test. The test keeps its own reference to read it back.
    platform::Registry::set<platform::UrlLauncher>(fakeLauncher);
    auto& launcher = *fakeLauncher;
    answerCustomers(Json::array({kBaraka}));
    auto* screen = openLoaded();
    screen->showCustomerDetails(screen->model()->rowAt(0));
    QDialog* details = findByKey<QDialog>(QStringLiteral("customer-details"), window.get());
    ASSERT_NE(details, nullptr);
    // Without "customers.collect_payment" the chat reminder is still offered.
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("details-sms"), details), nullptr);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("details-remind"), details),
                      Qt::LeftButton);
    QDialog* ask = nullptr;
    // The assignment sits inside the condition because QTRY_VERIFY evaluates it again on each try,
    // leaving the found dialog in ask.
    QTRY_VERIFY((ask = findByKey<QDialog>(QStringLiteral("wa-dialog"), details)) != nullptr);
    EXPECT_EQ(ask->windowTitle(), "Remind on WhatsApp");
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("wa-phone"), ask)->text(), "+255754000002");
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("wa-open"), ask), Qt::LeftButton);
    QTRY_COMPARE(launcher.opened.size(), 1);
    const QString link = QString::fromLatin1(launcher.opened[0].toEncoded());
    // The link needs the number without its plus sign, although the field shows +255754000002.
    // Comparing the encoded form also checks the escaping: a space becomes %20 and the comma in
    // "TSh 45,000" becomes %2C.
    EXPECT_TRUE(link.startsWith("https://wa.me/255754000002?text=Habari%20Baraka%20Traders"))
        << link.toStdString();
    EXPECT_TRUE(link.contains("TSh%2045%2C000")) << link.toStdString();
    EXPECT_TRUE(details->isVisible());
    details->close();
}

TEST_F(CustomersScreenTest, ScreenshotWithThePaymentDialog) {
    signInWith({"customers.view"});
    // The picture in the light look the window's palette has here.
    awaitTask(AppTheme::set(AppTheme::kLight, false));
    DemoShop shop;
    answerCustomers(shop.customers());
    // Resized before the screen opens, so the list is laid out at the size of the picture and the
    // click in openPayment lands on the final position.
    window->resize(1280, 720);
    auto* screen = openLoaded();
    // Row 1 is expected to be Baraka Traders in the demo shop's list; the title check below fails
    // if that order changes.
    PaymentDialog* dialog = openPayment(screen, 1);
    ASSERT_NE(dialog, nullptr);
    type(dialog, "20,000");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("payment-title"), dialog)->text(),
              "Payment - Baraka Traders");
    EXPECT_FALSE(saveScreenshot(window.get(), QStringLiteral("customers_list")).isEmpty());
    EXPECT_FALSE(saveScreenshot(dialog, QStringLiteral("customers_payment")).isEmpty());
}

}  // namespace
}  // namespace norix

namespace norix {
namespace {

using testing::awaitTask;

// Uses no screen: these tests call ApiService directly against the demo shop, to check the shop's
// own bookkeeping.
class DemoPaymentTest : public testing::ApiFixture {};

TEST_F(DemoPaymentTest, TheDemoShopBooksARepeatedReferenceOnceAndLowersTheBalanceOnce) {
    DemoShop shop;
    // The shop has to be mounted before signing in, because the sign-in request is already
    // answered by it.
    shop.mount(backend);
    ASSERT_TRUE(awaitTask(ApiService::signIn(QString::fromLatin1(DemoShop::kOwnerEmail),
                                             QString::fromStdString(demoPassword())))
                    .stored);
    const Json body = {{"amount", 5000}, {"method", "cash"}, {"client_ref", "pay-1"}};
    // Sends the identical body twice, as a retry would. Booked once, the balance ends at 40000;
    // booked twice, it would end at 35000.
    for (int i = 0; i < 2; ++i)
        awaitTask(ApiService::request(QStringLiteral("POST"),
                                      QStringLiteral("/customers/2/payments"), body));
    EXPECT_EQ(shop.recordCount("debt_payment"), 1u);
    // Starts at a value no check accepts, so the test fails if customer 2 is not in the list.
    double balance = -1;
    for (const Json& c : shop.customers())
        if (c.at("id") == 2) balance = c.at("balance").get<double>();
    EXPECT_EQ(balance, 40000);
    awaitTask(
        ApiService::request(QStringLiteral("POST"), QStringLiteral("/customers/2/debt-reminder")));
}

}  // namespace
}  // namespace norix
