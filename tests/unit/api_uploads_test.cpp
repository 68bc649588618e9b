// The multipart uploads and the list of scanned documents, against the real
// test back-end and the demo shop: what the server receives, and the failure
// rules of each upload.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/offline/device_policy.h"
#include "app/services/session.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::AppFixture;
using testing::awaitTask;

// Runs each upload call and the scan list against a test back-end, then compares what the server
// recorded and what the caller got back. The fixture writes small files into the support directory
// and flattens recorded multipart requests into comparable tuples. The rules shared by the three
// uploads run as parameterised tests over one table, while field layout, the scan list and the
// demo shop have tests of their own. Tests start signed out, so each one signs in before it
// expects a request to leave, and answers must be registered before the call that uses them.
class UploadsTest : public testing::ApiFixture {
  protected:
    // Hides the base signIn() so that the token is fixed here; the Authorization check in the scan
    // test relies on this exact value.
    void signIn() { ApiFixture::signIn(QStringLiteral("tok-up")); }
    // Returns the full path of the written file. The QFile is a local, so its destructor flushes
    // and closes it on return, and the upload then reads the complete content. A failed open is
    // recorded but does not stop the test.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = QDir(supportDir()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // name, filename (empty for a text field) and content of each part.
    using Part = std::tuple<std::string, std::string, std::string>;
    // Keeps the order in which the parts arrived, so comparing the vectors checks order as well as
    // content. The content type is left out and has to be checked separately.
    static std::vector<Part> partsOf(const RecordedRequest& r) {
        std::vector<Part> parts;
        for (const UploadedPart& p : r.parts) parts.emplace_back(p.name, p.filename, p.content);
        return parts;
    }
};

TEST_F(UploadsTest, ScanSendsItsFieldsThenEveryPageInOrder) {
    signIn();
    DevicePolicy::deviceId = "dev-00000000000000cd";
    // The explicit length is two raw bytes plus the eight characters of "jpeg-one", 10 in all.
    // Those two bytes are not valid UTF-8, so a text conversion on the way would change them and
    // fail the comparison.
    const QString first = writeFile("page 1.jpg", QByteArray("\xFF\xD8jpeg-one", 10));
    const QString second = writeFile("page2.png", "png-two");
    backend.answerJson("POST", "/scans", 201, Json{{"data", {{"id", 5}}}});

    const Json answer =
        awaitTask(ApiService::uploadScan({first, second}, true, "scan-ref-1", "invoice", Json(3)));

    EXPECT_EQ(answer, (Json{{"data", {{"id", 5}}}}));
    const auto sent = backend.requestsTo("POST", "/scans");
    ASSERT_EQ(sent.size(), 1u);
    // Form fields travel as text: the number 3 arrives as "3" and true as "1". Text fields come
    // before the files, and both pages share the name "files[]", so only their order tells them
    // apart.
    EXPECT_EQ(partsOf(sent[0]),
              (std::vector<Part>{{"doc_type", "", "invoice"},
                                 {"warehouse_id", "", "3"},
                                 {"allow_duplicate", "", "1"},
                                 {"client_ref", "", "scan-ref-1"},
                                 {"files[]", "page 1.jpg", std::string("\xFF\xD8jpeg-one", 10)},
                                 {"files[]", "page2.png", "png-two"}}));
    // Index 4 is the first page, after the four text fields at 0 to 3.
    EXPECT_EQ(sent[0].parts[4].contentType, "image/jpeg");
    // rfind with position 0 is a prefix test; the boundary after it is left unchecked.
    EXPECT_EQ(sent[0].header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-up");
    EXPECT_EQ(sent[0].header("X-Device-Id"), "dev-00000000000000cd");
    EXPECT_EQ(sent[0].header("X-Locale"), "en");
    // Uploads are not contact for the offline limit.
    EXPECT_EQ(DevicePolicy::lastOnlineMs, 0);

    // Without a warehouse and without leave for a duplicate, those fields stay out.
    awaitTask(ApiService::uploadScan({first}, false, "scan-ref-2", "receipt", std::nullopt));
    // The recorded list is fetched again because the earlier one is a copy holding only the first
    // request. Index 1 is the second upload.
    EXPECT_EQ(partsOf(backend.requestsTo("POST", "/scans")[1]),
              (std::vector<Part>{{"doc_type", "", "receipt"},
                                 {"client_ref", "", "scan-ref-2"},
                                 {"files[]", "page 1.jpg", std::string("\xFF\xD8jpeg-one", 10)}}));
}

TEST_F(UploadsTest, FormFileAndSingleFileParts) {
    signIn();
    const QString file = writeFile("sig.png", "signature");
    backend.answerJson("POST", "/field/sync/files", 201, Json{{"data", {{"id", 1}}}});
    backend.answerJson("POST", "/business/logo", 200, Json{{"logo_url", "/l.png"}});

    // This call takes no path; the recorded request shows that it posts to /field/sync/files. The
    // file goes last, under the part name "file".
    awaitTask(ApiService::uploadMultipart({{"entry_ref", "e-1"}, {"question", "q9"}}, file));
    EXPECT_EQ(
        partsOf(backend.requestsTo("POST", "/field/sync/files")[0]),
        (std::vector<Part>{
            {"entry_ref", "", "e-1"}, {"question", "", "q9"}, {"file", "sig.png", "signature"}}));

    // Here the caller picks both the path and the part name, and no text fields are added.
    EXPECT_EQ(awaitTask(ApiService::uploadFile("/business/logo", "logo", file)),
              (Json{{"logo_url", "/l.png"}}));
    EXPECT_EQ(partsOf(backend.requestsTo("POST", "/business/logo")[0]),
              (std::vector<Part>{{"logo", "sig.png", "signature"}}));
}

// One of the three uploads, run on a file of the test's own.
struct Upload {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only characters that GoogleTest allows there.
    const char* name;
    // Must be the path that run posts to, since the tests register their answers under it.
    std::string route;
    // True where a 401 must sign the user out, false where it is reported as an ordinary refusal.
    bool unauthorisedEndsSession;
    std::function<QCoro::Task<Json>(const QString& file)> run;
};

// The table is built on the first call, so it does not depend on the initialisation order of other
// statics. A new row is run through every UploadRulesTest case.
const std::vector<Upload>& uploads() {
    static const std::vector<Upload> all = {
        {"scan", "/scans", true,
         [](const QString& f) {
             return ApiService::uploadScan({f}, false, "ref", "invoice", std::nullopt);
         }},
        {"formFile", "/field/sync/files", true,
         [](const QString& f) {
             return ApiService::uploadMultipart({{"k", "v"}}, f);
         }},
        {"singleFile", "/suppliers/import/preview", false,
         [](const QString& f) {
             return ApiService::uploadFile("/suppliers/import/preview", "file", f);
         }},
    };
    return all;
}

class UploadRulesTest : public UploadsTest, public ::testing::WithParamInterface<Upload> {
  protected:
    // Runs the current upload and hands back its ApiException for inspection. Exceptions that are
    // not ApiException pass through and fail the test.
    ApiException failureOf(const QString& file) {
        try {
            awaitTask(GetParam().run(file));
        } catch (const ApiException& e) {
            return e;
        }
        ADD_FAILURE() << "no ApiException";
        // ADD_FAILURE does not leave the function, so a value is still needed; its empty message
        // and status 0 match none of the callers' expectations.
        return ApiException({}, 0);
    }
};

TEST_P(UploadRulesTest, WithoutTokenNothingIsSent) {
    const QString file = writeFile("a.csv", "a,b");
    const ApiException e = failureOf(file);
    EXPECT_EQ(e.message(), "Not signed in");
    EXPECT_EQ(e.status(), 401);
    // The file exists and is readable, so the zero count shows that the missing token alone
    // stopped the call before anything was sent.
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_P(UploadRulesTest, RefusalsCarryTheServersTextOrTheStatus) {
    signIn();
    const QString file = writeFile("a.csv", "a,b");
    struct Case {
        Answer answer;
        const char* message;
        int status;
    };
    // The text is chosen in steps: "message" if present, else the first entry under "errors", so
    // "Wrong type." and not "x", else "Upload failed" with the status. The last case shows that a
    // 200 is still a failure when its body is an array instead of an object.
    for (const Case& c :
         {Case{Answer::json(413, Json{{"message", "File too large."}}), "File too large.", 413},
          Case{Answer::json(422, Json{{"errors", {{"file", {"Wrong type.", "x"}}}}}), "Wrong type.",
               422},
          Case{Answer::text(500, "<html/>", "text/html"), "Upload failed (500)", 500},
          Case{Answer::json(200, Json::array()), "Upload failed (200)", 200}}) {
        backend.answer("POST", GetParam().route, c.answer);
        const ApiException e = failureOf(file);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.status(), c.status);
    }
    // None of the four refusals above may sign the user out.
    EXPECT_TRUE(ApiServiceToken::signedIn());
}

TEST_P(UploadRulesTest, UnauthorisedEndsTheSessionOnlyForQueuedUploads) {
    signIn();
    int ended = 0;
    ApiService::onSessionEnded = [&] { ++ended; };
    const QString file = writeFile("a.csv", "a,b");
    backend.answerJson("POST", GetParam().route, 401, Json{{"message", "Unauthenticated."}});

    const ApiException e = failureOf(file);

    EXPECT_EQ(e.status(), 401);
    if (GetParam().unauthorisedEndsSession) {
        EXPECT_EQ(e.message(), "Your session has ended. Please sign in again.");
        // Exactly one call, so a single 401 must not announce the end of the session twice.
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(ApiServiceToken::signedIn());
        // The stored token has to go too, not just the one in memory.
        EXPECT_FALSE(secure->values().contains("token"));
    } else {
        EXPECT_EQ(e.message(), "Unauthenticated.");
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(ApiServiceToken::signedIn());
        EXPECT_TRUE(secure->values().contains("token"));
    }
}

TEST_P(UploadRulesTest, NoAnswerInTimeIsNoConnection) {
    signIn();
    const QString file = writeFile("a.csv", "a,b");
    // The answer is held back for 3000 ms, fifteen times this limit, so the limit expires first.
    // Had the call waited, the 201 would have counted as success and nothing would be thrown.
    ApiService::limitOverride = std::chrono::milliseconds(200);
    Answer late = Answer::json(201, Json{{"ok", true}});
    late.delayMs = 3000;
    // A late answer and a dropped connection must look the same to the caller.
    for (const Answer& a : {late, Answer::dropped()}) {
        backend.answer("POST", GetParam().route, a);
        EXPECT_THROW(awaitTask(GetParam().run(file)), NetworkUnavailable);
    }
}

TEST_P(UploadRulesTest, UnreadableFileFailsBeforeSending) {
    signIn();
    const QString missing = QDir(supportDir()).filePath("gone.jpg");
    try {
        awaitTask(GetParam().run(missing));
        ADD_FAILURE() << "no failure";
    } catch (const NetworkUnavailable&) {
        ADD_FAILURE() << "a missing file is not a missing connection";
    } catch (const std::runtime_error& e) {
        // The error must name the file that could not be read.
        EXPECT_NE(std::string(e.what()).find("gone.jpg"), std::string::npos);
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Uploads, UploadRulesTest, ::testing::ValuesIn(uploads()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UploadsTest, ScanListRules) {
    // Not signed in yet, so the call must fail without reaching the server.
    EXPECT_THROW(awaitTask(ApiService::requestList("/scans")), ApiException);
    EXPECT_EQ(backend.requestCount(), 0u);

    signIn();
    backend.answerJson("GET", "/scans", 200, Json::array({{{"id", 1}}}));
    EXPECT_EQ(awaitTask(ApiService::requestList("/scans")), Json::array({{{"id", 1}}}));

    struct Case {
        Answer answer;
        int status;
    };
    // The list must be a bare array: an object with an empty "data" array is refused even with
    // status 200, giving "Request failed (200)".
    for (const Case& c : {Case{Answer::json(404, Json{{"message", "Not here."}}), 404},
                          Case{Answer::json(200, Json{{"data", Json::array()}}), 200}}) {
        backend.answer("GET", "/scans", c.answer);
        try {
            awaitTask(ApiService::requestList("/scans"));
            ADD_FAILURE() << "no failure";
        } catch (const ApiException& e) {
            // The server's own text is not used here.
            EXPECT_EQ(e.message(), QStringLiteral("Request failed (%1)").arg(c.status));
            EXPECT_EQ(e.status(), c.status);
            EXPECT_FALSE(e.body().has_value());
        }
    }

    backend.answer("GET", "/scans", Answer::dropped());
    // A dropped connection surfaces here as TransportFailure, while the uploads are expected to
    // throw NetworkUnavailable.
    EXPECT_THROW(awaitTask(ApiService::requestList("/scans")), TransportFailure);

    // Kept to the end because the 401 signs the user out, after which further calls would fail for
    // lack of a token.
    int ended = 0;
    ApiService::onSessionEnded = [&] { ++ended; };
    backend.answerJson("GET", "/scans", 401, Json{{"message", "Unauthenticated."}});
    EXPECT_THROW(awaitTask(ApiService::requestList("/scans")), ApiException);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(ApiServiceToken::signedIn());
}

TEST_F(UploadsTest, DemoShopTakesScansOnceAndListsThem) {
    DemoShop shop{"pw-up"};
    shop.mount(backend);
    // Fatal on failure, since the calls below need the token from this login.
    ASSERT_TRUE(awaitTask(ApiService::login(DemoShop::kOwnerEmail, "pw-up"))["token"].is_string());
    const QString page = writeFile("p.jpg", "jpeg");

    const Json first =
        awaitTask(ApiService::uploadScan({page}, false, "same-ref", "invoice", Json(2)));
    const Json again =
        awaitTask(ApiService::uploadScan({page}, false, "same-ref", "invoice", Json(2)));
    // Both uploads carry "same-ref", so the shop answers the second with the first document's id,
    // and the list below holds one entry instead of two.
    EXPECT_EQ(first["data"]["id"], again["data"]["id"]);
    // Sent as the number 2 but stored as the text it had in the form.
    EXPECT_EQ(first["data"]["warehouse_id"], "2");
    const Json list = awaitTask(ApiService::requestList("/scans"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["pages"], Json::array({"p.jpg"}));

    const Json logo = awaitTask(ApiService::uploadFile("/business/logo", "logo", page));
    EXPECT_EQ(logo["logo_url"], "/storage/logos/1/p.jpg");
    const Json formFile = awaitTask(ApiService::uploadMultipart({{"entry", "e1"}}, page));
    EXPECT_EQ(formFile["data"]["fields"], (Json{{"entry", "e1"}}));
    // None of the calls above names /settings, so the test waits for that request to arrive
    // instead of reading the count at once. The wait also keeps the local shop alive until then.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
}

}  // namespace
}  // namespace norix
