// Payroll runs through the real views on the test back-end: actions by
// status and permission, one draft per press, an approval confirmed over the
// run as it stands now, and a person's line.
#include <QDate>

#include "app/screens/staff/payroll_screen.h"
#include "app/screens/staff/staff_profile_screen.h"
#include "tests/widgets/staff/staff_fixture.h"

namespace norix {
namespace {

// Builds payroll replies in memory, serves them from the test back-end and drives the run list,
// the run screen and the line dialog with mouse clicks. lineOf makes one person's line and run
// wraps several of them into run 4; a test signs in and registers that reply before it opens the
// screen, because the first load needs its answer ready. Swapping the registered reply between two
// steps plays a change made elsewhere. Outcomes are read from labels, from the dialog request
// caught by the test responder and from the requests the back-end recorded.
Json lineOf(Json user, double commission) {
    // Only gross and net follow the commission; the deductions and levies stay fixed. With
    // commission 0 the net is 450000 - 45000 - 15000 = 390000, and a commission of 46250 lifts it
    // to 436250.
    Json l = {{"basic", 450000},
              {"unpaid_leave_deduction", 0},
              {"commission", commission},
              {"sales_base", 1850000},
              {"gross", 450000 + commission},
              {"nssf_employee", 45000},
              {"paye", 15000},
              {"net", 390000 + commission},
              {"nssf_employer", 45000},
              {"sdl", 15750},
              {"wcf", 2250}};
    // A null user leaves the key out altogether instead of sending "user": null.
    if (!user.is_null()) l["user"] = std::move(user);
    return l;
}

// The net total is taken as given and not summed from the lines: two lines of 390000 do match the
// usual 780000, but 12 lines are also sent with 4500000. The other totals are small fixed numbers
// that no test here reads. Line i belongs to user 20 + i, so "Staff 1" has id 21.
Json run(const char* status, int lines, double net) {
    Json list = Json::array();
    for (int i = 0; i < lines; ++i)
        list.push_back(lineOf(Json{{"id", 20 + i}, {"name", "Staff " + std::to_string(i)}}, 0));
    return {{"id", 4},          {"period", "2025-03"}, {"status", status},
            {"total_gross", 9}, {"total_net", net},    {"total_paye", 1},
            {"total_nssf", 2},  {"total_levies", 3},   {"employer_cost", 4},
            {"lines", list}};
}

class PayrollTest : public testing::StaffViewTest {
  protected:
    // The reply for run 4 must be registered before this is called. The result of the wait is
    // dropped on purpose: a load that never ends shows up in the caller's own expectations.
    PayrollRunScreen* openRun() {
        auto* s = open(new PayrollRunScreen(4));
        (void)QTest::qWaitFor([&] { return !s->state().loading; }, 3000);
        settle();
        return s;
    }
    // Null stands for a missing button and for a hidden one alike. Look the button up again after
    // a state change, since the view may have replaced the widget behind an older pointer.
    QPushButton* button(QWidget* root, const char* key) {
        settle();
        auto* b = findByKey<QPushButton>(QString::fromLatin1(key), root);
        return b && b->isVisible() ? b : nullptr;
    }
};

struct ActionsCase {
    const char* name;
    std::vector<std::string> keys;
    const char* status;
    // Listed in the order the test probes them: recalculate, approve, pay. Another order fails the
    // comparison by position.
    std::vector<const char*> buttons;
};

class PayrollActionsTest : public PayrollTest, public ::testing::WithParamInterface<ActionsCase> {};

TEST_P(PayrollActionsTest, AreOfferedByStatusAndPermission) {
    const ActionsCase& c = GetParam();
    signInWith(c.keys);
    backend.answerJson("GET", "/payroll/runs/4", 200, run(c.status, 2, 780000));
    auto* s = openRun();
    std::vector<const char*> present;
    for (const char* key : {"payroll-recalculate", "payroll-approve", "payroll-pay"})
        if (button(s, key)) present.push_back(key);
    // The loop below stops at the shorter list, so the sizes need a check of their own. With both
    // rights on a draft, a lost approve button would otherwise pass on the strength of recalculate
    // alone.
    EXPECT_EQ(present.size(), c.buttons.size());
    for (std::size_t i = 0; i < std::min(present.size(), c.buttons.size()); ++i)
        EXPECT_STREQ(present[i], c.buttons[i]);
}

// Recalculate needs payroll.manage on a draft, approve needs payroll.approve on a draft, and pay
// needs payroll.manage on an approved run. A paid run offers none of the three even to someone
// with both rights. The case name becomes the test's suffix, so it must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Runs, PayrollActionsTest,
    ::testing::Values(
        ActionsCase{"ApproverOnDraft", {"payroll.approve"}, "draft", {"payroll-approve"}},
        ActionsCase{"ManagerOnDraft", {"payroll.manage"}, "draft", {"payroll-recalculate"}},
        ActionsCase{"BothOnDraft",
                    {"payroll.manage", "payroll.approve"},
                    "draft",
                    {"payroll-recalculate", "payroll-approve"}},
        ActionsCase{"ManagerOnApproved", {"payroll.manage"}, "approved", {"payroll-pay"}},
        ActionsCase{"ApproverOnApproved", {"payroll.approve"}, "approved", {}},
        ActionsCase{"BothOnPaid", {"payroll.manage", "payroll.approve"}, "paid", {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The screen loads one version of the run and the press on approve must fetch the next before it
// asks. The question is answered with no, which also proves that a refusal posts nothing.
TEST_F(PayrollTest, ApprovalIsConfirmedOverTheRunReadAgain) {
    signInWith({"payroll.approve"});
    backend.answerJson("GET", "/payroll/runs/4", 200, run("draft", 2, 780000));
    auto* s = openRun();
    EXPECT_EQ(text(s, "payroll-run-title"), "Payroll · March 2025");
    EXPECT_EQ(text(s, "payroll-run-staff"), "2 staff");
    // A recalculation elsewhere changed the run meanwhile.
    backend.answerJson("GET", "/payroll/runs/4", 200, run("draft", 12, 4500000));
    QString asked;
    Dialogs::setTestResponder([&asked](const DialogRequest& r) {
        asked = r.message;
        return DialogAnswer{false, {}};
    });
    click(button(s, "payroll-approve"));
    // The read and the question both happen after the click returns to the event loop, so the
    // message is compared only once the screen is no longer busy.
    QTRY_VERIFY(!s->state().busy);
    // The figures can only come from the second reply; the one on screen would have given TSh
    // 780,000 for 2 staff.
    EXPECT_EQ(asked,
              "Net pay of TSh 4,500,000 for 12 staff. Staff can see their payslips once it is "
              "approved, and it can no longer be recalculated.");
    EXPECT_EQ(sent("POST", "/payroll/runs/4/approve"), 0u);
}

TEST_F(PayrollTest, AFailedReadBeforeApprovalApprovesNothing) {
    signInWith({"payroll.approve"});
    backend.answerJson("GET", "/payroll/runs/4", 200, run("draft", 2, 780000));
    auto* s = openRun();
    backend.answer("GET", "/payroll/runs/4", Answer::dropped());
    bool asked = false;
    // Answers yes, so that a missing POST means the question was never reached and not that it was
    // declined.
    Dialogs::setTestResponder([&asked](const DialogRequest&) {
        asked = true;
        return DialogAnswer{true, {}};
    });
    click(button(s, "payroll-approve"));
    EXPECT_TRUE(sawBar("No connection", true));
    QTRY_VERIFY(!s->state().busy);
    EXPECT_FALSE(asked);
    EXPECT_EQ(sent("POST", "/payroll/runs/4/approve"), 0u);
}

// Follows one approval from the press to the reloaded run, with the reply held back long enough to
// look at the button in between.
TEST_F(PayrollTest, AnApprovalIsSentOnceAndTheRunReadAgain) {
    signInWith({"payroll.approve"});
    backend.answerJson("GET", "/payroll/runs/4", 200, run("draft", 2, 780000));
    auto* s = openRun();
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    Answer late = Answer::json(200, Json{{"message", "Payroll approved"}});
    // settle waits about 20 ms, so 300 ms leaves the request still open when the button is
    // checked.
    late.delayMs = 300;
    backend.answer("POST", "/payroll/runs/4/approve", late);
    QPushButton* approve = button(s, "payroll-approve");
    click(approve);
    settle();
    // Fetched afresh because the view may have been rebuilt when it turned busy, which would leave
    // the first pointer stale.
    auto* again = button(s, "payroll-approve");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isEnabled());
    // Swapped in only now: the read before the question must still find a draft, while the read
    // after the approval must find the new status.
    backend.answerJson("GET", "/payroll/runs/4", 200, run("approved", 2, 780000));
    EXPECT_TRUE(sawBar("Payroll approved", false));
    QTRY_VERIFY(!s->state().busy);
    EXPECT_EQ(sent("POST", "/payroll/runs/4/approve"), 1u);
    EXPECT_EQ(text(s, "payroll-run-status"), "APPROVED");
}

// Starts from an empty list, presses the button again while the first request is open, and expects
// one POST and the screen of the run named in the reply.
TEST_F(PayrollTest, ADoubleClickDraftsOnceAndOpensTheNewRun) {
    signInWith({"payroll.manage"});
    backend.answerJson("GET", "/payroll/runs", 200, Json{{"data", Json::array()}});
    backend.answerJson("GET", "/payroll/runs/4", 200, run("draft", 1, 390000));
    auto* v = open(new PayrollView());
    (void)QTest::qWaitFor([&] { return !v->state().loading; }, 3000);
    EXPECT_EQ(text(v, "payroll-empty"), "No payroll runs yet");
    QString asked;
    Dialogs::setTestResponder([&asked](const DialogRequest& r) {
        asked = r.message;
        return DialogAnswer{true, {}};
    });
    // The id in this reply leads to run 4, whose own reply was registered above.
    Answer late =
        Answer::json(201, Json{{"message", "Payroll draft created"}, {"run", {{"id", 4}}}});
    late.delayMs = 300;
    backend.answer("POST", "/payroll/runs", late);
    auto* create = button(v, "payroll-new");
    ASSERT_NE(create, nullptr);
    click(create);
    settle();
    ASSERT_NE(button(v, "payroll-new"), nullptr);
    EXPECT_FALSE(button(v, "payroll-new")->isEnabled());
    // Lands on the disabled button, so it must add no second request to the count below.
    click(button(v, "payroll-new"));
    QTRY_VERIFY(qobject_cast<PayrollRunScreen*>(nav->currentScreen()) != nullptr);
    EXPECT_EQ(sent("POST", "/payroll/runs"), 1u);
    const std::string period = PayrollViewState::periodOf(QDate::currentDate()).toStdString();
    // The whole body is compared, so an extra key would fail as well as a wrong month.
    EXPECT_EQ(backend.requestsTo("POST", "/payroll/runs").at(0).json(), (Json{{"period", period}}));
    EXPECT_TRUE(asked.startsWith("Prepare a draft for "));
    EXPECT_TRUE(sawBar("Payroll draft created", false));
}

TEST_F(PayrollTest, ALineWithoutUserIsStaffAndShowsTheEmployersShare) {
    signInWith({"payroll.manage"});
    Json r = run("draft", 0, 0);
    // Replaces the empty list with one line that has no user. The commission of 46250 is 2.5% of
    // the sales base of 1850000 named in the label.
    r["lines"] = Json::array({lineOf(nullptr, 46250)});
    backend.answerJson("GET", "/payroll/runs/4", 200, r);
    auto* s = openRun();
    ASSERT_TRUE(clickCard(s, "payroll-lines", "payroll-line-0"));
    auto* d = shown<QDialog>("payroll-line-dialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d, "payroll-line-title"), "Staff");
    EXPECT_EQ(text(d, "payroll-line-commission-label"), "Commission (on TSh 1,850,000)");
    // Both shares are stored as a positive 45000; the employee's is shown negative as a deduction,
    // the employer's is not.
    EXPECT_EQ(text(d, "payroll-line-nssf"), "TSh -45,000");
    EXPECT_EQ(text(d, "payroll-line-nssf-employer"), "TSh 45,000");
    EXPECT_EQ(text(d, "payroll-line-wcf"), "TSh 2,250");
    click(shown<QPushButton>("payroll-line-close", d));
}

// Runs three sign-ins through the same window, so each round has to leave the navigator as it
// found it for the next.
TEST_F(PayrollTest, ALinesProfileButtonOpensThePersonsProfile) {
    backend.answerJson("GET", "/payroll/runs/4", 200, run("draft", 2, 780000));
    backend.answerJson("GET", "/staff/21/profile", 200,
                       Json{{"user", {{"id", 21}, {"name", "Staff 1"}}}, {"profile", nullptr}});
    struct Case {
        std::vector<std::string> keys;
        bool offered;
    };
    for (const Case& c : {Case{{"payroll.manage"}, false}, Case{{"staff.view"}, true},
                          Case{{"payroll.approve"}, true}}) {
        signInWith(c.keys);
        auto* s = openRun();
        // Row 1 is user 20 + 1 = 21, the id the profile path above answers for.
        ASSERT_TRUE(clickCard(s, "payroll-lines", "payroll-line-1"));
        auto* d = shown<QDialog>("payroll-line-dialog");
        ASSERT_NE(d, nullptr);
        // An absent button would use up the full wait, so the negative case gets only 100 ms.
        auto* profile = shown<QPushButton>("payroll-line-profile", d, c.offered ? 3000 : 100);
        EXPECT_EQ(profile != nullptr, c.offered) << c.keys.at(0);
        if (!profile) {
            click(shown<QPushButton>("payroll-line-close", d));
            // Looked up by key without a root, since d may be gone once the dialog closes.
            QTRY_VERIFY(!shown<QDialog>("payroll-line-dialog", nullptr, 10));
            nav->pop();
            continue;
        }
        click(profile);
        StaffProfileScreen* p = nullptr;
        QTRY_VERIFY((p = qobject_cast<StaffProfileScreen*>(nav->currentScreen())) != nullptr);
        EXPECT_EQ(p->id(), 21);
        EXPECT_FALSE(shown<QDialog>("payroll-line-dialog", nullptr, 10));
        // Two screens were pushed in this round, the run and the profile; the branch above pushed
        // only the run and pops once.
        nav->pop();
        nav->pop();
    }
}

TEST_F(PayrollTest, ALineWithoutAUserIdOffersNoProfile) {
    signInWith({"staff.view"});
    Json r = run("draft", 0, 0);
    // Has a name but no id, so there is no profile to open even though staff.view would allow it.
    r["lines"] = Json::array({lineOf(Json{{"name", "Juma"}}, 0)});
    backend.answerJson("GET", "/payroll/runs/4", 200, r);
    auto* s = openRun();
    ASSERT_TRUE(clickCard(s, "payroll-lines", "payroll-line-0"));
    auto* d = shown<QDialog>("payroll-line-dialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(shown<QPushButton>("payroll-line-profile", d, 100), nullptr);
    click(shown<QPushButton>("payroll-line-close", d));
}

// Covers the zero in front of a one-digit month, and the last and first day of a month staying in
// their own month.
TEST(PayrollPeriod, IsTheLocalMonth) {
    EXPECT_EQ(PayrollViewState::periodOf(QDate(2025, 1, 31)), "2025-01");
    EXPECT_EQ(PayrollViewState::periodOf(QDate(2025, 12, 1)), "2025-12");
}

}  // namespace
}  // namespace norix
