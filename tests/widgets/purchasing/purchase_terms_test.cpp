// The purchase terms made from the back-end's options, their summary and the
// body they make, and the card that edits them.
#include "app/widgets/purchase_terms.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

// A complete, valid set of options; each entry of extra replaces a whole top-level key and is not
// merged into it. Shop 11, Mbezi, is the default, so a result of 10 shows that something other
// than the default decided.
Json options(Json extra = Json::object()) {
    Json o = {{"suppliers", {{{"id", 1}, {"name", "Azam"}}, {{"id", 2}, {"name", "Bakhresa"}}}},
              {"shops", {{{"id", 10}, {"name", "Kariakoo"}}, {{"id", 11}, {"name", "Mbezi"}}}},
              {"default_shop_id", 11},
              {"methods", {"cash", "bank", "mobile_money"}},
              {"units", {{{"id", 1}, {"name", "Pcs"}}}},
              {"can_pay", true},
              {"will_add_stock", true}};
    for (auto& [k, v] : extra.items()) o[k] = v;
    return o;
}

TEST(PurchaseTermsTest, StartsFromTheRememberedChoicesThatStillHold) {
    struct Case {
        const char* name;
        const char* extra;
        std::optional<qint64> shop;
        std::optional<qint64> supplier;
        const char* status;
        const char* method;
    };
    // Each case changes only the keys it names. In the fourth, supplier 5 is not listed and is
    // dropped, "partial" is not carried over and becomes "paid", the unknown "card" becomes
    // "cash", and the shop is the default 11.
    const Case cases[] = {
        {"remembered shop and supplier",
         R"({"remembered":{"warehouse_id":10,"supplier_id":2,"payment_status":"credit","payment_method":"bank"}})",
         10, 2, "credit", "bank"},
        {"an unlisted shop falls back to the default", R"({"remembered":{"warehouse_id":99}})", 11,
         std::nullopt, "paid", "cash"},
        {"no default listed: the first shop",
         R"({"default_shop_id":77,"remembered":{"warehouse_id":"10"}})", 10, std::nullopt, "paid",
         "cash"},
        {"a supplier no longer listed, partial and an unknown method",
         R"({"remembered":{"supplier_id":5,"payment_status":"partial","payment_method":"card"}})",
         11, std::nullopt, "paid", "cash"},
        {"no shops at all", R"({"shops":[]})", std::nullopt, std::nullopt, "paid", "cash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PurchaseTerms t(options(Json::parse(c.extra)));
        EXPECT_EQ(t.shopId, c.shop);
        EXPECT_EQ(t.supplierId, c.supplier);
        EXPECT_EQ(t.status, QString::fromLatin1(c.status));
        EXPECT_EQ(t.method, QString::fromLatin1(c.method));
    }
}

TEST(PurchaseTermsTest, OptionsThatCannotMakeTermsFailAsATypeFailure) {
    // Each entry has one value of the wrong type. A remembered supplier id must be a number: "2"
    // as text fails here, whereas the test above passes with a remembered shop id given as text.
    const char* broken[] = {
        R"({"suppliers":"none"})",
        R"({"shops":{}})",
        R"({"methods":null})",
        R"({"remembered":"x"})",
        R"({"remembered":{"supplier_id":"2"}})",
        R"({"shops":[{"id":"10","name":"Kariakoo"}]})",
    };
    for (const char* extra : broken) {
        SCOPED_TRACE(extra);
        EXPECT_THROW(PurchaseTerms{options(Json::parse(extra))}, PurchaseOptionsError);
    }
    // A key that is absent fails in the same way as one of the wrong type.
    Json missing = options();
    missing.erase("methods");
    EXPECT_THROW(PurchaseTerms{missing}, PurchaseOptionsError);
}

TEST(PurchaseTermsTest, SummaryNamesTheShopOnlyWhenThereAreTwo) {
    PurchaseTerms two(options());
    EXPECT_EQ(two.summary(),
              QStringLiteral("Mbezi · Cash purchase (market / shop) · Paid in full (CASH)"));
    // With a single shop there is nothing to tell apart, so its name is left out.
    PurchaseTerms one(options({{"shops", {{{"id", 10}, {"name", "Kariakoo"}}}}}));
    EXPECT_EQ(one.summary(), QStringLiteral("Cash purchase (market / shop) · Paid in full (CASH)"));
    // The typed name is trimmed for the summary, but the tags in it stay as plain characters and
    // are not stripped.
    one.newSupplierField = QStringLiteral("  Juma <b>Traders</b>  ");
    one.status = QStringLiteral("partial");
    one.method = QStringLiteral("mobile_money");
    EXPECT_EQ(one.summary(), QStringLiteral("Juma <b>Traders</b> · Paid part (MOBILE MONEY)"));
    // A picked supplier takes the place of the typed name. On credit nothing is paid now, so the
    // method is not named either.
    one.pickSupplier(2);
    one.status = QStringLiteral("credit");
    EXPECT_EQ(one.summary(), QStringLiteral("Bakhresa · On credit"));
    // An id that is not listed returns nothing and also clears the earlier choice of supplier 2.
    EXPECT_EQ(one.pickSupplier(9), std::nullopt);
    EXPECT_EQ(one.supplierId, std::nullopt);
}

TEST(PurchaseTermsTest, NeedsAPaymentReferenceOnlyForAPaymentThatIsNotCash) {
    PurchaseTerms t(options());
    // The terms start as paid in full by cash, which needs no reference; only the method changes
    // before the next check.
    EXPECT_FALSE(t.needsPayRef());
    t.method = QStringLiteral("bank");
    EXPECT_TRUE(t.needsPayRef());
    t.status = QStringLiteral("credit");
    EXPECT_FALSE(t.needsPayRef());
    t.status = QStringLiteral("paid");
    // Only a real JSON true gives the right to pay. The text "true", the number 1 and null all
    // count as no, although method and status would call for a reference.
    for (const Json& flag : {Json(false), Json("true"), Json(1), Json()}) {
        t.options["can_pay"] = flag;
        EXPECT_FALSE(t.needsPayRef()) << flag.dump();
        EXPECT_FALSE(t.canPay());
    }
    t.options["will_add_stock"] = "true";
    EXPECT_FALSE(t.willAddStock());
}

TEST(PurchaseTermsTest, TheBodyKeepsItsKeyOrderAndSendsOnlyWhatApplies) {
    // No shops, so the body must carry an explicit null warehouse. The time is half an hour before
    // midnight: a shift into a zone further east would show as 2026-03-06.
    PurchaseTerms t(options({{"shops", Json::array()}}),
                    QDateTime(QDate(2026, 3, 5), QTime(23, 30)));
    t.newSupplierField = QStringLiteral("  Juma Traders ");
    // The reference is sent with its spaces as typed, unlike the supplier's name, which is
    // trimmed.
    t.referenceField = QStringLiteral(" INV 7 ");
    t.status = QStringLiteral("partial");
    t.amountPaidField = QStringLiteral(" 1,500 ");
    t.payRefField = QStringLiteral("TX-1");
    const Json body = t.body(QStringLiteral("ref-1"), Json::array({{{"product_id", 4}}}));
    // Compared as text, so the order of the keys counts too, and a key that does not apply, such
    // as supplier_id here, would show up at once.
    EXPECT_EQ(
        body.dump(),
        R"({"warehouse_id":null,"new_supplier_name":"Juma Traders","reference":" INV 7 ",)"
        R"("purchase_date":"2026-03-05","token":"ref-1","items":[{"product_id":4}],)"
        R"("payment":{"status":"partial","amount":1500.0,"method":"cash","reference":"TX-1"}})");

    // A picked supplier sends its id in place of the new name. On credit the amount goes, while
    // the method is still sent.
    t.pickSupplier(1);
    t.status = QStringLiteral("credit");
    const Json credit = t.body(QStringLiteral("ref-1"), Json::array());
    EXPECT_EQ(credit["supplier_id"], 1);
    EXPECT_FALSE(credit.contains("new_supplier_name"));
    EXPECT_FALSE(credit["payment"].contains("amount"));
    EXPECT_EQ(credit["payment"]["method"], "cash");
}

// Every number typed as the amount paid now: the value sent, or the save stops.
TEST(PurchaseTermsTest, AnAmountPaidIsReadOrStopsTheSave) {
    struct Case {
        const char* typed;
        std::optional<double> sent;  // none: the save stops
    };
    // Thousands commas and outer spaces are accepted and an empty field means 0. Letters, a
    // negative amount, 1e400, which is beyond the range of a double, and NaN all stop the save.
    const Case cases[] = {{"1,500", 1500},
                          {" 1,200.50 ", 1200.5},
                          {"", 0},
                          {"0", 0},
                          {"abc", std::nullopt},
                          {"-1", std::nullopt},
                          {"1e400", std::nullopt},
                          {"NaN", std::nullopt}};
    PurchaseTerms t(options());
    // The amount is read only for a part payment, so without this status none of the cases would
    // be tested.
    t.status = QStringLiteral("partial");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        t.amountPaidField = QString::fromLatin1(c.typed);
        // The two must agree: an amount is unreadable exactly when the case has no value to send.
        EXPECT_EQ(t.amountPaidUnreadable(), !c.sent);
        if (c.sent) {
            const Json amount = t.body(QStringLiteral("r"), Json::array())["payment"]["amount"];
            ASSERT_TRUE(amount.is_number());
            EXPECT_DOUBLE_EQ(amount.get<double>(), *c.sent);
        }
    }
    // Not "partial": the typed amount is neither sent nor checked.
    t.status = QStringLiteral("paid");
    t.amountPaidField = QStringLiteral("abc");
    EXPECT_FALSE(t.amountPaidUnreadable());
}

// Stands in for the form that holds the card. The card reports a change, the fixture rebuilds it
// from the same terms, and the tests look up widgets in whichever card is current.
class TermsCardTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        host = std::make_unique<QWidget>();
        new QVBoxLayout(host.get());
        // Shown and exposed before a test starts, since the clicks, focus and visibility checks
        // need a window that is really on screen.
        host->resize(600, 700);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override {
        // The host goes first and takes the card with it, while the application set up by the base
        // class is still there.
        host.reset();
        AppFixture::TearDown();
    }
    // Builds the card as a form does, rebuilding it at every change.
    void build(PurchaseTerms& terms) {
        // The old card is only marked for deletion and exists until the event loop removes it;
        // from here on card points to the new one.
        if (card) card->deleteLater();
        // The builder is a local and ends with this function, while the widget it made lives on in
        // the host. The terms are held by reference, so they must outlive the card's use.
        PurchaseTermsCard c(
            terms,
            [this, &terms] {
                ++changes;
                // Queued, so that the rebuild runs after the signal that reported the change has
                // returned and the sending widget is not replaced in the middle of its own
                // handler. With the host as context, a call still pending is dropped when the host
                // is destroyed.
                QMetaObject::invokeMethod(
                    host.get(), [this, &terms] { build(terms); }, Qt::QueuedConnection);
            },
            &unfolded, false, host.get());
        card = c.build(host.get());
        host->layout()->addWidget(card);
        card->show();
    }
    // Finds a widget in the current card, waiting up to a second because a rebuild may still be
    // queued. Searching only below card keeps an old card awaiting deletion out of the result. A
    // timeout is recorded as a failure and gives null.
    template <class T = QWidget>
    T* at(const char* key) {
        T* w = nullptr;
        const bool found = QTest::qWaitFor(
            [&] { return card && (w = findByKey<T>(QString::fromLatin1(key), card)) != nullptr; },
            1000);
        if (!found) ADD_FAILURE() << "no " << key;
        return w;
    }

    std::unique_ptr<QWidget> host;
    // Becomes null by itself when the card is destroyed, which build() and at() rely on when they
    // test it.
    QPointer<QWidget> card;
    // Handed to every card by address, so the fold state survives a rebuild; set before build() it
    // starts the card open.
    bool unfolded = false;
    int changes = 0;
};

TEST_F(TermsCardTest, FoldedItShowsTheSummaryAndUnfoldsIntoTheForm) {
    PurchaseTerms terms(options());
    build(terms);
    EXPECT_EQ(at<QLabel>("terms-title")->text(), QStringLiteral("Supplier and payment"));
    EXPECT_EQ(at<QLabel>("terms-summary")->text(), terms.summary());
    // The form exists while folded and is merely hidden, so it can be found by key but is not
    // visible.
    EXPECT_FALSE(at("terms-form")->isVisible());
    QTest::mouseClick(at<QWidget>("terms-head"), Qt::LeftButton);
    EXPECT_TRUE(at("terms-form")->isVisible());
    EXPECT_EQ(at<QComboBox>("terms-supplier")->currentText(),
              QStringLiteral("Cash purchase (market / shop)"));
    EXPECT_EQ(at<QComboBox>("terms-shop")->currentText(), QStringLiteral("Mbezi"));
    // Paid in cash needs no reference, so the field is not made at all, unlike the hidden form.
    EXPECT_EQ(findByKey<QLineEdit>(QStringLiteral("terms-pay-ref"), card), nullptr);

    // Typing a new supplier updates the summary in place: focus and cursor stay.
    auto* typed = at<QLineEdit>("terms-new-supplier");
    typed->setFocus();
    QTest::keyClicks(typed, QStringLiteral("Juma"));
    EXPECT_EQ(at<QLabel>("terms-summary")->text(),
              QStringLiteral("Mbezi · Juma · Paid in full (CASH)"));
    EXPECT_TRUE(typed->hasFocus());
    // Four letters typed, cursor after the fourth. A rebuild on each key would have replaced the
    // field and lost both focus and position.
    EXPECT_EQ(typed->cursorPosition(), 4);
    EXPECT_EQ(terms.newSupplierField, QStringLiteral("Juma"));
}

TEST_F(TermsCardTest, ChoicesChangeTheTermsAndWhatTheCardShows) {
    PurchaseTerms terms(options());
    unfolded = true;
    build(terms);
    // Bank: the payment reference shows under the card, labelled with the method.
    auto* method = at<QComboBox>("terms-method");
    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it as well. Index 1 is "bank" in the options.
    method->setCurrentIndex(1);
    emit method->activated(1);
    // Polled, like the checks below, because the card is rebuilt only after the queued call has
    // run.
    QTRY_COMPARE(terms.method, QStringLiteral("bank"));
    QLineEdit* payRef = nullptr;
    QTRY_VERIFY((payRef = findByKey<QLineEdit>(QStringLiteral("terms-pay-ref"), card)) != nullptr);
    EXPECT_EQ(payRef->placeholderText(), QStringLiteral("Transaction / slip number (BANK)"));
    // On credit: neither the method list nor the reference.
    QTest::mouseClick(at<QRadioButton>("terms-status-credit"), Qt::LeftButton);
    QTRY_VERIFY(findByKey<QComboBox>(QStringLiteral("terms-method"), card) == nullptr);
    EXPECT_EQ(findByKey<QLineEdit>(QStringLiteral("terms-pay-ref"), card), nullptr);
    // Back to paid in full: both again, the method kept.
    QTest::mouseClick(at<QRadioButton>("terms-status-paid"), Qt::LeftButton);
    QTRY_VERIFY(findByKey<QComboBox>(QStringLiteral("terms-method"), card) != nullptr);
    // The method is kept in the terms and not in the list, so it returns as bank although the list
    // was gone while on credit.
    EXPECT_EQ(at<QComboBox>("terms-method")->currentText(), QStringLiteral("BANK"));
    EXPECT_NE(findByKey<QLineEdit>(QStringLiteral("terms-pay-ref"), card), nullptr);
    // Paid part: the amount field.
    QTest::mouseClick(at<QRadioButton>("terms-status-partial"), Qt::LeftButton);
    QTRY_VERIFY(findByKey<QLineEdit>(QStringLiteral("terms-amount-paid"), card) != nullptr);
    // A supplier hides the new supplier field.
    auto* supplier = at<QComboBox>("terms-supplier");
    // Entry 0 is the cash purchase, so Azam is 1 and Bakhresa, whose id is also 2, is entry 2.
    supplier->setCurrentIndex(2);
    emit supplier->activated(2);
    QTRY_COMPARE(terms.supplierId, std::optional<qint64>(2));
    QTRY_VERIFY(findByKey<QLineEdit>(QStringLiteral("terms-new-supplier"), card) == nullptr);
}

TEST_F(TermsCardTest, WithoutTheRightToPayTheAccountingNoteShowsAndNoReference) {
    PurchaseTerms terms(options({{"can_pay", false}}));
    // Paid by bank would normally ask for a reference; without the right to pay, the note takes
    // its place.
    terms.method = QStringLiteral("bank");
    unfolded = true;
    build(terms);
    EXPECT_NE(at<QLabel>("terms-accounting-note"), nullptr);
    EXPECT_EQ(findByKey<QLineEdit>(QStringLiteral("terms-pay-ref"), card), nullptr);
}

TEST_F(TermsCardTest, AMethodMissingFromTheListShowsNoChoice) {
    PurchaseTerms terms(options({{"methods", {"bank"}}}));
    unfolded = true;
    build(terms);
    // The terms fall back to cash although only bank is offered. The list then shows no choice
    // instead of its first entry, which would display a method the terms do not hold.
    EXPECT_EQ(terms.method, QStringLiteral("cash"));
    EXPECT_EQ(at<QComboBox>("terms-method")->currentIndex(), -1);
}

TEST_F(TermsCardTest, TheDatePickerOffersAYearBackUpToTodayAndCancelKeepsTheDate) {
    PurchaseTerms terms(options());
    unfolded = true;
    build(terms);
    const QDate today = QDate::currentDate();
    QTest::mouseClick(at<QPushButton>("terms-date"), Qt::LeftButton);
    QDialog* picker = nullptr;
    // Looked up without the card as parent, because the dialog is not part of it.
    QTRY_VERIFY((picker = findByKey<QDialog>(QStringLiteral("terms-date-picker"))) != nullptr);
    auto* edit = requireByKey<QDateEdit>(QStringLiteral("terms-date-edit"), picker);
    EXPECT_EQ(edit->maximumDate(), today);
    // The limit is 365 days of 24 hours and not a calendar year, so across a 29 February it lies
    // one day later than the same date a year before.
    EXPECT_EQ(edit->minimumDate(), QDateTime::currentDateTime().addSecs(-365LL * 24 * 3600).date());
    // The date edit pulls a date beyond its maximum back to the maximum, so tomorrow becomes
    // today.
    edit->setDate(today.addDays(1));
    EXPECT_EQ(edit->date(), today);
    edit->setDate(today.addDays(-3));
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("terms-date-ok"), picker),
                      Qt::LeftButton);
    // Polled because the picked date reaches the terms only after the dialog has closed.
    QTRY_COMPARE(terms.date.date(), today.addDays(-3));
    QTRY_COMPARE(at<QLabel>("terms-date-text")->text(),
                 today.addDays(-3).toString(QStringLiteral("yyyy-MM-dd")));
    // Folded, the summary does not name the date.
    EXPECT_FALSE(at<QLabel>("terms-summary")->text().contains(QStringLiteral("-")));

    QTest::mouseClick(at<QPushButton>("terms-date"), Qt::LeftButton);
    QTRY_VERIFY((picker = findByKey<QDialog>(QStringLiteral("terms-date-picker"))) != nullptr);
    // Set to a date other than the stored one, so that a cancel which still took it over would be
    // noticed.
    requireByKey<QDateEdit>(QStringLiteral("terms-date-edit"), picker)->setDate(today);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("terms-date-cancel"), picker),
                      Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(terms.date.date(), today.addDays(-3));
    // Lets the picker's remaining tasks finish while the local terms they work on still exist.
    testing::drainDetachedTasks(std::chrono::milliseconds(1000));
}

TEST_F(TermsCardTest, APickerOpenWhileTheFormRebuildsKeepsTheUsersPick) {
    PurchaseTerms terms(options());
    unfolded = true;
    build(terms);
    const QDate today = QDate::currentDate();
    QTest::mouseClick(at<QPushButton>("terms-date"), Qt::LeftButton);
    // Turns null if the dialog is destroyed, so the test can tell whether the rebuild took it
    // along.
    QPointer<QDialog> picker;
    QTRY_VERIFY((picker = findByKey<QDialog>(QStringLiteral("terms-date-picker"))) != nullptr);
    // The form rebuilds its view meanwhile, as when a start reply arrives.
    build(terms);
    // The old card was only marked for deletion; this really destroys it, and the open dialog must
    // not go with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(picker.isNull());
    requireByKey<QDateEdit>(QStringLiteral("terms-date-edit"), picker)->setDate(today.addDays(-2));
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("terms-date-ok"), picker),
                      Qt::LeftButton);
    // The pick is made after the card that opened the dialog is gone, yet it must reach the terms
    // and, through another rebuild, the label of the current card.
    QTRY_COMPARE(terms.date.date(), today.addDays(-2));
    QTRY_COMPARE(at<QLabel>("terms-date-text")->text(),
                 today.addDays(-2).toString(QStringLiteral("yyyy-MM-dd")));
    testing::drainDetachedTasks(std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace norix
