// The delivery and shift wrappers: the request each makes, as the real test
// back-end receives it, and the lists they pick out.
#include "app/services/field/ops_api.h"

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

// run is a function rather than a finished task because a QCoro task starts as soon as it is made.
// The request must be made inside the test, after SetUp has set the address and the token, and
// anew for each test that uses the row.
struct Call {
    const char* name;
    std::function<QCoro::Task<Json>()> run;
    std::string method;
    std::string target;  // path and query exactly as sent, under "/api"
    // Compared as text, so the order of the fields and the form of the numbers count: an amount
    // given as 1500 must go out as 1500.0.
    std::string body;    // the JSON text sent; empty for none
};

// The static is built on first use, so the table is ready when GoogleTest asks for the parameters,
// whatever the order in which globals are set up.
const std::vector<Call>& calls() {
    static const std::vector<Call> all = {
        {"deliveries", [] { return OpsApi::deliveries(); }, "GET", "/api/deliveries", ""},
        {"deliveriesByStatus", [] { return OpsApi::deliveries(QString("in transit")); }, "GET",
         "/api/deliveries?status=in%20transit", ""},
        {"delivery", [] { return OpsApi::delivery(42); }, "GET", "/api/deliveries/42", ""},
        {"createDelivery",
         [] {
             // The expected text has invoice_id before address, so the fields must keep the order
             // they were given in and not be sorted by name.
             return OpsApi::createDelivery(Json{{"invoice_id", 9}, {"address", "Mbezi"}});
         },
         "POST", "/api/deliveries", R"({"invoice_id":9,"address":"Mbezi"})"},
        {"pack", [] { return OpsApi::packDelivery(7); }, "POST", "/api/deliveries/7/pack", ""},
        {"remit", [] { return OpsApi::remitDelivery(7); }, "POST", "/api/deliveries/7/remit", ""},
        {"reschedule", [] { return OpsApi::rescheduleDelivery(7); }, "POST",
         "/api/deliveries/7/reschedule", ""},
        {"assign", [] { return OpsApi::assignDriver(7, 12); }, "POST", "/api/deliveries/7/assign",
         R"({"driver_id":12})"},
        {"statusWithReason",
         [] { return OpsApi::setDeliveryStatus(7, "failed", QString("Closed gate")); }, "POST",
         "/api/deliveries/7/status", R"({"status":"failed","reason":"Closed gate"})"},
        {"statusAlone", [] { return OpsApi::setDeliveryStatus(7, "delivered"); }, "POST",
         "/api/deliveries/7/status", R"({"status":"delivered"})"},
        {"proof", [] { return OpsApi::deliveryProof(7, "Asha", "data:image/png;base64,AA=="); },
         "POST", "/api/deliveries/7/proof",
         R"({"recipient_name":"Asha","signature":"data:image/png;base64,AA=="})"},
        {"collectWithReference", [] { return OpsApi::collectDelivery(7, "mpesa", "QX12", 1500); },
         "POST", "/api/deliveries/7/collect",
         R"({"method":"mpesa","amount":1500.0,"reference_no":"QX12"})"},
        {"collectWithoutReference", [] { return OpsApi::collectDelivery(7, "cash", "", 250.5); },
         "POST", "/api/deliveries/7/collect", R"({"method":"cash","amount":250.5})"},
        {"currentShift", [] { return OpsApi::currentShift(); }, "GET", "/api/shifts/current", ""},
        {"shifts", [] { return OpsApi::shifts(); }, "GET", "/api/shifts", ""},
        {"shiftsByStatus", [] { return OpsApi::shifts(QString("open")); }, "GET",
         "/api/shifts?status=open", ""},
        {"shift", [] { return OpsApi::shift(3); }, "GET", "/api/shifts/3", ""},
        {"openShift", [] { return OpsApi::openShift(20000); }, "POST", "/api/shifts/open",
         R"({"opening_cash":20000.0})"},
        {"cashDrop", [] { return OpsApi::cashDrop(3, "Bank run", 50000, "ref-1"); }, "POST",
         "/api/shifts/3/cash-drop",
         R"({"amount":50000.0,"reason":"Bank run","client_ref":"ref-1"})"},
        {"closeShift", [] { return OpsApi::closeShift(3, 71250.5); }, "POST", "/api/shifts/3/close",
         R"({"counted_cash":71250.5})"},
        {"reconcileWithNotes", [] { return OpsApi::reconcileShift(3, "Short 500"); }, "POST",
         "/api/shifts/3/reconcile", R"({"notes":"Short 500"})"},
        {"reconcileWithoutNotes", [] { return OpsApi::reconcileShift(3, ""); }, "POST",
         "/api/shifts/3/reconcile", "{}"},
    };
    return all;
}

class OpsApiTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // If the address is refused, this ends SetUp with a fatal failure and GoogleTest skips the
        // test body.
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        // The same text comes back in the header check as "Bearer tok-ops".
        awaitTask(ApiService::setToken("tok-ops"));
        awaitTask(Session::save(Json{{"id", 1}}));
    }
    // GoogleTest makes a new fixture object for each test, so the list of requests starts empty
    // and a count of one means this test's request.
    TestBackend backend;
};

class OpsCallTest : public OpsApiTest, public ::testing::WithParamInterface<Call> {};

TEST_P(OpsCallTest, MakesOneRequestAndGivesItsAnswer) {
    const Call& c = GetParam();
    const Json reply = {{"id", 1}, {"status", "ok"}};
    // The wildcard answers whatever path the wrapper uses, so a wrong path shows up as a clear
    // difference in target below and not as a missing answer.
    backend.answerJson(c.method, "/*", 200, reply);

    EXPECT_EQ(awaitTask(c.run()), reply);

    const auto sent = backend.requests();
    // Fatal on purpose: the lines below read sent[0], which does not exist when nothing was sent.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].target, c.target);
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-ops");
}

// Runs every row again with a refusal. The wrapper must let the ApiException through with the
// server's message and status, not swallow it or turn it into an empty answer.
TEST_P(OpsCallTest, FailuresPassAsTheRequestRaisesThem) {
    const Call& c = GetParam();
    backend.answerJson(c.method, "/*", 422, Json{{"message", "Not allowed now."}});
    try {
        awaitTask(c.run());
        // Reached only when the call returns normally, which would mean the 422 was lost.
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "Not allowed now.");
        EXPECT_EQ(e.status(), 422);
    }
}

// The row's name ends the test's name, so it must be unique in the table and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Calls, OpsCallTest, ::testing::ValuesIn(calls()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OpsApiTest, DriverAndInvoiceListsAreTheDataList) {
    // Json::array forces a list of one object. Bare nested braces leave the choice between list
    // and object to the JSON library.
    const Json rows = Json::array({{{"id", 1}, {"name", "Juma"}}});
    backend.answerJson("GET", "/users", 200, Json{{"data", rows}, {"total", 1}});
    backend.answerJson("GET", "/pos/invoices", 200, Json{{"data", rows}});
    EXPECT_EQ(awaitTask(OpsApi::drivers()), rows);
    EXPECT_EQ(backend.requests().back().target, "/api/users?role=delivery");
    EXPECT_EQ(awaitTask(OpsApi::recentInvoices()), rows);
    EXPECT_EQ(backend.requests().back().target, "/api/pos/invoices");

    // These answers replace the ones above for the same paths. With no "data" in the body, both
    // wrappers must give an empty list, so callers can loop over the result without a null check.
    backend.answerJson("GET", "/users", 200, Json{{"message", "none"}});
    backend.answerJson("GET", "/pos/invoices", 200, Json::object());
    EXPECT_EQ(awaitTask(OpsApi::drivers()), Json::array());
    EXPECT_EQ(awaitTask(OpsApi::recentInvoices()), Json::array());
}

TEST_F(OpsApiTest, WithoutTokenNothingIsSent) {
    awaitTask(ApiService::clearToken());
    EXPECT_THROW(awaitTask(OpsApi::currentShift()), ApiException);
    // Zero for the whole test, so the refusal comes before anything reaches the network, and the
    // steps in SetUp send nothing either.
    EXPECT_EQ(backend.requestCount(), 0u);
}

}  // namespace
}  // namespace norix
