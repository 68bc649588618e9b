// The supplier-portal wrappers: the request each makes, as the real test
// back-end receives it.
#include "app/services/purchasing/supplier_portal_api.h"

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

// The call is held as a function, so its request starts when a test runs it and not when the list
// is built.
struct PortalCall {
    const char* name;
    std::function<QCoro::Task<Json>()> run;
    std::string target;  // path exactly as sent, under "/api"
};

// A local static is built on first use, so the list is ready whenever the suite below asks for it
// during start-up.
const std::vector<PortalCall>& portalCalls() {
    static const std::vector<PortalCall> all = {
        {"summary", [] { return SupplierPortalApi::summary(); }, "/api/supplier-portal"},
        {"orders", [] { return SupplierPortalApi::orders(); }, "/api/supplier-portal/orders"},
        {"order", [] { return SupplierPortalApi::order(55); }, "/api/supplier-portal/orders/55"},
        {"bills", [] { return SupplierPortalApi::bills(); }, "/api/supplier-portal/bills"},
        {"payments", [] { return SupplierPortalApi::payments(); }, "/api/supplier-portal/payments"},
    };
    return all;
}

class SupplierPortalApiTest : public AppFixture {
  protected:
    // Requests have to be pointed at the test back-end before anything is sent, and the token is
    // what ends up in the Authorization header.
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        awaitTask(ApiService::setToken("tok-portal"));
        awaitTask(Session::save(Json{{"id", 1}}));
    }
    TestBackend backend;
};

class PortalCallTest : public SupplierPortalApiTest,
                       public ::testing::WithParamInterface<PortalCall> {};

// The back-end answers every GET path, so a wrong path shows up as a mismatch in target and not as
// a failed request.
TEST_P(PortalCallTest, MakesOneGetAndGivesItsAnswer) {
    const PortalCall& c = GetParam();
    const Json reply = {{"id", 1}, {"status", "ok"}};
    backend.answerJson("GET", "/*", 200, reply);

    EXPECT_EQ(awaitTask(c.run()), reply);

    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target, c.target);
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-portal");
}

// The message comes from the reply's body and the status from the reply itself. Without
// ADD_FAILURE a call that returned normally would pass unnoticed.
TEST_P(PortalCallTest, FailuresPassAsTheRequestRaisesThem) {
    const PortalCall& c = GetParam();
    backend.answerJson("GET", "/*", 422, Json{{"message", "Not allowed now."}});
    try {
        awaitTask(c.run());
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "Not allowed now.");
        EXPECT_EQ(e.status(), 422);
    }
}

// The name becomes part of the test's name, so each must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Calls, PortalCallTest, ::testing::ValuesIn(portalCalls()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The missing token is noticed before sending: the call throws and the back-end's count stays at
// 0.
TEST_F(SupplierPortalApiTest, WithoutTokenNothingIsSent) {
    awaitTask(ApiService::clearToken());
    EXPECT_THROW(awaitTask(SupplierPortalApi::orders()), ApiException);
    EXPECT_EQ(backend.requestCount(), 0u);
}

}  // namespace
}  // namespace norix
