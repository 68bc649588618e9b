// What the demo shop's people routes answer through the client's own calls:
// clocking changes today's row, a second clock-in is refused, leave and
// payroll move only through their allowed states, the staff list pages, and
// the people of HR are the business's accounts.
#include <gtest/gtest.h>

#include <QDateTime>
#include <set>
#include <string>

#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/staff/hr_api.h"
#include "app/services/staff/users_api.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Runs the client's staff, leave, attendance and payroll calls against a demo shop mounted on the
// test back-end, so each check covers the client call and the shop's answer together. A test signs
// in first, because the shop decides what is allowed by who is asking, then changes something and
// reads it back with a second call. The shop lives in the fixture, so changes made by one account
// are still there after signing in as another, and GoogleTest builds a new fixture for each test.
// Expected failures go through one helper that turns the exception into its message.
class DemoStaff : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // The routes are mounted after the base set-up and before any test body, so the first
        // sign-in already finds them.
        shop.mount(backend);
    }
    // The password is the one the shop member is built with; changing one without the other makes
    // each sign-in here fail. A failed ASSERT leaves only this helper, so the calling test goes on
    // and fails again at its next step.
    void signInAs(const char* email) {
        const Json answer = awaitTask(ApiService::login(email, "pw-demo"));
        ASSERT_TRUE(answer.contains("token")) << answer.dump();
        // Waits for the settings request that follows a sign-in, so it does not arrive in the
        // middle of the test's own calls.
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
    }
    // Runs the call to its end and gives back the refusal's text. A call that succeeds gives an
    // empty string, so comparing with the expected message also proves that the call was refused.
    // Exceptions of other types are not caught and fail the test.
    static QString refusal(QCoro::Task<Json> task) {
        try {
            awaitTask(std::move(task));
        } catch (const ApiException& e) {
            return e.message();
        }
        return {};
    }
    DemoShop shop{"pw-demo"};
};

TEST_F(DemoStaff, ClockingInAndOutChangesTodaysRowOnce) {
    signInAs(DemoShop::kCashierEmail);
    const QString today = todayEat(QDateTime::currentDateTimeUtc());
    const Json before = awaitTask(HrApi::myAttendance());
    ASSERT_GE(before.at("data").size(), 20u);
    // The first row must not be today's yet, otherwise the check after clocking in would prove
    // nothing.
    EXPECT_NE(toText(before.at("data")[0], "work_date"), today);

    EXPECT_EQ(awaitTask(HrApi::clockIn()).at("message"), "Clocked in");
    // The refusal depends on the state of today's row: open here, then closed below, where
    // clocking in gets a different message. The order of these calls is therefore part of the
    // test.
    EXPECT_EQ(refusal(HrApi::clockIn()), "You are already clocked in.");
    // Copied into a value, because the answer is a temporary that is gone when the statement ends.
    // Today's new row comes first in the list.
    const Json open = awaitTask(HrApi::myAttendance()).at("data")[0];
    EXPECT_EQ(toText(open, "work_date"), today);
    EXPECT_TRUE(open.at("clock_out").is_null());

    EXPECT_EQ(awaitTask(HrApi::clockOut()).at("message"), "Clocked out");
    EXPECT_EQ(refusal(HrApi::clockOut()), "You are not clocked in.");
    EXPECT_EQ(refusal(HrApi::clockIn()), "You have already clocked out today.");
    // The refused calls before this must not have reopened the row, so its clock-out time is still
    // set.
    EXPECT_FALSE(awaitTask(HrApi::myAttendance()).at("data")[0].at("clock_out").is_null());
}

TEST_F(DemoStaff, LeaveIsDecidedOnceAndOnlyByAnApprover) {
    signInAs(DemoShop::kCashierEmail);
    const Json mine = awaitTask(HrApi::myLeave()).at("data");
    // A set folds repeated statuses together, so the check is that the seeded requests cover
    // exactly these four, however many there are of each.
    std::set<std::string> statuses;
    for (const Json& l : mine) statuses.insert(l.at("status").get<std::string>());
    EXPECT_EQ(statuses, (std::set<std::string>{"pending", "approved", "rejected", "cancelled"}));
    awaitTask(HrApi::requestLeave("annual", "2030-01-02", "2030-01-04", ""));
    const Json sent = awaitTask(HrApi::myLeave()).at("data")[0];
    // Both end dates count: 2, 3 and 4 January make 3 days.
    EXPECT_EQ(sent.at("days"), 3);
    // The cashier may send a request but not approve it, and this refusal must leave it pending
    // for the owner's approval below.
    EXPECT_EQ(refusal(HrApi::approveLeave(toInt(sent, "id"), "")), "This action is unauthorized.");
    EXPECT_EQ(refusal(HrApi::requestLeave("annual", "2030-01-04", "2030-01-02", "")),
              "The to date must be a date after or equal to from date.");

    // The request's id was read as the cashier and is used as the owner; it stays valid because
    // both accounts work on the same shop.
    signInAs(DemoShop::kOwnerEmail);
    awaitTask(HrApi::approveLeave(toInt(sent, "id"), "Enjoy"));
    // Once approved, the request cannot be turned into a rejection, so a decision is final in both
    // directions.
    EXPECT_EQ(refusal(HrApi::rejectLeave(toInt(sent, "id"), "")),
              "This request has already been decided.");
}

TEST_F(DemoStaff, PayrollMovesFromDraftToApprovedToPaid) {
    signInAs(DemoShop::kOwnerEmail);
    // This is a snapshot. Its first entry goes on saying "draft" while the shop's run moves on,
    // which is why the final status is fetched again.
    const Json runs = awaitTask(HrApi::payrollRuns()).at("data");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].at("status"), "draft");
    const qint64 draft = toInt(runs[0], "id");
    EXPECT_FALSE(awaitTask(HrApi::payrollRun(draft)).at("lines").empty());
    // Each refusal is tried just before or just after the step that matters: paying fails while
    // the run is a draft, and recalculating fails once it is approved.
    EXPECT_EQ(refusal(HrApi::payPayroll(draft)), "Only an approved run can be paid.");
    awaitTask(HrApi::approvePayroll(draft));
    EXPECT_EQ(refusal(HrApi::recalculatePayroll(draft)), "Only a draft can be recalculated.");
    awaitTask(HrApi::payPayroll(draft));
    EXPECT_EQ(awaitTask(HrApi::payrollRun(draft)).at("status"), "paid");
    // Even a paid run keeps its period taken. The temporary string behind c_str() lives until the
    // whole expression ends, and by then the helper has finished the call.
    EXPECT_EQ(refusal(HrApi::createPayroll(runs[0].at("period").get<std::string>().c_str())),
              "A payroll run for this period already exists.");
}

TEST_F(DemoStaff, TheStaffListPagesAndProfilesKeepTheirPayTerms) {
    signInAs(DemoShop::kOwnerEmail);
    const Json first = awaitTask(StaffApi::list());
    // Twelve people at ten a page give two pages, the second holding the remaining two.
    EXPECT_EQ(first.at("total"), 12);
    EXPECT_EQ(first.at("data").size(), 10u);
    EXPECT_EQ(first.at("last_page"), 2);
    EXPECT_EQ(awaitTask(StaffApi::list("", 2)).at("data").size(), 2u);
    EXPECT_EQ(awaitTask(StaffApi::list("neema")).at("total"), 1);

    // A person without a profile is still answered, with a null profile; an id that HR does not
    // know is refused instead, as the test below shows for account 9.
    EXPECT_TRUE(awaitTask(StaffApi::profile(28)).at("profile").is_null());
    // Only the job title is sent. The salary checked below was not part of the request, so saving
    // must merge into the stored profile, not replace it.
    awaitTask(StaffApi::saveProfile(21, Json{{"job_title", "Senior cashier"}}));
    const Json kept = awaitTask(StaffApi::profile(21)).at("profile");
    EXPECT_EQ(kept.at("job_title"), "Senior cashier");
    EXPECT_EQ(kept.at("basic_salary"), 420000.0);
    // 100.5 lies just above the upper limit, so a rate cut to a whole number before the check
    // would wrongly pass as 100.
    EXPECT_EQ(refusal(StaffApi::saveProfile(21, Json{{"commission_rate", 100.5}})),
              "The commission rate must be between 0 and 100.");
}

// Leave, attendance, payslip lines and profiles name the people of the Users
// list: the same id is the same name, e-mail, role, shop and active flag.
TEST_F(DemoStaff, HrNamesThePeopleOfTheUsersList) {
    signInAs(DemoShop::kOwnerEmail);
    auto account = [](qint64 id) { return awaitTask(UsersApi::show(id)); };
    for (const int id : {1, 2, 3, 21, 22, 23, 24, 25, 26, 27, 28}) {
        const Json user = awaitTask(StaffApi::profile(id)).at("user");
        const Json record = account(id);
        // Compares the values as JSON, so a difference in type, such as text against a number,
        // fails as well as a different value.
        for (const char* key : {"id", "name", "email", "phone", "role", "branch_id", "is_active"})
            EXPECT_EQ(user.at(key), record.at(key)) << id << " " << key;
    }
    const Json neema = awaitTask(StaffApi::profile(21));
    EXPECT_EQ(neema.at("user").at("name"), "Neema Said");
    EXPECT_EQ(neema.at("profile").at("job_title"), "Storekeeper");
    // Baraka's account is switched off: HR has him as having left, and a
    // payroll run pays neither him nor Hassani, who has no HR profile.
    const Json baraka = awaitTask(StaffApi::profile(22));
    EXPECT_EQ(baraka.at("user").at("is_active"), false);
    EXPECT_EQ(baraka.at("profile").at("employment_status"), "terminated");
    EXPECT_EQ(refusal(StaffApi::profile(9)), "Not found");  // the supplier's account

    const Json runs = awaitTask(HrApi::payrollRuns()).at("data");
    ASSERT_FALSE(runs.empty());
    std::set<int> paid;
    // The answer is held in a named value before the loop, since before C++23 a range-for over
    // part of a temporary would read it after its end.
    const Json draft = awaitTask(HrApi::payrollRun(toInt(runs[0], "id")));
    for (const Json& line : draft.at("lines")) {
        const int id = line.at("user").at("id").get<int>();
        paid.insert(id);
        EXPECT_EQ(line.at("user").at("name"), account(id).at("name")) << id;
    }
    // Of the eleven ids compared above, 22 and 28 are missing, which leaves these nine.
    EXPECT_EQ(paid, (std::set<int>{1, 2, 3, 21, 23, 24, 25, 26, 27}));

    std::set<std::string> asking;
    const Json pending = awaitTask(HrApi::leaveRequests("pending"));
    // A leave row carries the person's name as plain text, while a payroll line carries a user
    // object, so the two are read differently.
    for (const Json& l : pending.at("data")) asking.insert(l.at("user").get<std::string>());
    EXPECT_EQ(asking,
              (std::set<std::string>{"Demo Cashier", "Neema Said", "Rehema Mussa", "Said Omari"}));
    std::set<std::string> present;
    const Json week = awaitTask(HrApi::teamAttendance());
    for (const Json& s : week.at("summary")) present.insert(s.at("user").get<std::string>());
    EXPECT_TRUE(present.count("Peter Mollel"));
    EXPECT_FALSE(present.count("Juma Mwinyi"));
    // Searching the accounts for each name must find exactly one, so attendance can show neither a
    // stranger nor an ambiguous name.
    for (const std::string& name : present)
        EXPECT_EQ(awaitTask(UsersApi::list(QString::fromStdString(name))).at("total"), 1) << name;
}

TEST_F(DemoStaff, ARenamedAccountIsRenamedOnItsLeaveAndPayAndANewOneHasNoProfileYet) {
    signInAs(DemoShop::kOwnerEmail);
    awaitTask(UsersApi::update(21, Json{{"name", "Neema Said Ali"},
                                        {"email", "neema@demo.norix.co.tz"},
                                        {"role", "storekeeper"},
                                        {"branch_id", 12}}));
    EXPECT_EQ(awaitTask(StaffApi::profile(21)).at("user").at("name"), "Neema Said Ali");
    bool named = false;
    const Json pending = awaitTask(HrApi::leaveRequests("pending"));
    // One matching row is enough, and the new name can only be there if the rename reached
    // requests that existed before it.
    for (const Json& l : pending.at("data")) named = named || l.at("user") == "Neema Said Ali";
    EXPECT_TRUE(named);
    const Json runs = awaitTask(HrApi::payrollRuns()).at("data");
    bool paid = false;
    const Json draft = awaitTask(HrApi::payrollRun(toInt(runs[0], "id")));
    // Id and name must match on the same line; the new name on another person's line does not
    // count.
    for (const Json& line : draft.at("lines"))
        paid = paid ||
               (line.at("user").at("id") == 21 && line.at("user").at("name") == "Neema Said Ali");
    EXPECT_TRUE(paid);

    const Json created = awaitTask(UsersApi::create(Json{{"name", "Amani Kweka"},
                                                         {"email", "amani@demo.norix.co.tz"},
                                                         {"password", "longenough1"},
                                                         {"role", "cashier"},
                                                         {"branch_id", 11}}));
    const qint64 id = toInt(created.at("data"), "id");
    // A new account is known to HR at once, though with no pay terms yet.
    const Json fresh = awaitTask(StaffApi::profile(id));
    EXPECT_EQ(fresh.at("user").at("name"), "Amani Kweka");
    EXPECT_TRUE(fresh.at("profile").is_null());
}

}  // namespace
}  // namespace norix
