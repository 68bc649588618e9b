// The test back-end seen from a Qt client, the way the application reaches it.
#include "tests/backend/test_backend.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "tests/backend/demo_shop.h"
#include "tests/support/screenshot.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

// Drives an HTTP test back-end through Qt's network classes, then the demo shop mounted on it, and
// last the widget and screenshot helpers. A test sets routes on the back-end, sends through Client
// and compares both the answer and the back-end's request log. Client::send starts a request and
// runs the event loop until finish() has copied the result into a Reply, so tests read it after
// the network object is gone. Routes must be set before the request that needs them.
struct Reply {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays invalid when no HTTP answer came at all. The failure tests rely on that, since
    // statusCode() alone would then give 0.
    QVariant status;
    QByteArray body;
    QByteArray contentType;
    QList<QNetworkReply::RawHeaderPair> headers;

    int statusCode() const { return status.toInt(); }
    // A body that is not JSON gives a discarded value instead of an exception.
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
    // Names are compared without case, as HTTP requires. The first match wins, and a missing
    // header gives an empty value.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
};

// Takes over the reply: everything a test may need is copied out before the object is given up for
// deletion. Failed requests come through here as well and are told apart by error and status.
QCoro::Task<Reply> finish(QNetworkReply* reply) {
    co_await reply;
    Reply r;
    r.error = reply->error();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    r.body = reply->readAll();
    r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    r.headers = reply->rawHeaderPairs();
    // The deletion waits for the event loop, because the reply may still be in the middle of its
    // own signal here.
    reply->deleteLater();
    co_return r;
}

class Client {
  public:
    // Only the address is copied, so a client may outlive its back-end. The stopping tests depend
    // on this.
    explicit Client(const TestBackend& backend) : base_(backend.baseUrl()) {}

    // Returns before anything has been answered. The caller has to run the event loop and pass the
    // reply to finish(), which also disposes of it.
    QNetworkReply* start(const QByteArray& method, const QString& path, const QByteArray& body = {},
                         const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        QNetworkRequest req(QUrl(base_ + path));
        for (const auto& [k, v] : headers) req.setRawHeader(k, v);
        return nam.sendCustomRequest(req, method, body);
    }

    // Blocks the test but not the event loop, which both the sending and the answer need.
    Reply send(const QByteArray& method, const QString& path, const QByteArray& body = {},
               const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        return QCoro::waitFor(finish(start(method, path, body, headers)));
    }

    // The headers are taken by value because the content type is added to them.
    Reply postJson(const QString& path, const Json& body,
                   QList<QPair<QByteArray, QByteArray>> headers = {}) {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return send("POST", path, QByteArray::fromStdString(body.dump()), headers);
    }

    // Open to tests that need a request start() cannot make, such as a multipart upload or an
    // address outside the base path.
    QNetworkAccessManager nam;

  private:
    QString base_;
};

// --- answers -------------------------------------------------------------

struct AnswerCase {
    const char* name;
    Answer answer;
    // The full header value expected at the client, charset included where the answer sets one.
    QByteArray contentType;
};

// GoogleTest finds this by name and prints the case name in failures instead of the bytes of the
// struct.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class TestBackendAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TestBackendAnswer, ComesBackAsSet) {
    TestBackend backend;
    // The parameter is const and shared, so the extra header goes onto a copy.
    Answer a = GetParam().answer;
    a.headers.push_back({"X-Trace", "abc"});
    backend.answer("GET", "/thing", a);

    Client client(backend);
    const Reply r = client.send("GET", "/thing");

    EXPECT_EQ(r.statusCode(), a.status);
    EXPECT_EQ(r.body.toStdString(), a.body);
    EXPECT_EQ(r.contentType, GetParam().contentType);
    EXPECT_EQ(r.header("X-Trace"), "abc");
}

// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestBackendAnswer,
    ::testing::Values(
        AnswerCase{"ok_json", Answer::json(200, Json{{"amount", 1500.0}, {"a", {1, 2}}}),
                   "application/json"},
        AnswerCase{"validation",
                   Answer::json(422, Json{{"message", "Bad"}, {"errors", {{"qty", {"Too many"}}}}}),
                   "application/json"},
        AnswerCase{"html_error", Answer::text(500, "<html>oops</html>", "text/html"), "text/html"},
        AnswerCase{"empty", Answer::text(200, "", "application/json"), "application/json"},
        AnswerCase{"charset",
                   Answer::text(201, "{\"x\":\"\xc3\xa9\"}", "application/json; charset=utf-8"),
                   "application/json; charset=utf-8"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A client that accepts compressed answers gets a text answer in gzip (the
// library's own Brotli at its slowest setting cost ~0.4 s a page of
// products); one that does not, or one whose test encoded the body itself
// under its own "Content-Encoding", gets the body as it was set.
TEST(TestBackend, BodiesAreCompressedOnlyForClientsThatAcceptIt) {
    TestBackend backend;
    Json rows = Json::array();
    for (int i = 0; i < 300; ++i)
        rows.push_back({{"id", i}, {"name", "Sukari ya miwa " + std::to_string(i)}});
    const Answer plain = Answer::json(200, Json{{"data", rows}});
    backend.answer("GET", "/plain", plain);
    const QByteArray raw = QByteArray::fromStdString(plain.body);
    // qCompress puts a four-byte length in front of the zlib stream. Without those bytes the rest
    // is what HTTP calls "deflate".
    Answer encoded = Answer::text(200, qCompress(raw).mid(4).toStdString(), "application/json");
    encoded.headers.push_back({"Content-Encoding", "deflate"});
    backend.answer("GET", "/encoded", encoded);

    Client client(backend);
    // Asked for by hand, Qt leaves the answer as it came.
    struct Case {
        const char* path;
        const char* accepts;
        const char* encoding;
    };
    // The same plain route is asked twice with different accepted encodings. The last case accepts
    // gzip too, but its body must not be encoded a second time.
    for (const Case& c :
         {Case{"/plain", "identity", ""}, Case{"/plain", "gzip, deflate, br", "gzip"},
          Case{"/encoded", "gzip, deflate, br", "deflate"}}) {
        SCOPED_TRACE(std::string(c.path) + " " + c.accepts);
        const Reply r =
            client.send("GET", c.path, {}, {{"Accept-Encoding", QByteArray(c.accepts)}});
        EXPECT_EQ(r.statusCode(), 200);
        // A missing header reads as empty here, which is how the uncompressed case passes.
        EXPECT_EQ(r.header("Content-Encoding"), c.encoding);
        // Compressed bytes can vary with library and level, so only the two bytes that open a gzip
        // stream are compared.
        if (std::string(c.encoding) == "gzip")
            EXPECT_TRUE(r.body.startsWith("\x1f\x8b"));
        else
            EXPECT_EQ(r.body.toStdString(),
                      std::string(c.path) == "/plain" ? plain.body : encoded.body);
    }
    // Qt's own request decodes it.
    EXPECT_EQ(client.send("GET", "/plain").body.toStdString(), plain.body);
}

TEST(TestBackend, UnsetRouteAnswersNotFound) {
    TestBackend backend;
    backend.answerJson("GET", "/known", 200, Json::object());
    Client client(backend);

    const Reply r = client.send("POST", "/known");  // same path, other method
    EXPECT_EQ(r.statusCode(), 404);
    EXPECT_EQ(r.json(), (Json{{"message", "Not found"}}));
    // A path without any route gets the same status as a known path with the wrong method.
    EXPECT_EQ(client.send("GET", "/unknown").statusCode(), 404);
}

// An exact route goes before a pattern, and the longer pattern goes before the shorter one.
// "/products/7/units" fits both patterns and is answered by the longer.
TEST(TestBackend, PatternRoutesMatchBelowTheirPrefix) {
    TestBackend backend;
    backend.answerJson("GET", "/products/*", 200, Json{{"from", "pattern"}});
    backend.answerJson("GET", "/products/7/*", 200, Json{{"from", "longer"}});
    backend.answerJson("GET", "/products/7", 200, Json{{"from", "exact"}});
    Client client(backend);

    EXPECT_EQ(client.send("GET", "/products/3").json()["from"], "pattern");
    EXPECT_EQ(client.send("GET", "/products/7/units").json()["from"], "longer");
    EXPECT_EQ(client.send("GET", "/products/7").json()["from"], "exact");
    // The pattern needs something after the slash, so the bare prefix is not covered.
    EXPECT_EQ(client.send("GET", "/products").statusCode(), 404);
    // The log filter goes by path and not by the route that answered: all three requests below the
    // prefix count, also the two served by other routes.
    EXPECT_EQ(backend.requestsTo("GET", "/products/*").size(), 3u);
}

TEST(TestBackend, HandlerFailureBecomesServerError) {
    TestBackend backend;
    // The exception must not leave the server; its text becomes the message of the 500 answer.
    backend.handle("GET", "/boom", [](const RecordedRequest&) -> Answer {
        throw std::runtime_error("handler broke");
    });
    Client client(backend);

    const Reply r = client.send("GET", "/boom");
    EXPECT_EQ(r.statusCode(), 500);
    EXPECT_EQ(r.json()["message"], "handler broke");
}

TEST(TestBackend, SequenceAnswersInOrderThenRepeatsTheLast) {
    TestBackend backend;
    backend.answerSequence("POST", "/pos/invoices",
                           {Answer::json(500, Json{{"n", 1}}), Answer::json(422, Json{{"n", 2}}),
                            Answer::json(201, Json{{"n", 3}})});
    Client client(backend);

    std::vector<int> statuses;
    std::vector<int> numbers;
    // Four requests meet three answers, so the last one shows that 201 is repeated.
    for (int i = 0; i < 4; ++i) {
        const Reply r = client.send("POST", "/pos/invoices", "{}");
        statuses.push_back(r.statusCode());
        numbers.push_back(r.json()["n"].get<int>());
    }
    EXPECT_EQ(statuses, (std::vector<int>{500, 422, 201, 201}));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 3}));

    // Setting the route again starts its new sequence from the top.
    backend.answerSequence("POST", "/pos/invoices",
                           {Answer::json(200, Json{{"n", 9}}), Answer::json(200, Json{{"n", 10}})});
    // The old sequence had reached its end, yet the answer is 9, so the position belongs to the
    // sequence and not to the route.
    EXPECT_EQ(client.send("POST", "/pos/invoices").json()["n"], 9);
}

TEST(TestBackend, DelayedAnswerArrives) {
    TestBackend backend;
    Answer a = Answer::json(200, Json{{"late", true}});
    a.delayMs = 300;
    backend.answer("GET", "/health", a);
    Client client(backend);

    const Reply r = client.send("GET", "/health");
    // A slow answer is still a normal one: the delay alone must not show up as a transport
    // failure.
    EXPECT_EQ(r.error, QNetworkReply::NoError);
    EXPECT_EQ(r.json()["late"], true);
}

// --- the request log -----------------------------------------------------

TEST(TestBackend, LogRecordsWhatTheClientSent) {
    TestBackend backend;
    backend.answerJson("POST", "/auth/login", 200, Json{{"token", "t"}});
    Client client(backend);

    const Json body = {{"login", "a@b.c"}, {"email", "a@b.c"}, {"password", "pw"}};
    // The query mixes both ways to write a blank, a repeated name and a name without a value.
    client.postJson("/auth/login?x=1&q=a%20b+c&tag=one&tag=two&flag", body,
                    {{"X-Locale", "sw"}, {"Authorization", "Bearer abc"}});

    const auto all = backend.requests();
    ASSERT_EQ(all.size(), 1u);
    const RecordedRequest& r = all.front();
    EXPECT_EQ(r.method, "POST");
    // The path is logged without "/api" and without the query; the target keeps both just as they
    // were sent.
    EXPECT_EQ(r.path, "/auth/login");
    EXPECT_EQ(r.target, "/api/auth/login?x=1&q=a%20b+c&tag=one&tag=two&flag");
    EXPECT_EQ(r.rawQuery, "x=1&q=a%20b+c&tag=one&tag=two&flag");
    EXPECT_EQ(r.queryValue("x"), "1");
    // "%20" and "+" both decode to a blank, so "a%20b+c" is read as "a b c".
    EXPECT_EQ(r.queryValue("q"), "a b c");
    // Both values of the repeated name are kept; the second does not replace the first.
    EXPECT_EQ(r.query.count("tag"), 2u);
    EXPECT_TRUE(r.hasQuery("flag"));
    EXPECT_FALSE(r.hasQuery("missing"));
    EXPECT_EQ(r.header("x-locale"), "sw");  // names compare without case
    EXPECT_EQ(r.header("Authorization"), "Bearer abc");
    EXPECT_FALSE(r.hasHeader("X-Device-Id"));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.json(), body);
    EXPECT_EQ(r.json().begin().key(), "login");  // key order as sent
}

TEST(TestBackend, LogKeepsEveryRequestAndFiltersByRoute) {
    TestBackend backend;
    // No route is set in this test, so the log must also hold requests that are answered 404.
    Client client(backend);
    client.send("GET", "/a");
    client.send("PUT", "/a", "{\"v\":1}");
    client.send("GET", "/b");
    // Outside "/api": answered 404 and logged under its whole path.
    QNetworkRequest outside(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(backend.port())));
    // Client::start puts the base address in front of its path, so this request goes through the
    // manager directly.
    QCoro::waitFor(finish(client.nam.get(outside)));

    EXPECT_EQ(backend.requestCount(), 4u);
    // The method is compared without case.
    EXPECT_EQ(backend.requestsTo("get", "/a").size(), 1u);
    ASSERT_EQ(backend.requestsTo("PUT", "/a").size(), 1u);
    EXPECT_EQ(backend.requestsTo("PUT", "/a").front().body, "{\"v\":1}");
    const auto health = backend.requestsTo("GET", "/health");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health.front().target, "/health");

    // Clearing empties the log but does not stop it: the next request is the only one in it.
    backend.clearRequests();
    EXPECT_EQ(backend.requestCount(), 0u);
    client.send("GET", "/a");
    EXPECT_EQ(backend.requests().size(), 1u);
}

TEST(TestBackend, MultipartPartsAreRecorded) {
    TestBackend backend;
    Client client(backend);

    // The upload reads from this object while it is being sent, so it must live as long as the
    // reply.
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart field;
    field.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"doc_type\"");
    field.setBody("invoice");
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   "form-data; name=\"files[]\"; filename=\"page1.jpg\"");
    file.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
    file.setBody(QByteArray("\xff\xd8\x00binary", 9));
    multi->append(field);
    multi->append(file);
    QNetworkReply* reply =
        client.nam.post(QNetworkRequest(QUrl(backend.baseUrl() + "/scans")), multi);
    // The reply becomes the owner, and finish() then frees both together.
    multi->setParent(reply);
    QCoro::waitFor(finish(reply));

    const auto scans = backend.requestsTo("POST", "/scans");
    ASSERT_EQ(scans.size(), 1u);
    const auto& parts = scans.front().parts;
    ASSERT_EQ(parts.size(), 2u);
    // Parts are looked up by name, so their order does not matter. A missing name gives an empty
    // part, which makes the expectations below fail without a crash.
    auto find = [&](const std::string& name) {
        for (const auto& p : parts)
            if (p.name == name) return p;
        return UploadedPart{};
    };
    EXPECT_EQ(find("doc_type").content, "invoice");
    EXPECT_EQ(find("files[]").filename, "page1.jpg");
    EXPECT_EQ(find("files[]").contentType, "image/jpeg");
    EXPECT_EQ(find("files[]").content, std::string("\xff\xd8\x00binary", 9));
}

TEST(TestBackend, WaitForRequestsKeepsTheEventLoopRunning) {
    TestBackend backend;
    Answer slow = Answer::json(200, Json::object());
    slow.delayMs = 200;
    backend.answer("POST", "/devices/register", slow);
    Client client(backend);

    // Nobody awaits the reply: only the event loop inside the wait sends it.
    QNetworkReply* reply = client.start("POST", "/devices/register", "{}");
    // The client and the server share this thread's event loop, so a wait that blocked the thread
    // would never see the request arrive.
    EXPECT_TRUE(backend.waitForRequestsTo("POST", "/devices/register", 1));
    // Only one request was made, so waiting for two runs out after 50 ms and reports false.
    EXPECT_FALSE(backend.waitForRequests(2, 50));
    // The answer is still awaited so that the reply is finished and freed before the client goes.
    QCoro::waitFor(finish(reply));
}

// --- failures and stopping ----------------------------------------------

TEST(TestBackend, DroppedConnectionIsATransportFailure) {
    TestBackend backend;
    backend.answer("POST", "/pos/invoices", Answer::dropped());
    backend.answerJson("GET", "/after", 200, Json{{"ok", true}});
    Client client(backend);

    const Reply r = client.send("POST", "/pos/invoices", "{}");
    EXPECT_NE(r.error, QNetworkReply::NoError);
    // An error alone is not enough, as Qt also reports one for a status such as 404 or 500. The
    // invalid status shows that no answer came.
    EXPECT_FALSE(r.status.isValid()) << "no answer at all, not status " << r.statusCode();
    // At least one, because Qt may send a request again when the connection closes before an
    // answer.
    EXPECT_GE(backend.requestsTo("POST", "/pos/invoices").size(), 1u);

    // The server itself carries on.
    EXPECT_EQ(client.send("GET", "/after").json()["ok"], true);
}

TEST(TestBackend, DroppedAfterDelayIsATransportFailure) {
    TestBackend backend;
    // The connection is held for 100 ms and then dropped, so the client has been waiting for an
    // answer by the time it fails.
    backend.answer("GET", "/health", Answer::dropped(100));
    Client client(backend);

    const Reply r = client.send("GET", "/health");
    EXPECT_NE(r.error, QNetworkReply::NoError);
    EXPECT_FALSE(r.status.isValid());
}

TEST(TestBackend, StopsAtOnceWithAnIdleKeepAliveConnection) {
    // Held by pointer so that the server can be destroyed in the middle of the test while the
    // client lives on.
    auto backend = std::make_unique<TestBackend>();
    backend->answerJson("GET", "/health", 200, Json::object());
    Client client(*backend);
    const Reply first = client.send("GET", "/health");
    ASSERT_EQ(first.statusCode(), 200);
    // If the server had closed the connection, the stop below would have no idle connection to
    // deal with.
    ASSERT_NE(first.header("Connection").toLower(), "close");  // the connection stays open

    backend.reset();  // a hang here is caught by the test's time limit

    // The client still holds the old address, but nothing listens there any more.
    const Reply after = client.send("GET", "/health");
    EXPECT_NE(after.error, QNetworkReply::NoError);
}

TEST(TestBackend, StopsAtOnceWithADelayedAnswerPending) {
    auto backend = std::make_unique<TestBackend>();
    Answer neverDone = Answer::json(200, Json::object());
    // Ten minutes, far longer than the test may take, so stopping has to break off the wait.
    neverDone.delayMs = 600000;
    backend->answer("GET", "/slow", neverDone);
    Client client(*backend);

    QNetworkReply* reply = client.start("GET", "/slow");
    // The request must have arrived before the stop; otherwise the test would only show a
    // connection that was never made.
    ASSERT_TRUE(backend->waitForRequests(1));
    backend.reset();

    // The client is told of the broken connection instead of being left waiting.
    const Reply r = QCoro::waitFor(finish(reply));
    EXPECT_FALSE(r.status.isValid());
    EXPECT_NE(r.error, QNetworkReply::NoError);
}

TEST(TestBackend, ListensOnAChosenPort) {
    // The first server gets a free port from the system and gives it up at the end of the block,
    // so the number can be asked for by name below.
    int port = 0;
    {
        TestBackend any;
        port = any.port();
    }
    TestBackend fixed(TestBackend::Options{"127.0.0.1", port});
    EXPECT_EQ(fixed.port(), port);
    EXPECT_EQ(fixed.baseUrl(), QStringLiteral("http://127.0.0.1:%1/api").arg(port));
    // The port is still held by the server above, and a failure to listen is reported from the
    // constructor.
    EXPECT_THROW(TestBackend(TestBackend::Options{"127.0.0.1", port}), std::runtime_error);
}

// --- the demo shop ------------------------------------------------------

class DemoShopTest : public ::testing::Test {
  protected:
    // Puts the shop's routes on the back-end before each test; both are new each time, so sales
    // and tokens do not carry over.
    void SetUp() override { shop.mount(backend); }

    // The identity goes out under both "login" and "email". A tenant is added only when given, so
    // leaving it out tests the answer to a user who has not chosen yet.
    Reply login(const std::string& identity, const std::string& password,
                const Json& tenant = Json()) {
        Json body = {{"login", identity},
                     {"email", identity},
                     {"password", password},
                     {"device_name", "NORIX POS test"}};
        if (!tenant.is_null()) body["tenant_id"] = tenant;
        return client.postJson("/auth/login", body);
    }

    // Members are destroyed in reverse order: the client first, then the back-end, and the shop
    // last, so the shop is still there while the server stops.
    DemoShop shop{"pw-for-tests"};
    TestBackend backend;
    Client client{backend};
};

TEST_F(DemoShopTest, SignsInTheOwnerAndKnowsTheToken) {
    // The capitals differ on purpose: an identity is matched without case.
    const Reply r = login("Owner@Demo.norix.co.tz", "pw-for-tests");
    ASSERT_EQ(r.statusCode(), 200);
    const Json answer = r.json();
    ASSERT_TRUE(answer["token"].is_string());
    const Json& user = answer["user"];
    EXPECT_EQ(user["role"], "owner");
    EXPECT_EQ(user["mode"], "management");
    EXPECT_TRUE(user["tenant_id"].is_number());
    const std::string brand = user["business"]["brand_color"].get<std::string>();
    // Seven characters are a "#" and six hex digits; the search starts at index 1 to step over the
    // "#".
    ASSERT_EQ(brand.size(), 7u);
    EXPECT_EQ(brand[0], '#');
    EXPECT_EQ(brand.find_first_not_of("0123456789abcdefABCDEF", 1), std::string::npos);
    for (const char* key : {"id", "name", "permissions", "modes", "branch_id", "branch_name",
                            "locale", "theme", "timezone", "clock_24h"})
        EXPECT_TRUE(user.contains(key)) << key;

    const QByteArray bearer =
        "Bearer " + QByteArray::fromStdString(answer["token"].get<std::string>());
    const Reply me = client.send("GET", "/auth/user", {}, {{"Authorization", bearer}});
    ASSERT_EQ(me.statusCode(), 200);
    EXPECT_EQ(me.json()["id"], user["id"]);

    // A missing token and an unknown one are both refused with 401.
    EXPECT_EQ(client.send("GET", "/auth/user").statusCode(), 401);
    EXPECT_EQ(
        client.send("GET", "/auth/user", {}, {{"Authorization", "Bearer forged"}}).statusCode(),
        401);
}

TEST_F(DemoShopTest, OwnerAndCashierHoldDifferentPermissions) {
    const Json owner = login(DemoShop::kOwnerEmail, "pw-for-tests").json()["user"];
    const Json cashier = login(DemoShop::kCashierEmail, "pw-for-tests").json()["user"];
    // Permissions come as a plain array of names, so this looks for an equal element.
    auto holds = [](const Json& user, const char* key) {
        const Json& p = user["permissions"];
        return std::find(p.begin(), p.end(), Json(key)) != p.end();
    };
    EXPECT_TRUE(holds(owner, "users.manage"));
    EXPECT_TRUE(holds(cashier, "sales.checkout"));
    EXPECT_FALSE(holds(cashier, "users.manage"));
    EXPECT_EQ(cashier["mode"], "cashier");
}

TEST_F(DemoShopTest, WrongPasswordIsAValidationError) {
    // The first pair is a known user with the wrong password, the second an unknown user with the
    // right one. Both get the same kind of answer, with the error listed under "email".
    for (const auto& [identity, password] :
         {std::pair{std::string(DemoShop::kOwnerEmail), std::string("demo1234")},
          std::pair{std::string("nobody@demo.norix.co.tz"), std::string("pw-for-tests")}}) {
        const Reply r = login(identity, password);
        EXPECT_EQ(r.statusCode(), 422) << identity;
        const Json answer = r.json();
        EXPECT_FALSE(answer.contains("token"));
        ASSERT_TRUE(answer["errors"]["email"].is_array()) << identity;
        EXPECT_EQ(answer["errors"]["email"][0], answer["message"]);
    }
}

TEST_F(DemoShopTest, UserOfTwoBusinessesChoosesOne) {
    const Json first = login(DemoShop::kMultiEmail, "pw-for-tests").json();
    EXPECT_EQ(first["needs_business"], true);
    // No token is handed out until a business is chosen, so the client has to sign in a second
    // time with the tenant.
    EXPECT_FALSE(first.contains("token"));
    ASSERT_EQ(first["businesses"].size(), 2u);

    // The second business is taken, so a server that ignored the choice and used the first would
    // fail here.
    const Json chosen = first["businesses"][1]["tenant_id"];
    const Json second = login(DemoShop::kMultiEmail, "pw-for-tests", chosen).json();
    ASSERT_TRUE(second["token"].is_string());
    EXPECT_EQ(second["user"]["tenant_id"], chosen);
}

TEST_F(DemoShopTest, EveryRouteKnowsTheSameShopsWithTheUsersBranchFirst) {
    // The user of two businesses needs a tenant to get a token at all. For the owner the null
    // value means that none is sent.
    const std::pair<const char*, Json> users[] = {{DemoShop::kOwnerEmail, Json()},
                                                  {DemoShop::kMultiEmail, Json(2)}};
    for (const auto& [email, tenant] : users) {
        const Json signedIn = login(email, "pw-for-tests", tenant).json();
        ASSERT_TRUE(signedIn["token"].is_string()) << email;
        const Json& user = signedIn["user"];
        const QList<QPair<QByteArray, QByteArray>> auth = {
            {"Authorization",
             "Bearer " + QByteArray::fromStdString(signedIn["token"].get<std::string>())}};
        const Json stores = client.send("GET", "/stores", {}, auth).json()["data"];
        const Json options = client.send("GET", "/purchases/options", {}, auth).json();
        const Json sheet = client.send("GET", "/inventory/bulk-stock", {}, auth).json();
        ASSERT_FALSE(stores.empty()) << email;
        // The whole lists are compared, so ids, names and order must agree between the routes.
        EXPECT_EQ(options["shops"], stores) << email;
        EXPECT_EQ(sheet["shops"], stores) << email;
        // The first shop has to be the user's own branch, which is also what the other two routes
        // offer as their default.
        EXPECT_EQ(stores[0]["id"], user["branch_id"]) << email;
        EXPECT_EQ(stores[0]["name"], user["branch_name"]) << email;
        EXPECT_EQ(options["default_shop_id"], user["branch_id"]) << email;
        EXPECT_EQ(sheet["shop"], stores[0]) << email;
    }
}

TEST_F(DemoShopTest, HealthAnswers) {
    const Reply r = client.send("GET", "/health");
    EXPECT_EQ(r.statusCode(), 200);
    EXPECT_EQ(r.json()["status"], "ok");
}

TEST_F(DemoShopTest, RepeatedClientReferenceBooksOnce) {
    // Two pieces at 3500 make 7000, and the payment covers exactly that, which is why the sale is
    // expected to be "paid". The shop is called directly here, without HTTP.
    const Json sale = {{"invoice_type", "cash"},
                       {"items", {{{"product_id", 1}, {"qty", 2}, {"unit_price", 3500}}}},
                       {"payments", {{{"method", "cash"}, {"amount", 7000}}}},
                       {"client_ref", "ref-1"}};
    const auto first = shop.bookSale(sale);
    const auto again = shop.bookSale(sale);
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.sale["id"], first.sale["id"]);
    EXPECT_DOUBLE_EQ(first.sale["total"].get<double>(), 7000.0);
    EXPECT_EQ(first.sale["status"], "paid");

    // The content is the same and only the reference differs, so the reference alone decides what
    // counts as a repeat. Three calls leave two sales.
    Json other = sale;
    other["client_ref"] = "ref-2";
    EXPECT_TRUE(shop.bookSale(other).created);
    EXPECT_EQ(shop.saleCount(), 2u);
}

// A request a test left running may reach the back-end after the shop it
// mounted is gone: the shop's routes are off by then and nothing of it is read.
TEST(DemoShopLife, RoutesOfAShopThatIsGoneAreNotServed) {
    TestBackend backend;
    Client client{backend};
    auto shop = std::make_unique<DemoShop>("pw-gone");
    shop->mount(backend);
    const Json login = {{"login", DemoShop::kOwnerEmail}, {"password", "pw-gone"}};
    // Shows that the route works while the shop lives, so that the 404 below is due to its end.
    ASSERT_EQ(client.postJson("/auth/login", login).statusCode(), 200);
    // This handler is registered by the test under its own path, so the shop's end must also
    // switch off handlers it has handed out.
    backend.handle("POST", "/test/expenses", shop->handler("POST", "/expenses"));
    shop.reset();

    for (const QString& path : {QStringLiteral("/auth/login"), QStringLiteral("/test/expenses")})
        EXPECT_EQ(client.postJson(path, login).statusCode(), 404) << path.toStdString();
}

TEST(DemoPassword, OptionThenEnvironmentThenDefault) {
    // The variable belongs to the whole process, so its value is kept and put back at the end.
    const QByteArray saved = qgetenv("NORIX_DEMO_PASSWORD");
    qunsetenv("NORIX_DEMO_PASSWORD");
    const std::string fallback = demoPassword();
    EXPECT_FALSE(fallback.empty());
    qputenv("NORIX_DEMO_PASSWORD", "from-env");
    EXPECT_EQ(demoPassword(), "from-env");
    // The option wins although the variable is still set.
    EXPECT_EQ(demoPassword(std::string("from-option")), "from-option");
    // A null value means the variable was not set, which is not the same as set but empty; each is
    // restored as it was.
    if (saved.isNull())
        qunsetenv("NORIX_DEMO_PASSWORD");
    else
        qputenv("NORIX_DEMO_PASSWORD", saved);
}

// --- widget lookup and screenshots --------------------------------------

TEST(WidgetLookup, FindsByKeyAndTypePreferringVisible) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Both buttons carry the same key, and the hidden one was created first, so taking the first
    // match would return the wrong one.
    auto* hidden = new QPushButton(QStringLiteral("old"), &window);
    hidden->setObjectName(QStringLiteral("login-submit"));
    hidden->hide();
    auto* shown = new QPushButton(QStringLiteral("new"), &window);
    shown->setObjectName(QStringLiteral("login-submit"));
    auto* field = new QLineEdit(&window);
    field->setObjectName(QStringLiteral("login-email"));
    layout->addWidget(hidden);
    layout->addWidget(shown);
    layout->addWidget(field);
    // A child is visible only once its window is shown, so without this neither button would count
    // as visible.
    window.show();

    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("login-submit"), &window), shown);
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("login-submit")), shown);  // top-level search
    EXPECT_EQ(findByKey<QLineEdit>(QStringLiteral("login-email")), field);
    // The key exists but belongs to a line edit, so the type has to match as well.
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("login-email")), nullptr);
    // The list holds hidden widgets too; visibility matters only where a single one is picked.
    EXPECT_EQ(findAllByKey<QPushButton>(QStringLiteral("login-submit")).size(), 2);

    try {
        requireByKey<QLabel>(QStringLiteral("login-error"), &window);
        ADD_FAILURE() << "a missing key must end the test";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        // The message must name the missing key, the type looked for and the keys that do exist,
        // so that a mistyped key can be seen from the failure alone.
        EXPECT_NE(message.find("login-error"), std::string::npos) << message;
        EXPECT_NE(message.find("QLabel"), std::string::npos) << message;
        EXPECT_NE(message.find("login-email"), std::string::npos) << message;  // keys present
    }
}

TEST(Screenshot, WritesAPngIntoTheChosenFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("NORIX_SCREENSHOT_DIR");
    qputenv("NORIX_SCREENSHOT_DIR", dir.path().toUtf8());

    QLabel label(QStringLiteral("Karibu"));
    label.resize(120, 40);
    // The name holds a step up, a folder and a blank. The picture must still land directly in the
    // chosen folder.
    const QString path = saveScreenshot(&label, QStringLiteral("../login/screen 1"));

    // The variable is restored before the first assertion on the path, because a failed ASSERT
    // leaves the test at once and would skip it.
    if (saved.isNull())
        qunsetenv("NORIX_SCREENSHOT_DIR");
    else
        qputenv("NORIX_SCREENSHOT_DIR", saved);

    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_TRUE(path.endsWith(QLatin1String(".png")));
    // The file is read back as a picture, so an empty or broken one fails here although its name
    // is right.
    EXPECT_EQ(QImage(path).size(), QSize(120, 40));
}

}  // namespace
}  // namespace norix
