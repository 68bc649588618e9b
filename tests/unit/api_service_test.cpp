// The server client against the real test back-end: headers, query values,
// the failure table, the end of a session on 401, tokens and the base address.
#include "app/services/api_service.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QtGlobal>
#include <ostream>
#include <string>
#include <vector>

#include "app/services/api_errors.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/preferences.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"
#include "platform/registry.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::AppFixture;
using testing::awaitTask;

// Checks how ApiService builds and sends a request and how it turns an answer into a value or an
// exception. ApiTest points the client at the back-end; signIn stores a token, and failureOf runs
// a request that has to fail and hands its ApiException back for checking. Besides the result, the
// tests look at the recorded request and at the state a call leaves in Session, DevicePolicy, the
// preferences and the secure store. The base address has to be set before a request is made.
const QString kToken = QStringLiteral("tok-secret-4711");

class ApiTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The address is plain http and accepted because it is loopback. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    }

    // Uses the real setToken, so it also fills the secure store and notes the refresh time.
    void signIn() { awaitTask(ApiService::setToken(kToken)); }

    // The failure of a request, which must fail with ApiException.
    ApiException failureOf(QString method, QString path, std::optional<Json> body = std::nullopt,
                           std::optional<QueryValues> query = std::nullopt) {
        try {
            // Only ApiException is caught; a failure of another type passes through to the test
            // and fails it there.
            awaitTask(ApiService::request(method, path, std::move(body), std::move(query)));
        } catch (const ApiException& e) {
            return e;
        }
        // ASSERT and FAIL cannot be used in a function that returns a value, so the failure is
        // recorded and an empty exception with status 0 goes back to the caller.
        ADD_FAILURE() << "request did not raise ApiException";
        return ApiException({}, 0);
    }

    TestBackend backend;
};

TEST_F(ApiTest, WithoutTokenNothingIsSentAndTheSessionStays) {
    // A saved user is needed to show that being without a token does not wipe the session.
    awaitTask(Session::save(Json{{"id", 1}}));
    int ended = 0;
    ApiService::onSessionEnded = [&] { ++ended; };

    const ApiException e = failureOf("GET", "/auth/user");

    EXPECT_EQ(e.message(), "Not signed in");
    // ApiException gives the same text from what() and message(), with no prefix.
    EXPECT_STREQ(e.what(), "Not signed in");
    // The status is 401 although no server was asked. Only answered() tells this case from a real
    // 401, which would end the session.
    EXPECT_EQ(e.status(), 401);
    EXPECT_FALSE(e.body().has_value());
    EXPECT_FALSE(e.answered());
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(Session::user().value(), (Json{{"id", 1}}));
    EXPECT_EQ(DevicePolicy::lastOnlineMs, 0);
}

TEST_F(ApiTest, HeadersComeInOrderAndReachTheServer) {
    // Before the device id is known and before any token is read.
    HeaderList expected{
        {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"X-Locale", "en"}};
    EXPECT_EQ(ApiService::headers(), expected);

    awaitTask(Lang::set("sw", false));
    DevicePolicy::deviceId = "dev-000a0fff12340000";
    signIn();
    // The device id and the token each add a header after the three fixed ones. While one of them
    // is not known, its header is left out and not sent empty.
    expected = {{"Content-Type", "application/json"},
                {"Accept", "application/json"},
                {"X-Locale", "sw"},
                {"X-Device-Id", "dev-000a0fff12340000"},
                {"Authorization", "Bearer " + kToken}};
    EXPECT_EQ(ApiService::headers(), expected);

    backend.answerJson("GET", "/auth/user", 200, {{"id", 3}});
    awaitTask(ApiService::request("GET", "/auth/user"));
    ASSERT_EQ(backend.requestCount(), 1u);
    const RecordedRequest r = backend.requests().front();
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("X-Locale"), "sw");
    EXPECT_EQ(r.header("X-Device-Id"), "dev-000a0fff12340000");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken.toStdString());
}

// The catalogue refresh reads its pages straight from their bytes: the client
// hands them back as they came, whatever the status, and decodes nothing.
TEST_F(ApiTest, ABytesOnlyGetHandsBackTheBodyAsItCameUndecoded) {
    signIn();
    backend.answerJson("GET", "/products", 200, {{"data", Json::array({{{"id", 7}}})}});
    backend.answerJson("GET", "/missing", 404, {{"message", "gone"}});
    QueryValues query;
    query.insert(QStringLiteral("per_page"), QStringLiteral("200"));

    // The caller passes the finished address and headers; the call adds neither by itself.
    const HttpAnswer page = awaitTask(ApiService::getBytes(
        ApiService::url(QStringLiteral("/products"), query), ApiService::headers()));
    // A 404 is handed back like any answer, where request() would raise ApiException, so the
    // caller has to check the status.
    const HttpAnswer refused = awaitTask(
        ApiService::getBytes(ApiService::url(QStringLiteral("/missing")), ApiService::headers()));

    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(Json::parse(page.bytes.toStdString()), (Json{{"data", Json::array({{{"id", 7}}})}}));
    // Stays empty even for good JSON, since the caller is to parse the bytes.
    EXPECT_FALSE(page.object.has_value());
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(Json::parse(refused.bytes.toStdString()), (Json{{"message", "gone"}}));
    EXPECT_FALSE(refused.object.has_value());
    ASSERT_EQ(backend.requestCount(), 2u);
    const RecordedRequest r = backend.requests().front();
    EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken.toStdString());
    EXPECT_EQ(r.queryValue("per_page"), "200");
}

TEST_F(ApiTest, ABytesOnlyGetIsNeverSentOverPlainHttpToAnotherHost) {
    signIn();
    // The headers carry the token, which must not travel unencrypted to a host other than this
    // machine. The rule is applied when sending, because a complete address given here never
    // passes through setBaseUrl.
    EXPECT_THROW(
        awaitTask(ApiService::getBytes(QUrl(QStringLiteral("http://example.com/api/products")),
                                       ApiService::headers())),
        TransportFailure);
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(ApiTest, TokenIsReadFromTheSecureStoreOnFirstUse) {
    // Written to the storage directly and not through setToken, so the client has no copy in
    // memory yet.
    awaitTask(platform::Registry::get<platform::SecureStorage>().write("token", kToken));
    // headers() alone does not look in the store; the request below reads the token before it
    // builds its headers.
    EXPECT_FALSE(ApiService::headers().contains({"Authorization", "Bearer " + kToken}));

    backend.answerJson("GET", "/ping", 200, Json::object());
    awaitTask(ApiService::request("GET", "/ping"));
    ASSERT_EQ(backend.requestCount(), 1u);
    EXPECT_EQ(backend.requests().front().header("Authorization"), "Bearer " + kToken.toStdString());
}

TEST_F(ApiTest, SetTokenStoresItSecurelyAndNotesTheTime) {
    // The times before and after bracket the noted one, which cannot be known exactly.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    signIn();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    EXPECT_EQ(secure->values().value("token"), kToken);
    // The preferences are not encrypted, so the token must not appear there.
    EXPECT_FALSE(Prefs::contains("token"));
    const auto noted = Prefs::getInt("last_token_refresh");
    ASSERT_TRUE(noted.has_value());
    EXPECT_GE(*noted, before);
    EXPECT_LE(*noted, after);

    ApiService::resetForTests();  // forget the copy in memory
    ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    // With the copy in memory gone, this value can only come from the secure store.
    EXPECT_EQ(awaitTask(ApiService::getToken()), kToken);
}

TEST_F(ApiTest, RefusedTokenWriteFailsAndLeavesNothingInTheClear) {
    secure->setRefuseWrites(true);
    EXPECT_THROW(awaitTask(ApiService::setToken(kToken)), platform::SecureStorageError);
    EXPECT_FALSE(Prefs::contains("token"));
    // A token that could not be stored must not count as refreshed either.
    EXPECT_FALSE(Prefs::contains("last_token_refresh"));
}

TEST_F(ApiTest, ClearTokenForgetsItAndTheSession) {
    signIn();
    awaitTask(Session::save(Json{{"id", 1}}));
    awaitTask(ApiService::clearToken());

    // getToken would find a copy left in the store, so an empty result covers the memory and the
    // store.
    EXPECT_FALSE(awaitTask(ApiService::getToken()).has_value());
    EXPECT_FALSE(secure->values().contains("token"));
    EXPECT_FALSE(secure->values().contains("session_user"));
    EXPECT_TRUE(Session::user().value().empty());
}

TEST_F(ApiTest, SuccessGivesTheAnswerWholeAndMarksOnline) {
    signIn();
    // The keys are out of alphabetical order and the amount ends in .0: sorting the keys or
    // shortening the number would change the text compared below.
    const std::string raw = R"({"zeta":1,"alpha":{"amount":1500.0},"extra":[1,"two"]})";
    backend.answer("GET", "/things", Answer::text(200, raw, "application/json"));

    const Json got = awaitTask(ApiService::request("GET", "/things"));

    EXPECT_EQ(toJsonBytes(got).toStdString(), raw);
    EXPECT_NE(DevicePolicy::lastOnlineMs, 0);
    // The time of the last contact is kept in memory and in the preferences, and the two have to
    // agree.
    EXPECT_EQ(Prefs::getInt("last_online_ms"), DevicePolicy::lastOnlineMs);
}

// Large answers are decoded away from the UI thread; what the caller gets
// must not depend on the size, nor on the answer coming compressed.
TEST_F(ApiTest, AnswersOfEverySizeAndEncodingAreReadAlike) {
    signIn();
    std::string rows;
    // Appended piece by piece: g++ 12 at -O3 takes `const char* + string&&` for
    // an overlapping copy and stops the release build.
    for (int i = 0; i < 2000; ++i) {
        // A comma goes before every row but the first, so the text works inside a list without
        // trimming.
        if (i) rows += ',';
        rows.append(R"({"id":)").append(std::to_string(i));
        rows.append(R"(,"price":1500.0,"name":"Mchele )").append(std::to_string(i)).append("\"}");
    }
    const std::string small = R"({"zeta":1,"alpha":{"amount":1500.0},"extra":[1,"two"]})";
    const std::string large = R"({"zeta":1,"data":[)" + rows + R"(],"last_page":3})";
    // Keeps the large case large: if the rows were shortened, it could turn into a second small
    // one without notice.
    ASSERT_GT(large.size(), 64u * 1024u);
    struct Case {
        const char* name;
        std::string body;
        bool deflated;
    };
    for (const Case& c : {Case{"small", small, false}, Case{"large", large, false},
                          Case{"large deflated", large, true}}) {
        SCOPED_TRACE(c.name);
        Answer a = Answer::text(200, c.body, "application/json");
        if (c.deflated) {
            // qCompress puts four bytes with the length before the zlib data. HTTP "deflate" is
            // the zlib data alone, so they are cut off.
            a.body = qCompress(QByteArray::fromStdString(c.body)).mid(4).toStdString();
            a.headers.push_back({"Content-Encoding", "deflate"});
        }
        backend.answer("GET", "/things", a);
        const Json got = awaitTask(ApiService::request("GET", "/things"));
        // Key order and "1500.0" kept, byte for byte.
        EXPECT_EQ(toJsonBytes(got).toStdString(), c.body);
    }
    // A large answer that is not an object is no answer object either.
    for (const std::string& body : {"[" + rows + "]", "<html>" + rows}) {
        backend.answer("GET", "/things", Answer::text(200, body, "application/json"));
        EXPECT_EQ(failureOf("GET", "/things").message(), "Request failed (200)");
    }
}

// An answer nested far deeper than any record would take the process down
// when copied or written out (both recurse): it is no answer object, as
// unreadable text is not, whether decoded on the UI thread or on a worker.
TEST_F(ApiTest, AnswersNestedDeeperThanAnyRecordAreUnreadable) {
    signIn();
    // Puts depth levels inside an outer object: nested(2, '[', ']') gives {"data":[[1]]}, and
    // nested(1, '{', '}') gives {"data":{"data":1}}.
    const auto nested = [](int depth, char open, char close) {
        std::string inner;
        for (int i = 0; i < depth; ++i) inner += open == '{' ? R"({"data":)" : "[";
        inner += "1";
        inner.append(static_cast<std::size_t>(depth), close);
        return R"({"data":)" + inner + "}";
    };
    // The bodies are about 60 KB, 200 KB and 270 KB, with lists and with objects, so neither the
    // size nor the kind of bracket may decide the outcome.
    for (const std::string& body :
         {nested(30000, '[', ']'), nested(100000, '[', ']'), nested(30000, '{', '}')}) {
        SCOPED_TRACE(body.size());
        backend.answer("GET", "/things", Answer::text(200, body, "application/json"));
        const ApiException e = failureOf("GET", "/things");
        EXPECT_EQ(e.message(), "Request failed (200)");
        EXPECT_FALSE(e.body());
    }
    // Depth that records have is read as ever, strings holding brackets too.
    const std::string deepEnough = nested(60, '[', ']');
    backend.answer("GET", "/things", Answer::text(200, deepEnough, "application/json"));
    EXPECT_EQ(toJsonBytes(awaitTask(ApiService::request("GET", "/things"))).toStdString(),
              deepEnough);
    // 5000 brackets within a string add no depth. The escaped quote near the end does not close
    // the string, so the brackets after it must not be counted either.
    const std::string brackets = R"({"name":")" + std::string(5000, '[') + R"(\"[{"})";
    backend.answer("GET", "/things", Answer::text(200, brackets, "application/json"));
    EXPECT_EQ(toJsonBytes(awaitTask(ApiService::request("GET", "/things"))).toStdString(),
              brackets);
}

TEST_F(ApiTest, BodyIsSentAsJsonExceptWithGetAndUnknownMethodsArePosts) {
    signIn();
    struct Case {
        QString method;
        std::string sentAs;
        bool bodySent;
    };
    // PATCH is not among the methods the client knows and goes out as POST. DELETE keeps its body,
    // while GET drops it without a failure.
    const std::vector<Case> cases{
        {"GET", "GET", false},  {"PUT", "PUT", true},    {"DELETE", "DELETE", true},
        {"POST", "POST", true}, {"PATCH", "POST", true},
    };
    // The "ü" shows that text outside ASCII reaches the server unharmed.
    const Json body{{"qty", 2}, {"note", "ü"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        backend.clearRoutes();
        backend.clearRequests();
        // The route exists only for the expected method, so a request sent with another one finds
        // no answer.
        backend.answerJson(c.sentAs, "/echo", 200, {{"ok", true}});
        awaitTask(ApiService::request(c.method, "/echo", body));
        ASSERT_EQ(backend.requestCount(), 1u);
        const RecordedRequest r = backend.requests().front();
        EXPECT_EQ(r.method, c.sentAs);
        if (c.bodySent)
            EXPECT_EQ(r.json(), body);
        else
            EXPECT_TRUE(r.body.empty());
    }
}

struct FailureCase {
    const char* name;
    Answer answer;
    QString message;
    // Whether the exception carries the decoded answer, which it does only when that was a JSON
    // object.
    bool hasBody;
    // False for the 5xx rows alone: any other answer, even a refusal or an unreadable one, counts
    // as contact with the server.
    bool markedOnline;
};

// Googletest finds this by argument type and uses it to print the row; otherwise it would print
// the raw bytes of the struct. It has to stay in the namespace of FailureCase.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ApiFailureTest : public ApiTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ApiFailureTest, RaisesTheTableMessage) {
    const FailureCase& c = GetParam();
    signIn();
    backend.answer("POST", "/pos/things", c.answer);

    const ApiException e = failureOf("POST", "/pos/things", Json{{"a", 1}});

    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.status(), c.answer.status);
    EXPECT_TRUE(e.answered());
    EXPECT_EQ(e.body().has_value(), c.hasBody);
    // The body is read only when the row promises one, as reading an empty optional is undefined.
    if (c.hasBody) {
        EXPECT_EQ(*e.body(), Json::parse(c.answer.body));
    }
    EXPECT_EQ(DevicePolicy::lastOnlineMs != 0, c.markedOnline);
    EXPECT_EQ(Prefs::contains("last_online_ms"), c.markedOnline);
    // Only a 401 ends the session.
    EXPECT_EQ(awaitTask(ApiService::getToken()), kToken);
}

// Parsed from text with "zeta" before "alpha": the first field in the order of the answer decides,
// and sorted keys would give "Alpha is wrong." instead.
const Json kValidation = Json::parse(R"({"message":"The given data was invalid.",
    "errors":{"zeta":["Zeta must be set.","Zeta is too long."],"alpha":["Alpha is wrong."]}})");

// The text is the first message of the first field, else "message", else "Request failed" with the
// status. If the first field's list is empty, the next field is not tried: "a" is empty and "b"
// holds "B", yet "Fix it" is shown. A 5xx may still supply the message although it does not count
// as contact.
INSTANTIATE_TEST_SUITE_P(
    Answers, ApiFailureTest,
    ::testing::Values(
        FailureCase{"NoContent", Answer::text(204, "", "application/json"), "Request failed (204)",
                    false, true},
        FailureCase{"FirstMessageOfFirstField", Answer::json(422, kValidation), "Zeta must be set.",
                    true, true},
        FailureCase{
            "MessageWhenFirstListEmpty",
            Answer::json(422, Json::parse(R"({"errors":{"a":[],"b":["B"]},"message":"Fix it"})")),
            "Fix it", true, true},
        FailureCase{"FallbackWhenMessageEmpty",
                    Answer::json(409, Json::parse(R"({"errors":{},"message":""})")),
                    "Request failed (409)", true, true},
        FailureCase{"Forbidden", Answer::json(403, {{"message", "You may not do this."}}),
                    "You may not do this.", true, true},
        FailureCase{"ServerErrorPage",
                    Answer::text(500, "<html><body>Oops</body></html>", "text/html"),
                    "Request failed (500)", false, false},
        FailureCase{"BadGatewayWithMessage", Answer::json(502, {{"message", "Upstream down"}}),
                    "Upstream down", true, false},
        FailureCase{"SuccessThatIsAList", Answer::text(200, "[1,2]", "application/json"),
                    "Request failed (200)", false, true},
        FailureCase{"SuccessThatIsNotJson", Answer::text(201, "created"), "Request failed (201)",
                    false, true}),
    [](const ::testing::TestParamInfo<FailureCase>& testCase) {
        return std::string(testCase.param.name);
    });

TEST_F(ApiTest, UnauthorisedEndsTheSessionOncePerAnswer) {
    signIn();
    awaitTask(Session::save(Json{{"id", 1}, {"name", "Asha"}}));
    std::vector<std::string> events;
    // Both hooks write to one list, so the order between them can be checked as well.
    Session::resetNotificationsHook = [&] { events.push_back("notifications"); };
    Session::forgetOfflinePinHook = [&]() -> QCoro::Task<> {
        events.push_back("pin");
        co_return;
    };
    int ended = 0;
    ApiService::onSessionEnded = [&] {
        // Counted first, so the total is right even when a check below fails.
        ++ended;
        // The session is already gone when the callback runs.
        EXPECT_TRUE(Session::user().value().empty());
        EXPECT_FALSE(secure->values().contains("token"));
    };
    backend.answer("GET", "/a", Answer::json(401, {{"message", "Unauthenticated."}}));
    backend.answer("GET", "/b", Answer::json(401, {{"message", "Unauthenticated."}}));

    // Two requests in flight at once, both answered 401.
    std::vector<ApiException> failures;
    // The list comes in as a parameter because a coroutine keeps its parameters, but not the
    // captures of its lambda.
    auto both = [](std::vector<ApiException>& out) -> QCoro::Task<> {
        // A QCoro task starts when it is created, so both requests are under way before the first
        // is awaited.
        auto a = ApiService::request("GET", "/a");
        auto b = ApiService::request("GET", "/b");
        for (auto* t : {&a, &b}) {
            // The try lies inside the loop; around it, the first failure would leave the second
            // task without being awaited.
            try {
                co_await std::move(*t);
            } catch (const ApiException& e) {
                out.push_back(e);
            }
        }
    };
    QCoro::waitFor(both(failures));

    ASSERT_EQ(failures.size(), 2u);
    for (const ApiException& e : failures) {
        EXPECT_EQ(e.message(), "Your session has ended. Please sign in again.");
        EXPECT_EQ(e.status(), 401);
        ASSERT_TRUE(e.body().has_value());
        EXPECT_EQ(*e.body(), (Json{{"message", "Unauthenticated."}}));
    }
    // The second 401 finds the session already ended and still reports it, so the callback has to
    // cope with being called again.
    EXPECT_EQ(ended, 2);
    // Each ending runs both hooks, notifications first, and the two endings do not mix.
    EXPECT_EQ(events, (std::vector<std::string>{"notifications", "pin", "notifications", "pin"}));
    EXPECT_FALSE(secure->values().contains("session_user"));
    EXPECT_TRUE(Session::user().value().empty());
    // Even a 401 shows that the server was reached.
    EXPECT_NE(DevicePolicy::lastOnlineMs, 0);

    // Signed out now: the next request sends nothing.
    backend.clearRequests();
    EXPECT_EQ(failureOf("GET", "/a").message(), "Not signed in");
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(ApiTest, UnauthorisedWithoutCallbackStillEndsTheSession) {
    signIn();
    backend.answer("GET", "/a", Answer::text(401, ""));
    const ApiException e = failureOf("GET", "/a");
    EXPECT_EQ(e.status(), 401);
    // An empty answer leaves no body on the exception, yet the session ends just as it does with a
    // JSON one.
    EXPECT_FALSE(e.body().has_value());
    EXPECT_FALSE(awaitTask(ApiService::getToken()).has_value());
}

TEST_F(ApiTest, QueryValuesReplaceCarriedOnesAndRoundTrip) {
    signIn();
    backend.answerJson("GET", "/products", 200, Json::object());
    // Holds the characters that have a meaning in an address. "%41" has to arrive as those three
    // characters and not as "A", so the value must be encoded exactly once.
    const QString tricky = QStringLiteral("a+b & c=d %41 ü€ /?#");

    awaitTask(ApiService::request("GET", "/products?page=1&search=old&keep=a+b", std::nullopt,
                                  QueryValues{{"search", tricky}, {"page", "2"}, {"k=&+", "v"}}));

    ASSERT_EQ(backend.requestCount(), 1u);
    const RecordedRequest r = backend.requests().front();
    // The value given replaces the one in the path; appending it would make this count 2.
    EXPECT_EQ(r.query.count("search"), 1u);
    EXPECT_EQ(r.query.count("page"), 1u);
    EXPECT_EQ(r.queryValue("search"), tricky.toStdString());
    EXPECT_EQ(r.queryValue("page"), "2");
    // Names are encoded as values are, or this one would fall apart at its "=" and "&".
    EXPECT_EQ(r.queryValue("k=&+"), "v");
    // A "+" the path carried stands for a blank and keeps meaning one.
    EXPECT_EQ(r.queryValue("keep"), "a b");
    // The path brought page, search and keep. Two of them are replaced and one name is new, which
    // makes four.
    EXPECT_EQ(r.query.size(), 4u);
}

TEST_F(ApiTest, EmptyQueryLeavesThePathAsItStands) {
    signIn();
    backend.answerJson("GET", "/products", 200, Json::object());
    awaitTask(ApiService::request("GET", "/products?x=1", std::nullopt, QueryValues{}));
    ASSERT_EQ(backend.requestCount(), 1u);
    // Compared with the raw text, so even a harmless re-encoding of the path would show.
    EXPECT_EQ(backend.requests().front().rawQuery, "x=1");
}

TEST_F(ApiTest, DroppedConnectionPassesAsTransportFailure) {
    signIn();
    backend.answer("GET", "/slow", Answer::dropped());

    // The flag makes the test fail when nothing is raised at all, as then no handler runs.
    bool transport = false;
    try {
        awaitTask(ApiService::request("GET", "/slow"));
    } catch (const TransportFailure& e) {
        transport = true;
        // The exception carries Qt's own error code, so a caller can tell the causes apart.
        EXPECT_NE(e.error(), QNetworkReply::NoError);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure: " << e.what();
    }
    EXPECT_TRUE(transport);
    // No answer means no contact, and a lost connection says nothing about the token, which stays.
    EXPECT_EQ(DevicePolicy::lastOnlineMs, 0);
    EXPECT_EQ(awaitTask(ApiService::getToken()), kToken);
}

TEST_F(ApiTest, OnlyHttpsOrLoopbackAddressesAreUsed) {
    EXPECT_TRUE(QUrl(ApiService::baseUrl()).isValid());
    struct Case {
        QString url;
        bool allowed;
    };
    // Scheme and host are both judged: plain http passes only for loopback, by name or by either
    // kind of address, and a private network address does not count. ftp is refused even on
    // loopback.
    const std::vector<Case> cases{
        {"https://api.example.test/api", true}, {"http://127.0.0.1:8080/api", true},
        {"http://localhost:9/api", true},       {"http://[::1]:9/api", true},
        {"http://api.example.test/api", false}, {"http://10.0.0.5/api", false},
        {"ftp://127.0.0.1/api", false},         {"not a url", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Read anew for each case, because an accepted address becomes the one that the next
        // refusal has to leave in place.
        const QString before = ApiService::baseUrl();
        EXPECT_EQ(ApiService::setBaseUrl(c.url), c.allowed);
        EXPECT_EQ(ApiService::baseUrl(), c.allowed ? c.url : before);
    }
}

TEST_F(ApiTest, NoSecretIsLogged) {
    // Static because the message handler is a plain function pointer: its lambda cannot capture,
    // but it can reach a static local.
    static QStringList logged;
    // A static list outlives the test, so a repeated run would otherwise start with old messages.
    logged.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { logged << m; });

    // With the secure store refusing to read, the token has to come from the preferences, a path
    // on which a message about the trouble might carry it along.
    secure->setRefuseReads(true);
    Prefs::setString("token", kToken);  // an earlier version's copy
    EXPECT_EQ(awaitTask(SecureStore::read("token")), kToken);
    secure->setRefuseReads(false);
    signIn();
    backend.answer("GET", "/a", Answer::json(401, {{"message", "no"}}));
    failureOf("GET", "/a");

    // Put back before the test ends, or messages of later tests would still go into this list.
    qInstallMessageHandler(previous);
    for (const QString& m : logged) EXPECT_FALSE(m.contains(kToken)) << m.toStdString();
}

}  // namespace
}  // namespace norix
