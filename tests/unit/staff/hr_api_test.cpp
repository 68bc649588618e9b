// The people operations: the one request each makes, as the real test
// back-end receives it (method, path and query, body or none), and the answer
// given back unchanged.
#include "app/services/staff/hr_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/session.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::AppFixture;
using testing::awaitTask;

// Checks a table of client calls in which each row pairs one call with the exact request it must
// produce. Two parameterised tests run over the whole table: one compares the request sent and the
// answer returned, the other makes the back-end refuse and checks the exception. The fixture sets
// the address and the token before a row is run, so the rows hold functions and not finished
// calls. Separate tests cover a missing token and the leave labels.
struct Call {
    const char* name;
    std::function<QCoro::Task<Json>()> run;
    std::string method;
    std::string target;  // path and query exactly as sent, under "/api"
    std::string body;    // the JSON text sent; empty for none
};

// The table is a local static, built on first use, so the instantiation below can ask for it
// without depending on the order in which globals are set up.
const std::vector<Call>& calls() {
    // Rows come in pairs where an optional argument changes the request. An empty date or status
    // drops its query key, and an empty reason drops its body key. An empty note still sends a
    // body, "{}", and not nothing. Targets are compared as raw text, so the order of query keys
    // and the encoding of a space as %20 matter too.
    static const std::vector<Call> all = {
        {"myAttendance", [] { return HrApi::myAttendance(); }, "GET", "/api/attendance/me", ""},
        {"clockIn", [] { return HrApi::clockIn(); }, "POST", "/api/attendance/clock-in", ""},
        {"clockOut", [] { return HrApi::clockOut(); }, "POST", "/api/attendance/clock-out", ""},
        {"teamAttendanceWithoutPeriod", [] { return HrApi::teamAttendance(); }, "GET",
         "/api/attendance", ""},
        {"teamAttendanceFromOnly", [] { return HrApi::teamAttendance("2025-03-01", ""); }, "GET",
         "/api/attendance?from=2025-03-01", ""},
        {"teamAttendanceToOnly", [] { return HrApi::teamAttendance("", "2025-03-31"); }, "GET",
         "/api/attendance?to=2025-03-31", ""},
        {"teamAttendancePeriod", [] { return HrApi::teamAttendance("2025-03-01", "2025-03-31"); },
         "GET", "/api/attendance?from=2025-03-01&to=2025-03-31", ""},
        {"myLeave", [] { return HrApi::myLeave(); }, "GET", "/api/leave/me", ""},
        {"requestLeaveWithReason",
         [] { return HrApi::requestLeave("sick", "2025-03-04", "2025-03-05", "Flu"); }, "POST",
         "/api/leave",
         R"({"type":"sick","from_date":"2025-03-04","to_date":"2025-03-05","reason":"Flu"})"},
        {"requestLeaveWithoutReason",
         [] { return HrApi::requestLeave("annual", "2025-03-04", "2025-03-04", ""); }, "POST",
         "/api/leave", R"({"type":"annual","from_date":"2025-03-04","to_date":"2025-03-04"})"},
        {"cancelLeave", [] { return HrApi::cancelLeave(8); }, "POST", "/api/leave/8/cancel", ""},
        {"allLeaveRequests", [] { return HrApi::leaveRequests(); }, "GET", "/api/leave", ""},
        {"pendingLeaveRequests", [] { return HrApi::leaveRequests("pending"); }, "GET",
         "/api/leave?status=pending", ""},
        {"approveWithNote", [] { return HrApi::approveLeave(8, "Enjoy"); }, "POST",
         "/api/leave/8/approve", R"({"note":"Enjoy"})"},
        {"approveWithoutNote", [] { return HrApi::approveLeave(8, ""); }, "POST",
         "/api/leave/8/approve", "{}"},
        {"rejectWithNote", [] { return HrApi::rejectLeave(9, "Stock count"); }, "POST",
         "/api/leave/9/reject", R"({"note":"Stock count"})"},
        {"rejectWithoutNote", [] { return HrApi::rejectLeave(9, ""); }, "POST",
         "/api/leave/9/reject", "{}"},
        {"myPayslips", [] { return HrApi::myPayslips(); }, "GET", "/api/payslips/me", ""},
        {"myCommission", [] { return HrApi::myCommission(); }, "GET", "/api/commissions/me", ""},
        {"payrollRuns", [] { return HrApi::payrollRuns(); }, "GET", "/api/payroll/runs", ""},
        {"payrollRun", [] { return HrApi::payrollRun(4); }, "GET", "/api/payroll/runs/4", ""},
        {"createPayroll", [] { return HrApi::createPayroll("2025-03"); }, "POST",
         "/api/payroll/runs", R"({"period":"2025-03"})"},
        {"recalculatePayroll", [] { return HrApi::recalculatePayroll(4); }, "POST",
         "/api/payroll/runs/4/recalculate", ""},
        {"approvePayroll", [] { return HrApi::approvePayroll(4); }, "POST",
         "/api/payroll/runs/4/approve", ""},
        {"payPayroll", [] { return HrApi::payPayroll(4); }, "POST", "/api/payroll/runs/4/pay", ""},
        {"staffFirstPage", [] { return StaffApi::list(); }, "GET", "/api/users?page=1", ""},
        {"staffSearchPage", [] { return StaffApi::list("asha m", 3); }, "GET",
         "/api/users?page=3&search=asha%20m", ""},
        {"staffProfile", [] { return StaffApi::profile(21); }, "GET", "/api/staff/21/profile", ""},
        {"saveProfile",
         [] {
             // A null must be sent as null and not left out, the keys keep the order given here,
             // and the salary keeps its decimal, 500000.0.
             return StaffApi::saveProfile(21, Json{{"employee_no", "EMP-121"},
                                                   {"job_title", nullptr},
                                                   {"basic_salary", 500000.0}});
         },
         "PUT", "/api/staff/21/profile",
         R"({"employee_no":"EMP-121","job_title":null,"basic_salary":500000.0})"},
    };
    return all;
}

class HrApiTest : public AppFixture {
  protected:
    // The base set-up runs first, then the address and the token are stored, since the calls need
    // both. None of this may send a request: the tests below count from zero.
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        // The same text must come back in the Authorization header checked below.
        awaitTask(ApiService::setToken("tok-hr"));
        awaitTask(Session::save(Json{{"id", 1}}));
    }
    // GoogleTest builds a new fixture for each test, so requests recorded for one row are not
    // counted in the next.
    TestBackend backend;
};

// Adds the table row as a parameter to the shared set-up, so each TEST_P below runs once per row.
class HrCallTest : public HrApiTest, public ::testing::WithParamInterface<Call> {};

TEST_P(HrCallTest, MakesOneRequestAndGivesItsAnswerUnchanged) {
    const Call& c = GetParam();
    const Json reply = {{"data", Json::array({{{"id", 1}}})}, {"message", "Saved"}};
    // The wildcard answers whatever path is called, so a wrong path shows up as a clear difference
    // in the target below and not as an unanswered request.
    backend.answerJson(c.method, "/*", 200, reply);

    // The whole answer is compared, message included, so a call that unwrapped "data" or dropped a
    // key would fail.
    EXPECT_EQ(awaitTask(c.run()), reply);

    const auto sent = backend.requests();
    // Must be fatal, because the lines below read the first request and there may be none.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].target, c.target);
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-hr");
}

TEST_P(HrCallTest, ARefusalReachesTheCallerWithItsMessage) {
    const Call& c = GetParam();
    backend.answerJson(c.method, "/*", 422, Json{{"message", "Not allowed now."}});
    try {
        awaitTask(c.run());
        // Reached only if the call returns normally. Without it, a swallowed refusal would skip
        // the handler and leave just the request count to check.
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "Not allowed now.");
        EXPECT_EQ(e.status(), 422);
    }
    // A refusal is final: the client must not send the call again by itself.
    EXPECT_EQ(backend.requestCount(), 1u);
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Calls, HrCallTest, ::testing::ValuesIn(calls()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HrApiTest, WithoutTokenNothingIsSent) {
    // Takes away the token stored by the set-up. The call must then fail before reaching the
    // network, which the zero count proves.
    awaitTask(ApiService::clearToken());
    EXPECT_THROW(awaitTask(HrApi::clockIn()), ApiException);
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST(LeaveTypes, LabelsInOrderAndAnUnknownKeyAsItself) {
    ASSERT_EQ(kLeaveTypes.size(), 6u);
    EXPECT_STREQ(kLeaveTypes[0].key, "annual");
    EXPECT_EQ(leaveTypeLabel("paternity"), "Paternity leave");
    // An unknown key comes back as it is, so a leave type added on the server still shows some
    // text.
    EXPECT_EQ(leaveTypeLabel("study"), "study");
}

}  // namespace
}  // namespace norix
