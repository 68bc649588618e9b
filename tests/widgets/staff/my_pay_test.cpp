// The "Pay" tab through the real view on the test back-end: the commission
// card only for a rate above 0, payslip cards by run status, the payslip's
// rows by their rules with deductions negated, and failed loads shown in
// place of the content.
#include "app/screens/staff/my_pay.h"

#include <QDialog>
#include <QFrame>

#include "tests/widgets/staff/staff_fixture.h"

namespace norix {
namespace {

// Answers the "Pay" tab's two reads with built payslips and a commission, then checks the card,
// the list and the payslip dialog. The numbers of a slip agree with each other: gross is 450,000
// less unpaid leave plus commission, and net is gross less 45,000 and 15,000, so a plain slip has
// a net of 390,000. The view reads the payslips first and the commission after them, and shows its
// content only when both succeed. Tests therefore set both answers before opening the view or
// pressing retry.
Json slip(const char* period, const char* status, double unpaid, double commission) {
    return {{"period", period},
            {"run_status", status},
            {"basic", 450000},
            {"unpaid_leave_deduction", unpaid},
            {"commission", commission},
            {"gross", 450000 - unpaid + commission},
            {"nssf_employee", 45000},
            {"paye", 15000},
            {"net", 390000 - unpaid + commission}};
}

class MyPayTest : public testing::StaffViewTest {
  protected:
    void SetUp() override {
        StaffViewTest::SetUp();
        signInWith({"sales.checkout"});
    }
    // Sets both answers together, as a normal load needs the two of them.
    void answers(Json slips, Json commission) {
        backend.answerJson("GET", "/payslips/me", 200, Json{{"data", std::move(slips)}});
        backend.answerJson("GET", "/commissions/me", 200, std::move(commission));
    }
    // Waits for the whole load, payslips and commission, before the checks start.
    MyPay* openView() {
        auto* view = open(new MyPay());
        (void)QTest::qWaitFor([&] { return !view->state().loading; }, 3000);
        settle();
        return view;
    }
    // The payslip's row keys top to bottom, lines as "line".
    static QStringList rowsOf(QDialog* d) {
        QStringList keys;
        // findChildren follows the order in which children were added, so it gives top to bottom
        // as long as the rows are built in that order.
        for (QWidget* w : d->findChildren<QWidget*>()) {
            const QString k = w->objectName();
            // Each row is counted once, by its label; the amounts have keys with another ending
            // and are passed over.
            if (k == QLatin1String("payslip-line") || k.endsWith(QLatin1String("-label")))
                keys.append(k);
        }
        return keys;
    }
};

struct RateCase {
    const char* name;
    // Json and not a number, so that a case can give the rate as text; null means that the key is
    // left out of the reply.
    Json rate;
    const char* line;  // "" for no card
};

class CommissionCardTest : public MyPayTest, public ::testing::WithParamInterface<RateCase> {};

// The amount and the sales base are sent in every case, so the rate alone decides whether there is
// a card.
TEST_P(CommissionCardTest, OnlyARateAbove0ShowsTheCard) {
    const RateCase& c = GetParam();
    Json commission = {{"commission", 46250}, {"sales_base", 1850000}};
    if (!c.rate.is_null()) commission["commission_rate"] = c.rate;
    answers(Json::array(), commission);
    auto* v = openView();
    // Without a card the lookup gives an empty text, so one comparison serves both outcomes.
    EXPECT_EQ(text(v, "my-pay-commission-rate"), c.line);
    // True when the expected line is not empty, that is, when there is a card to look into.
    if (*c.line) {
        EXPECT_EQ(text(v, "my-pay-commission-amount"), "TSh 46,250");
        EXPECT_EQ(text(v, "my-pay-commission-base"), "on net sales of TSh 1,850,000");
    }
}

// 12.50 loses its last zero, 10 gets no decimals, and the text "2.5" is read as a number. Zero, a
// missing rate and a text that is no number all leave the card out.
INSTANTIATE_TEST_SUITE_P(
    Rates, CommissionCardTest,
    ::testing::Values(RateCase{"TwelveFifty", 12.50, "Commission this month (12.5%)"},
                      RateCase{"Ten", 10, "Commission this month (10%)"},
                      RateCase{"Text", "2.5", "Commission this month (2.5%)"},
                      RateCase{"Zero", 0, ""}, RateCase{"Missing", nullptr, ""},
                      RateCase{"NotANumber", "lots", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MyPayTest, PayslipCardsAreChippedByRunStatus) {
    // There is no month 13, so the title cannot be turned into a month name and falls back to the
    // period as sent.
    Json unknown = slip("2025-13", "approved", 0, 0);
    // With the status missing, the card is chipped as approved.
    unknown.erase("run_status");
    answers({slip("2025-03", "paid", 0, 0), slip("2025-02", "approved", 0, 0), unknown},
            Json{{"commission_rate", 0}});
    auto* v = openView();
    auto* list = shown<staff::CardList>("my-pay-list", v);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows(), 3);
    EXPECT_EQ(list->contentOf(0).title, "March 2025");
    EXPECT_EQ(list->contentOf(0).lines.at(0).first, "Net pay TSh 390,000");
    EXPECT_EQ(list->contentOf(0).chip->first, "PAID");
    EXPECT_EQ(list->contentOf(1).chip->first, "APPROVED");
    EXPECT_EQ(list->contentOf(2).title, "2025-13");
    EXPECT_EQ(list->contentOf(2).chip->first, "APPROVED");
}

// Unpaid leave and commission are both 0, so their rows are left out and seven remain, counting
// the two lines.
TEST_F(MyPayTest, APlainPayslipHasSevenRowsAndDeductionsNegated) {
    answers({slip("2025-03", "paid", 0, 0)}, Json{{"commission_rate", 0}});
    auto* v = openView();
    ASSERT_TRUE(clickCard(v, "my-pay-list", "payslip-2025-03"));
    auto* d = shown<QDialog>("payslip-dialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d, "payslip-title"), "Payslip · March 2025");
    EXPECT_EQ(rowsOf(d), (QStringList{"payslip-basic-label", "payslip-line", "payslip-gross-label",
                                      "payslip-nssf-label", "payslip-paye-label", "payslip-line",
                                      "payslip-net-label"}));
    // The slip holds the deductions as positive numbers; the minus sign is added for display.
    EXPECT_EQ(text(d, "payslip-paye-amount"), "TSh -15,000");
    EXPECT_EQ(text(d, "payslip-nssf-amount"), "TSh -45,000");
    EXPECT_EQ(text(d, "payslip-net-amount"), "TSh 390,000");
    click(shown<QPushButton>("payslip-close", d));
    // The dialog counts as closed whether it has been deleted or only hidden.
    QTRY_VERIFY(findByKey<QDialog>("payslip-dialog") == nullptr ||
                !findByKey<QDialog>("payslip-dialog")->isVisible());
}

// With 15,000 unpaid and 20,000 commission, gross is 455,000 and net 395,000. Both rows come right
// after the basic pay, and only the unpaid leave is negated.
TEST_F(MyPayTest, UnpaidLeaveAndCommissionRowsShowWhenAbove0) {
    answers({slip("2025-03", "paid", 15000, 20000)}, Json{{"commission_rate", 0}});
    auto* v = openView();
    ASSERT_TRUE(clickCard(v, "my-pay-list", "payslip-2025-03"));
    auto* d = shown<QDialog>("payslip-dialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(rowsOf(d).mid(0, 3), (QStringList{"payslip-basic-label", "payslip-unpaid-label",
                                                "payslip-commission-label"}));
    EXPECT_EQ(text(d, "payslip-unpaid-amount"), "TSh -15,000");
    EXPECT_EQ(text(d, "payslip-commission-amount"), "TSh 20,000");
}

TEST_F(MyPayTest, AFailedPayslipLoadAsksNoCommissionAndShowsTryAgain) {
    backend.answer("GET", "/payslips/me", Answer::dropped());
    // A good answer is ready for the commission, so a count of 0 below means that it was never
    // asked for.
    backend.answerJson("GET", "/commissions/me", 200, Json{{"commission_rate", 5}});
    auto* v = openView();
    EXPECT_EQ(sent("GET", "/commissions/me"), 0u);
    EXPECT_EQ(text(v, "my-pay-failure-error"), "No connection");
    EXPECT_EQ(text(v, "my-pay-empty"), "");

    // The retry runs the whole load again, so both answers are replaced before the press.
    answers({slip("2025-03", "paid", 0, 0)}, Json{{"commission_rate", 0}});
    click(shown<QPushButton>("my-pay-failure-retry", v));
    QTRY_VERIFY(shown<staff::CardList>("my-pay-list", v, 100) != nullptr);
}

TEST_F(MyPayTest, AFailedCommissionLoadTakesNeitherAnswer) {
    backend.answerJson("GET", "/payslips/me", 200, Json{{"data", {slip("2025-03", "paid", 0, 0)}}});
    backend.answerJson("GET", "/commissions/me", 403, Json{{"message", "Forbidden."}});
    auto* v = openView();
    EXPECT_EQ(text(v, "my-pay-failure-error"), "Forbidden.");
    // The payslips did arrive, but they are not kept when the commission fails, so the state never
    // holds half a load.
    EXPECT_TRUE(listOf(v->state().payslips).empty());
}

TEST_F(MyPayTest, NoPayslipsSaysWhenTheyAppear) {
    answers(Json::array(), Json{{"commission_rate", 0}});
    auto* v = openView();
    EXPECT_EQ(text(v, "my-pay-empty"), "No payslips yet. They appear once payroll is approved.");
}

}  // namespace
}  // namespace norix
