// What the demo shop's people routes answer through the client's own calls:
// clocking changes today's row, a second clock-in is refused, leave and
// payroll move only through their allowed states, and the staff list pages.
#include <gtest/gtest.h>

#include <QDateTime>
#include <set>
#include <string>

#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/staff/hr_api.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

class DemoStaff : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        shop.mount(backend);
    }
    void signInAs(const char* email) {
        const Json answer = awaitTask(ApiService::login(email, "pw-demo"));
        ASSERT_TRUE(answer.contains("token")) << answer.dump();
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
    }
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
    EXPECT_NE(toText(before.at("data")[0], "work_date"), today);

    EXPECT_EQ(awaitTask(HrApi::clockIn()).at("message"), "Clocked in");
    EXPECT_EQ(refusal(HrApi::clockIn()), "You are already clocked in.");
    const Json open = awaitTask(HrApi::myAttendance()).at("data")[0];
    EXPECT_EQ(toText(open, "work_date"), today);
    EXPECT_TRUE(open.at("clock_out").is_null());

    EXPECT_EQ(awaitTask(HrApi::clockOut()).at("message"), "Clocked out");
    EXPECT_EQ(refusal(HrApi::clockOut()), "You are not clocked in.");
    EXPECT_EQ(refusal(HrApi::clockIn()), "You have already clocked out today.");
    EXPECT_FALSE(awaitTask(HrApi::myAttendance()).at("data")[0].at("clock_out").is_null());
}

TEST_F(DemoStaff, LeaveIsDecidedOnceAndOnlyByAnApprover) {
    signInAs(DemoShop::kCashierEmail);
    const Json mine = awaitTask(HrApi::myLeave()).at("data");
    std::set<std::string> statuses;
    for (const Json& l : mine) statuses.insert(l.at("status").get<std::string>());
    EXPECT_EQ(statuses, (std::set<std::string>{"pending", "approved", "rejected", "cancelled"}));
    awaitTask(HrApi::requestLeave("annual", "2030-01-02", "2030-01-04", ""));
    const Json sent = awaitTask(HrApi::myLeave()).at("data")[0];
    EXPECT_EQ(sent.at("days"), 3);
    EXPECT_EQ(refusal(HrApi::approveLeave(toInt(sent, "id"), "")), "This action is unauthorized.");
    EXPECT_EQ(refusal(HrApi::requestLeave("annual", "2030-01-04", "2030-01-02", "")),
              "The to date must be a date after or equal to from date.");

    signInAs(DemoShop::kOwnerEmail);
    awaitTask(HrApi::approveLeave(toInt(sent, "id"), "Enjoy"));
    EXPECT_EQ(refusal(HrApi::rejectLeave(toInt(sent, "id"), "")),
              "This request has already been decided.");
}

TEST_F(DemoStaff, PayrollMovesFromDraftToApprovedToPaid) {
    signInAs(DemoShop::kOwnerEmail);
    const Json runs = awaitTask(HrApi::payrollRuns()).at("data");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].at("status"), "draft");
    const qint64 draft = toInt(runs[0], "id");
    EXPECT_FALSE(awaitTask(HrApi::payrollRun(draft)).at("lines").empty());
    EXPECT_EQ(refusal(HrApi::payPayroll(draft)), "Only an approved run can be paid.");
    awaitTask(HrApi::approvePayroll(draft));
    EXPECT_EQ(refusal(HrApi::recalculatePayroll(draft)), "Only a draft can be recalculated.");
    awaitTask(HrApi::payPayroll(draft));
    EXPECT_EQ(awaitTask(HrApi::payrollRun(draft)).at("status"), "paid");
    EXPECT_EQ(refusal(HrApi::createPayroll(runs[0].at("period").get<std::string>().c_str())),
              "A payroll run for this period already exists.");
}

TEST_F(DemoStaff, TheStaffListPagesAndProfilesKeepTheirPayTerms) {
    signInAs(DemoShop::kOwnerEmail);
    const Json first = awaitTask(StaffApi::list());
    EXPECT_EQ(first.at("total"), 12);
    EXPECT_EQ(first.at("data").size(), 10u);
    EXPECT_EQ(first.at("last_page"), 2);
    EXPECT_EQ(awaitTask(StaffApi::list("", 2)).at("data").size(), 2u);
    EXPECT_EQ(awaitTask(StaffApi::list("neema")).at("total"), 1);

    EXPECT_TRUE(awaitTask(StaffApi::profile(28)).at("profile").is_null());
    awaitTask(StaffApi::saveProfile(21, Json{{"job_title", "Senior cashier"}}));
    const Json kept = awaitTask(StaffApi::profile(21)).at("profile");
    EXPECT_EQ(kept.at("job_title"), "Senior cashier");
    EXPECT_EQ(kept.at("basic_salary"), 420000.0);
    EXPECT_EQ(refusal(StaffApi::saveProfile(21, Json{{"commission_rate", 100.5}})),
              "The commission rate must be between 0 and 100.");
}

}  // namespace
}  // namespace norix
