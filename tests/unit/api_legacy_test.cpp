// The older single-purpose operations against the real test back-end: their
// requests, their plain failures, which answers count as a result, and that
// none of them ends the session or marks the device online.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/session.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::AppFixture;
using testing::awaitTask;

// One row of the table that drives the parameterised tests. The method and path tell the back-end
// what to answer and count, and must match what run really sends.
struct Operation {
    const char* name;
    std::string method;
    std::string path;  // as the back-end sees it
    // Starts a new call each time it is invoked, so tests can share one row without sharing a
    // task.
    std::function<QCoro::Task<Json>()> run;
};

const std::vector<Operation>& operations() {
    // A static local is built on first use, so the table is ready whenever the suite asks for its
    // parameters. The names end up in test names and must stay unique and alphanumeric.
    static const std::vector<Operation> all = {
        {"customers", "GET", "/customers", [] { return ApiService::getCustomers(); }},
        {"lowStock", "GET", "/inventory/low-stock", [] { return ApiService::getLowStock(); }},
        {"invoices", "GET", "/pos/invoices", [] { return ApiService::getInvoices(); }},
        {"dailyReport", "GET", "/reports/daily", [] { return ApiService::getDailyReport(); }},
        {"reportHistory", "GET", "/reports/daily/history",
         [] { return ApiService::getReportHistory(); }},
        {"sendReport", "POST", "/reports/daily/send",
         [] { return ApiService::sendDailyReport(std::nullopt, std::nullopt); }},
        {"categories", "GET", "/categories", [] { return ApiService::getCategories(); }},
        {"barcode", "GET", "/products/barcode/123",
         [] { return ApiService::getProductByBarcode("123"); }},
        {"get", "GET", "/settings", [] { return ApiService::get("/settings"); }},
        {"post", "POST", "/settings",
         [] {
             // post takes a body but no path; the row shows that it goes to /settings.
             return ApiService::post(Json{{"a", 1}});
         }},
        {"user", "GET", "/auth/user", [] { return ApiService::getUser(); }},
        {"changePassword", "POST", "/auth/change-password",
         [] {
             return ApiService::changePassword(Json{{"password", "x"}});
         }},
        {"updateUser", "PUT", "/auth/profile",
         [] {
             return ApiService::updateUser(Json{{"name", "N"}});
         }},
    };
    return all;
}

// Gives each test its own back-end and two helpers, one to hold a session and one to turn a
// failure into text for comparison.
class LegacyTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    }
    // Puts token and user in place directly, without a request. The request counts therefore start
    // at zero, and nothing has marked the device online yet.
    void signIn() {
        awaitTask(ApiService::setToken("tok-legacy"));
        awaitTask(Session::save(Json{{"id", 1}}));
    }
    // The text form of the failure a call raises.
    template <class F>
    std::string failureText(F call) {
        try {
            // The callable is invoked inside the try, so a failure counts whether it is raised by
            // the call or while the task is awaited.
            awaitTask(call());
        } catch (const std::exception& e) {
            return e.what();
        }
        // An ordinary text, so a call that wrongly succeeds shows up as a plain mismatch in the
        // comparison.
        return "(no failure)";
    }

    TestBackend backend;
};

class LegacyOperationTest : public LegacyTest, public ::testing::WithParamInterface<Operation> {};

// The missing token is noticed before anything is sent, hence the count of zero. "Exception: " is
// part of the failure text and is compared too.
TEST_P(LegacyOperationTest, WithoutTokenIsNotAuthenticated) {
    EXPECT_EQ(failureText(GetParam().run), "Exception: Not authenticated");
    EXPECT_EQ(backend.requestCount(), 0u);
}

// These calls treat a 401 as an ordinary answer: no callback, no clearing of the token, no online
// mark. A maintainer who moves one to the common request path would change all three.
TEST_P(LegacyOperationTest, UnauthorisedAnswerKeepsTheSessionAndNothingMarksOnline) {
    signIn();
    int ended = 0;
    ApiService::onSessionEnded = [&] { ++ended; };
    backend.answerJson(GetParam().method, GetParam().path, 401, Json{{"message", "no"}});
    try {
        awaitTask(GetParam().run());
    } catch (const std::exception&) {
        // Some give the answer, some fail: the session stays either way.
    }
    // Exactly one request, so a 401 does not lead to a second try. It also confirms that the row
    // names the right method and path.
    EXPECT_EQ(backend.requestsTo(GetParam().method, GetParam().path).size(), 1u);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(ApiServiceToken::signedIn());
    EXPECT_EQ(secure->values().value("token"), "tok-legacy");
    EXPECT_EQ(DevicePolicy::lastOnlineMs, 0);
}

// A dropped connection reaches the caller as TransportFailure, even from operations that turn bad
// answers into an empty result.
TEST_P(LegacyOperationTest, TransportFailurePasses) {
    signIn();
    backend.answer(GetParam().method, GetParam().path, Answer::dropped());
    EXPECT_THROW(awaitTask(GetParam().run()), TransportFailure);
}

INSTANTIATE_TEST_SUITE_P(Operations, LegacyOperationTest, ::testing::ValuesIn(operations()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The list calls hand over the whole object, its data wrapper included, and do not look inside.
// HTML and a bare JSON list are both failures, the latter although it is valid JSON.
TEST_F(LegacyTest, ListsGiveAnyObjectAnswerButFailOnOtherBodies) {
    signIn();
    backend.answerJson("GET", "/customers", 200, Json{{"data", Json::array()}});
    EXPECT_EQ(awaitTask(ApiService::getCustomers()), (Json{{"data", Json::array()}}));
    backend.answer("GET", "/customers", Answer::text(200, "<html/>", "text/html"));
    EXPECT_EQ(failureText([] { return ApiService::getCustomers(); }).rfind("Exception: ", 0), 0u);
    backend.answerJson("GET", "/inventory/low-stock", 200, Json::array());
    EXPECT_THROW(awaitTask(ApiService::getLowStock()), PlainFailure);

    backend.answerJson("GET", "/pos/invoices", 200, Json{{"data", Json::array()}});
    // The type is optional: given, it becomes the query type=proforma; left out, the target ends
    // at the path without a question mark.
    awaitTask(ApiService::getInvoices(QString("proforma")));
    awaitTask(ApiService::getInvoices());
    const auto sent = backend.requestsTo("GET", "/pos/invoices");
    EXPECT_EQ(sent[0].rawQuery, "type=proforma");
    // The target is the raw form and shows the /api prefix of the base address, which the paths
    // given to the back-end leave out.
    EXPECT_EQ(sent[1].target, "/api/pos/invoices");
}

// An error with a readable JSON body must not pass for an empty customer list. 302 is in the set
// because it is not an error status, yet it is no success either.
TEST_F(LegacyTest, CustomersErrorAnswerIsAFailureWithItsMessage) {
    signIn();
    for (const int status : {500, 403, 302}) {
        backend.answerJson("GET", "/customers", status, Json{{"message", "Customers are locked"}});
        try {
            awaitTask(ApiService::getCustomers());
            ADD_FAILURE() << status << " read as a list";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.message(), "Customers are locked");
            EXPECT_EQ(e.status(), status);
        }
    }
}

TEST_F(LegacyTest, CustomersWithALimitCountAStallAsNoConnection) {
    signIn();
    // The answer itself is good and merely late: 1500 ms against a limit of 200 ms.
    Answer slow = Answer::json(200, Json{{"data", Json::array()}});
    slow.delayMs = 1500;
    backend.answer("GET", "/customers", slow);
    EXPECT_THROW(awaitTask(ApiService::getCustomers(std::chrono::milliseconds(200))),
                 NetworkUnavailable);
}

TEST_F(LegacyTest, ReportRefusalsAreFailuresNotFigures) {
    signIn();
    // Figures that would be believable for a day without sales. Sent with status 500 they must
    // fail, and the same body with 200 must be returned, so the status alone decides.
    const Json zeros = {{"total_sales", 0}, {"invoice_count", 0}};
    struct Case {
        std::string method;
        std::string path;
        std::function<QCoro::Task<Json>()> run;
        const char* text;
    };
    for (const Case& c :
         {Case{"GET", "/reports/daily", [] { return ApiService::getDailyReport(); },
               "Exception: Failed to load the daily report: 500"},
          Case{"GET", "/reports/daily/history", [] { return ApiService::getReportHistory(); },
               "Exception: Failed to load the report history: 500"},
          Case{"POST", "/reports/daily/send",
               [] { return ApiService::sendDailyReport(QString("a@b.tz"), std::nullopt); },
               "Exception: Failed to send the daily report: 500"}}) {
        SCOPED_TRACE(c.path);
        backend.answerJson(c.method, c.path, 500, zeros);
        // The text is the client's own with the status added; the body of the refusal plays no
        // part in it.
        EXPECT_EQ(failureText(c.run), c.text);
        backend.answerJson(c.method, c.path, 200, zeros);
        EXPECT_EQ(awaitTask(c.run()), zeros);
    }
}

TEST_F(LegacyTest, SendReportBodyCarriesOnlyWhatWasTyped) {
    signIn();
    backend.answerJson("POST", "/reports/daily/send", 200, Json{{"success", true}});
    awaitTask(ApiService::sendDailyReport(std::nullopt, std::nullopt));
    awaitTask(ApiService::sendDailyReport(QString("boss@duka.tz"), QString(" +255 712 ")));
    const auto sent = backend.requestsTo("POST", "/reports/daily/send");
    // Values that were not given are left out of the body, not sent as null or empty text.
    EXPECT_EQ(sent[0].json(), (Json{{"send_now", true}}));
    // The spaces around the number stay, so this call does no trimming.
    EXPECT_EQ(sent[1].json(),
              (Json{{"send_now", true}, {"email", "boss@duka.tz"}, {"whatsapp", " +255 712 "}}));
}

// A caller can loop over the result without checking it first. Rows are taken from a bare list or
// from under data; with any other content the result is an empty list.
TEST_F(LegacyTest, CategoriesAreAlwaysAList) {
    signIn();
    const Json rows = Json::array({{{"id", 1}, {"name", "Vyakula"}}});
    struct Case {
        Answer answer;
        Json expected;
    };
    // The 404 row carries proper rows and still gives an empty list, so status is judged before
    // content. In the third row data is an object, not a list, and is not wrapped into one.
    for (const Case& c :
         {Case{Answer::json(200, rows), rows}, Case{Answer::json(200, Json{{"data", rows}}), rows},
          Case{Answer::json(200, Json{{"data", {{"id", 1}}}}), Json::array()},
          Case{Answer::json(404, Json{{"data", rows}}), Json::array()},
          Case{Answer::text(200, ""), Json::array()},
          Case{Answer::text(200, "{broken"), Json::array()}}) {
        backend.answer("GET", "/categories", c.answer);
        EXPECT_EQ(awaitTask(ApiService::getCategories()), c.expected) << c.answer.body;
    }
}

TEST_F(LegacyTest, BarcodeIsOnePathSegmentAndAMissIsNoData) {
    signIn();
    const Json product = {{"data", {{"id", 4}}}};
    backend.answerJson("GET", "/products/barcode/*", 200, product);
    // A slash left as it is would split the path and a question mark would start a query, so
    // "62/01 ?x" has to travel as 62%2F01%20%3Fx.
    EXPECT_EQ(awaitTask(ApiService::getProductByBarcode("62/01 ?x")), product);
    EXPECT_EQ(backend.requests().back().target, "/api/products/barcode/62%2F01%20%3Fx");

    // An unknown product, an empty body and an HTML page all give the same {"data": null}. The
    // caller has one thing to test for, but cannot tell the three apart.
    for (const Answer& a : {Answer::json(404, Json{{"message", "Product not found"}}),
                            Answer::text(200, ""), Answer::text(200, "<html/>", "text/html")}) {
        backend.answer("GET", "/products/barcode/*", a);
        EXPECT_EQ(awaitTask(ApiService::getProductByBarcode("000")), (Json{{"data", nullptr}}));
    }
}

// get and post return the decoded body without looking at its form, so a bare list is as good as
// an object here, unlike in the list calls above.
TEST_F(LegacyTest, GetAndPostTakeOnlyTheirSuccessStatus) {
    signIn();
    backend.answerJson("GET", "/reports/sales-trend", 200, Json::array({1, 2}));
    EXPECT_EQ(awaitTask(ApiService::get("/reports/sales-trend")), Json::array({1, 2}));
    backend.answerJson("GET", "/settings", 403, Json{{"message", "no"}});
    EXPECT_EQ(failureText([] { return ApiService::get("/settings"); }),
              "Exception: Failed to load: 403");

    for (int status : {200, 201}) {
        backend.answerJson("POST", "/settings", status, Json{{"saved", true}});
        EXPECT_EQ(awaitTask(ApiService::post(Json{{"k", "v"}})), (Json{{"saved", true}}));
    }
    EXPECT_EQ(backend.requestsTo("POST", "/settings")[0].json(), (Json{{"k", "v"}}));
    // A save answered without a body is accepted too.
    for (int status : {200, 204}) {
        backend.answer("POST", "/settings", Answer::text(status, ""));
        // An empty body gives a null Json, which a caller must tell from an object before reading
        // fields.
        EXPECT_EQ(awaitTask(ApiService::post(Json{{"k", "v"}})), Json());
    }
    backend.answerJson("POST", "/settings", 422, Json{{"message", "bad"}});
    EXPECT_EQ(failureText([] { return ApiService::post(Json::object()); }),
              "Exception: Failed to post: 422");
}

TEST_F(LegacyTest, OwnUserRecordOperationsSendOnlyThreeHeaders) {
    signIn();
    // Language and device id are both set, so the missing X-Locale and X-Device-Id below show that
    // these calls leave them out on purpose.
    awaitTask(Lang::set("sw", false));
    DevicePolicy::deviceId = "dev-0000000000000009";
    backend.answerJson("GET", "/auth/user", 200, Json{{"data", {{"id", 3}}}});
    // A record under data is unwrapped, {"data": {"id": 3}} becoming {"id": 3}; one sent bare is
    // returned as it is.
    EXPECT_EQ(awaitTask(ApiService::getUser()), (Json{{"id", 3}}));
    backend.answerJson("GET", "/auth/user", 200, Json{{"id", 4}});
    EXPECT_EQ(awaitTask(ApiService::getUser()), (Json{{"id", 4}}));

    backend.answerJson("POST", "/auth/change-password", 200, Json{{"message", "ok"}});
    backend.answerJson("PUT", "/auth/profile", 200, Json{{"message", "saved"}});
    awaitTask(ApiService::changePassword(Json{{"current_password", "a"}}));
    awaitTask(ApiService::updateUser(Json{{"name", "Neema"}}));

    // Covers four recorded requests: two reads of the user, the password change and the profile
    // update.
    for (const RecordedRequest& r : backend.requests()) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Authorization"), "Bearer tok-legacy");
        EXPECT_FALSE(r.hasHeader("X-Locale"));
        EXPECT_FALSE(r.hasHeader("X-Device-Id"));
    }
    EXPECT_EQ(backend.requestsTo("PUT", "/auth/profile")[0].json(), (Json{{"name", "Neema"}}));

    struct Case {
        std::string method;
        std::string path;
        std::function<QCoro::Task<Json>()> run;
        const char* text;
    };
    // The server's message "down" is dropped in favour of a fixed text with the status, so each
    // operation can be told apart by its failure.
    for (const Case& c :
         {Case{"GET", "/auth/user", [] { return ApiService::getUser(); },
               "Exception: Failed to load user: 500"},
          Case{"POST", "/auth/change-password",
               [] { return ApiService::changePassword(Json::object()); },
               "Exception: Failed to change password: 500"},
          Case{"PUT", "/auth/profile", [] { return ApiService::updateUser(Json::object()); },
               "Exception: Failed to update user: 500"}}) {
        backend.answerJson(c.method, c.path, 500, Json{{"message", "down"}});
        EXPECT_EQ(failureText(c.run), c.text);
    }
}

// The contrast to the rest: this call goes the ordinary way. Its failure texts have no "Exception:
// " in front, a good answer marks the device online, and the server's message on a 422 reaches the
// caller.
TEST_F(LegacyTest, ChargeStatusIsAnOrdinaryRequest) {
    EXPECT_EQ(failureText([] { return ApiService::getChargeStatus("c-1"); }), "Not signed in");
    signIn();
    backend.answerJson("GET", "/pos/gateway-charges/c-1", 200, Json{{"status", "paid"}});
    EXPECT_EQ(awaitTask(ApiService::getChargeStatus("c-1")), (Json{{"status", "paid"}}));
    EXPECT_GT(DevicePolicy::lastOnlineMs, 0);
    backend.answerJson("GET", "/pos/gateway-charges/c-1", 422,
                       Json{{"message", "Unknown charge."}});
    EXPECT_EQ(failureText([] { return ApiService::getChargeStatus("c-1"); }), "Unknown charge.");
}

}  // namespace
}  // namespace norix
