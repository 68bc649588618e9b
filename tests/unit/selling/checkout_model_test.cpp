// The checkout's money rules: amounts due, paid and returned, quick cash
// amounts, the payment in the boxes, the discount box and the checks.
#include "app/services/selling/checkout_model.h"

#include <gtest/gtest.h>

#include "app/services/amounts.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

// Runs the checkout's calculations on plain values, with no request to a back-end. The first tests
// feed tables or single values to the amounts, the quick notes, the discount box and the number
// pad. The later ones fill PaymentBoxes for currentPayment, which judges the one payment in the
// boxes, and SaleChecks for gatherPayments, which judges the whole sale. Both return a variant, so
// a test first asks which alternative came back and then reads it. In a row here the first five
// values are input and the last four are the expected results.
struct AmountsCase {
    const char* name;
    double total, discount;
    Json payments;
    const char* method;
    double typed;
    double remaining, paidNow, stillDue, change;
};

class CheckoutAmountsTest : public ::testing::TestWithParam<AmountsCase> {};

TEST_P(CheckoutAmountsTest, GivesWhatIsDuePaidAndReturned) {
    const auto& c = GetParam();
    // The braces fill the fields by position. Total and discount are both doubles, so swapping
    // them in the struct would still compile and give wrong sums.
    CheckoutAmounts a{c.total, c.discount, c.payments, QString::fromUtf8(c.method), c.typed};
    EXPECT_DOUBLE_EQ(a.grandTotal(), c.total - c.discount);
    EXPECT_DOUBLE_EQ(a.remaining(), c.remaining);
    EXPECT_DOUBLE_EQ(a.paidNow(), c.paidNow);
    EXPECT_DOUBLE_EQ(a.stillDue(), c.stillDue);
    EXPECT_DOUBLE_EQ(a.change(), c.change);
}

// One payment that was added before the boxes are read; the rows using it have 10,000 already
// paid.
const Json kMpesa10k = Json::array({{{"method", "mpesa"}, {"amount", 10000}}});

// The remaining amount leaves the box out, while the amount paid now counts it: 12,400 due with
// 15,000 typed leaves 12,400 remaining, 15,000 paid and 2,600 change. Credit ignores the 5,000 in
// the box and leaves all 17,000 due. Lipa Namba needs no typed amount: 10,000 paid plus the 7,000
// remaining makes 17,000. A remainder of 0.004 counts as nothing. In the last row 11,000 is paid
// against 9,000, but only 1,000 of it was cash, so the change is 1,000 and not 2,000.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckoutAmountsTest,
    ::testing::Values(
        AmountsCase{"CashWithChange", 12400, 0, Json::array(), "cash", 15000, 12400, 15000, 0,
                    2600},
        AmountsCase{"CashShort", 12400, 0, Json::array(), "cash", 10000, 12400, 10000, 2400, 0},
        AmountsCase{"Discounted", 12400, 400, Json::array(), "cash", 12000, 12000, 12000, 0, 0},
        AmountsCase{"SplitRest", 17000, 0, kMpesa10k, "cash", 7000, 7000, 17000, 0, 0},
        AmountsCase{"CreditPaysNothingNow", 17000, 0, Json::array(), "credit", 5000, 17000, 0,
                    17000, 0},
        AmountsCase{"LipaTakesTheRest", 17000, 0, kMpesa10k, "lipa_namba", 0, 7000, 17000, 0, 0},
        AmountsCase{"WithinTolerance", 100.004, 0,
                    Json::array({{{"method", "cash"}, {"amount", 100}}}), "cash", 0, 0, 100, 0, 0},
        AmountsCase{"PaidInFullIgnoresTheBox", 10000, 0, kMpesa10k, "cash", 5000, 0, 10000, 0, 0},
        // A discount given after the payments: what stands above the amount
        // due was not cash, and no change comes out of the drawer for it.
        AmountsCase{"DiscountedBelowAMobilePayment", 10000, 1000, kMpesa10k, "cash", 0, 0, 10000, 0,
                    0},
        AmountsCase{"ChangeNeverAboveTheCash", 10000, 1000,
                    Json::array({{{"method", "cash"}, {"amount", 1000}},
                                 {{"method", "mpesa"}, {"amount", 10000}}}),
                    "cash", 0, 0, 11000, 0, 1000}),
    [](const auto& c) { return std::string(c.param.name); });

// 12,400 rounded up to a multiple of 1,000, 2,000, 5,000 and 10,000 gives exactly the four amounts
// expected first.
TEST(QuickCashNotes, OffersUpToFourRoundAmountsAboveTheAmount) {
    EXPECT_EQ(quickCashNotes(12400), (QList<double>{13000, 14000, 15000, 20000}));
    // 20,000 is already a multiple of the smaller notes, and the amount itself is not offered, so
    // 50,000 is the only one left.
    EXPECT_EQ(quickCashNotes(20000), (QList<double>{50000}));
    // 1,000 is within the tolerance of 999.999, so it counts as the amount itself.
    EXPECT_EQ(quickCashNotes(999.999), (QList<double>{2000, 5000, 10000, 20000}));
    EXPECT_EQ(quickCashNotes(60000), (QList<double>{100000}));
}

// The text has no thousands comma, and a fraction is written with two digits, so 1500.5 ends in
// "50".
TEST(PlainAmount, WritesWholeAmountsWithoutDecimals) {
    EXPECT_EQ(plainAmount(1500), "1500");
    EXPECT_EQ(plainAmount(1500.5), "1500.50");
}

struct DiscountCase {
    const char* text;
    double total;
    // No value means the text is refused; 0 is a valid discount and is what a blank box gives.
    std::optional<double> value;
};

// The upper bound is inclusive: 5,000 off a total of 5,000 is accepted and 5,001 is not.
TEST(DiscountBox, StripsCommasAndRefusesTextOrAmountsOutsideTheTotal) {
    const DiscountCase cases[] = {
        {"", 5000, 0},
        {"  ", 5000, 0},
        {"1,500", 5000, 1500},
        {" 500 ", 5000, 500},
        {"5000", 5000, 5000},
        {"abc", 5000, std::nullopt},
        {"-1", 5000, std::nullopt},
        {"5001", 5000, std::nullopt},
        {"1.5.0", 5000, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readDiscount(QString::fromUtf8(c.text), c.total), c.value) << c.text;
        // The two functions must agree on every row: a problem text exists exactly when no value
        // could be read. Otherwise the box could show an error for a discount that is still
        // applied.
        EXPECT_EQ(discountProblem(QString::fromUtf8(c.text), c.total).isEmpty(),
                  c.value.has_value())
            << c.text;
    }
}

// Unlike the discount box, this one has no refusal: "12a" is not read as 12 but counts as nothing
// typed.
TEST(AmountBox, StripsCommasAndReadsUnreadableAsZero) {
    EXPECT_DOUBLE_EQ(typedAmount(QStringLiteral("1,500.50")), 1500.5);
    EXPECT_DOUBLE_EQ(typedAmount(QStringLiteral("12a")), 0);
}

TEST(NumberPad, FirstKeyReplacesTheFollowedAmountThenKeysAppend) {
    struct Case {
        const char* box;
        // False while the box still shows the amount filled in for the cashier. The first key then
        // drops that text whole, so the erase key gives an empty box and not "1240".
        bool typed;
        const char* key;
        const char* result;
    } cases[] = {
        {"12400", false, "5", "5"},  // the box only followed what is due
        {"12400", false, "⌫", ""},   //
        {"15", true, "00", "1500"},  // "00" is two zeros
        {"150", true, "⌫", "15"},    //
        {"", true, "⌫", ""},         // nothing to take off
    };
    for (const auto& c : cases)
        EXPECT_EQ(padKey(QString::fromUtf8(c.box), c.typed, QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.result))
            << c.box << " " << c.key;
}

class CheckoutRulesTest : public testing::AppFixture {};

// The overpayment check comes with the same tolerance as the sums: 12,400.01 against 12,400 is
// refused, while 12,400.004 passes and reaches the check of the reference.
TEST_F(CheckoutRulesTest, CurrentPaymentChecksReferenceAndOverpayment) {
    // The order is method, mobile provider, amount text, reference. The provider stays filled in
    // for a card and must not leak into its messages or its entry.
    PaymentBoxes card{QStringLiteral("card"), QStringLiteral("mpesa"), QStringLiteral("12400.01"),
                      QStringLiteral("A1")};
    auto over = currentPayment(card, 12400);
    ASSERT_TRUE(std::holds_alternative<PaymentRefused>(over));
    EXPECT_EQ(std::get<PaymentRefused>(over).message, "Only cash can be more than what is due.");

    card.amountText = QStringLiteral("12400.004");
    // A reference of blanks only counts as missing.
    card.reference = QStringLiteral("  ");
    auto noRef = currentPayment(card, 12400);
    ASSERT_TRUE(std::holds_alternative<PaymentRefused>(noRef));
    EXPECT_EQ(std::get<PaymentRefused>(noRef).message, "Enter the Card approval code");

    // The entry takes the provider as its method, the amount without its comma and the reference
    // without its blanks. Less than the amount due is fine here, since further payments may
    // follow.
    PaymentBoxes mobile{QStringLiteral("mobile_money"), QStringLiteral("mpesa"),
                        QStringLiteral("10,000"), QStringLiteral(" AB12 ")};
    auto entry = currentPayment(mobile, 17000);
    ASSERT_TRUE(std::holds_alternative<PaymentEntry>(entry));
    EXPECT_EQ(std::get<PaymentEntry>(entry),
              (Json{{"method", "mpesa"}, {"amount", 10000.0}, {"reference_no", "AB12"}}));

    // Cash keeps the full 50,000 received, not the 100 due, because the change is worked out from
    // it later. It carries no reference key.
    PaymentBoxes cash{QStringLiteral("cash"), QStringLiteral("mpesa"), QStringLiteral("50000"), {}};
    EXPECT_EQ(std::get<PaymentEntry>(currentPayment(cash, 100)),
              (Json{{"method", "cash"}, {"amount", 50000.0}}));
    // An amount of zero is neither an entry nor a refusal; the caller gets the empty alternative.
    cash.amountText = QStringLiteral("0");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(currentPayment(cash, 100)));
}

// Cash whose change no till hands back is refused before anything is posted,
// also after other payments were added.
TEST_F(CheckoutRulesTest, CashBeyondAMillionInChangeIsRefused) {
    // The limit is on the change, so it moves with what remains: 1,012,400 less 12,400 is exactly
    // 1,000,000 and passes, and one hundredth more is refused. With 2,400 remaining the border
    // lies at 1,002,400.
    const struct {
        const char* typed;
        double remaining;
        bool refused;
    } cases[] = {{"1,012,400", 12400, false},
                 {"1012400.01", 12400, true},
                 {"1002400", 2400, false},
                 {"1002400.01", 2400, true},
                 {"6001234567890", 12400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        PaymentBoxes cash{
            QStringLiteral("cash"), QStringLiteral("mpesa"), QString::fromLatin1(c.typed), {}};
        const CurrentPayment got = currentPayment(cash, c.remaining);
        if (c.refused) {
            ASSERT_TRUE(std::holds_alternative<PaymentRefused>(got));
            EXPECT_EQ(std::get<PaymentRefused>(got).message,
                      "Change cannot be above TSh 1,000,000. Check the amount received.");
        } else {
            ASSERT_TRUE(std::holds_alternative<PaymentEntry>(got));
            // The fallback of -1 makes the row fail if the typed text cannot be read, where a
            // fallback of 0 could match an empty entry.
            EXPECT_DOUBLE_EQ(toNum(std::get<PaymentEntry>(got), "amount"),
                             readAmount(QString::fromLatin1(c.typed)).value_or(-1));
        }
    }
    // The same refusal must come when the sale is completed straight from the box, without the
    // payment being added first.
    SaleChecks checks;
    checks.amounts.total = 12400;
    checks.boxes.amountText = QStringLiteral("6001234567890");
    checks.amounts.typed = typedAmount(checks.boxes.amountText);
    EXPECT_TRUE(std::holds_alternative<PaymentRefused>(gatherPayments(checks)));
}

// 999.996 is 0.004 short of 1,000 and passes as one payment; 999.99 is 0.01 short and is refused.
TEST_F(CheckoutRulesTest, GatherRefusesShortPaymentBeyondTheTolerance) {
    SaleChecks checks;
    checks.amounts.total = 1000;
    checks.boxes.amountText = QStringLiteral("999.996");
    auto ok = gatherPayments(checks);
    ASSERT_TRUE(std::holds_alternative<Json>(ok));
    EXPECT_EQ(std::get<Json>(ok).size(), 1u);

    checks.boxes.amountText = QStringLiteral("999.99");
    auto shortBy = gatherPayments(checks);
    ASSERT_TRUE(std::holds_alternative<PaymentRefused>(shortBy));
    EXPECT_EQ(std::get<PaymentRefused>(shortBy).message,
              "Amount tendered is less than the total (TSh 1,000). Take full payment or sell on "
              "credit.");

    // The same checks are carried on from here, so the box still holds "999.99". Credit ignores it
    // and books the 1,000 due, once a customer is set.
    checks.boxes.method = QStringLiteral("credit");
    EXPECT_EQ(std::get<PaymentRefused>(gatherPayments(checks)).message,
              "Select a customer for credit sale");
    checks.customerId = 4;
    EXPECT_EQ(std::get<Json>(gatherPayments(checks)),
              Json::array({{{"method", "credit"}, {"amount", 1000.0}}}));

    // The customer and a provider are set by now, which leaves the missing phone number as the
    // reason for refusal.
    checks.boxes.method = QStringLiteral("lipa_namba");
    checks.lipaProvider = QStringLiteral("azampay");
    EXPECT_EQ(std::get<PaymentRefused>(gatherPayments(checks)).message,
              "Enter the customer's phone number.");
}

// The discount box and the customer's prices stay open after payments were
// added, so the check is made again when the sale is completed.
TEST_F(CheckoutRulesTest, GatherRefusesNonCashAboveWhatIsNowDue) {
    struct Case {
        const char* name;
        double total, discount;
        Json added;
        const char* method;
        const char* typed;
        bool refused;
    };
    const Json mpesa10k = Json::array({{{"method", "mpesa"}, {"amount", 10000}}});
    // What counts is the sum of all payments other than cash against the amount due. Card 5,000
    // and mobile 4,000.01 are each below 9,000 but together 0.01 above it. Cash of 1,000 beside a
    // mobile 10,000 neither helps nor harms. Typed cash of 12,000 against 9,000 passes, as the
    // rest is change.
    const Case cases[] = {
        {"mobile above after a discount", 10000, 1000, mpesa10k, "cash", "", true},
        {"cash beside it changes nothing", 10000, 1000,
         Json::array(
             {{{"method", "cash"}, {"amount", 1000}}, {{"method", "mpesa"}, {"amount", 10000}}}),
         "cash", "", true},
        {"card and mobile together above", 9000, 0,
         Json::array(
             {{{"method", "card"}, {"amount", 5000}}, {{"method", "mpesa"}, {"amount", 4000.01}}}),
         "cash", "", true},
        {"within the tolerance", 9000, 0,
         Json::array({{{"method", "mpesa"}, {"amount", 9000.004}}}), "cash", "", false},
        {"cash above is change", 10000, 1000, Json::array(), "cash", "12000", false},
        {"credit is the amount due", 10000, 1000, Json::array(), "credit", "", false},
    };
    for (const auto& c : cases) {
        SaleChecks checks;
        checks.amounts.total = c.total;
        checks.amounts.discount = c.discount;
        checks.amounts.payments = c.added;
        checks.boxes.method = QString::fromUtf8(c.method);
        // The method and the typed amount are held twice, in the boxes and in the amounts. Both
        // copies are set alike, or the sums would follow another payment than the checks.
        checks.amounts.method = checks.boxes.method;
        checks.boxes.amountText = QString::fromUtf8(c.typed);
        checks.amounts.typed = typedAmount(checks.boxes.amountText);
        // Set for every row so that the credit row is not refused for want of a customer.
        checks.customerId = 4;
        const auto gathered = gatherPayments(checks);
        if (c.refused) {
            ASSERT_TRUE(std::holds_alternative<PaymentRefused>(gathered)) << c.name;
            EXPECT_EQ(std::get<PaymentRefused>(gathered).message,
                      "Only cash can be more than what is due.")
                << c.name;
        } else {
            EXPECT_TRUE(std::holds_alternative<Json>(gathered)) << c.name;
        }
    }
}

// A method used twice is named once, in the order of first use. An unknown provider falls back to
// the first on offer. The customer line prefers the outstanding balance of 60,000 to the balance
// of 1, and with a limit of 50,000 it shows 0 still to take, not -10,000.
TEST_F(CheckoutRulesTest, LabelsAndCustomerLine) {
    EXPECT_EQ(paymentsLabel(
                  Json::array({{{"method", "cash"}}, {{"method", "mpesa"}}, {{"method", "cash"}}})),
              "Cash + M-Pesa");
    EXPECT_EQ(paymentsLabel(Json::array()), "");
    EXPECT_EQ(referenceLabel(QStringLiteral("mobile_money"), QStringLiteral("tigo_pesa")),
              "Tigo Pesa transaction ID");
    EXPECT_EQ(
        chosenLipa(QStringLiteral("x"), {QStringLiteral("selcom"), QStringLiteral("azampay")}),
        "selcom");
    EXPECT_EQ(customerInfo(Json{{"credit_limit", 0}, {"balance", 0}}),
              "This customer has no credit limit.");
    EXPECT_EQ(
        customerInfo(Json{{"credit_limit", 50000}, {"outstanding_balance", 60000}, {"balance", 1}}),
        "Owes TSh 60,000 · limit TSh 50,000 · can still take TSh 0");
    EXPECT_EQ(customerInfo(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace norix
