// The stall limit of every exchange, against the real test back-end: an
// answer that stops moving is cut and counts as no connection, while one that
// is slow but keeps moving is read whole, however long it takes.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <string>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

constexpr auto kShortStall = 300ms;

class StallTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        ApiService::setStallLimitForTests(kShortStall);
        signIn();
    }

    Json get(const char* path) {
        return awaitTask(ApiService::request(QStringLiteral("GET"), QString::fromUtf8(path)));
    }
};

// Nothing at all comes back for ten stall limits.
Answer silentFor(int ms) {
    Answer a = Answer::json(200, Json{{"late", true}});
    a.delayMs = ms;
    return a;
}

// The status and headers come at once, then the body stops for ten stall limits.
Answer stallsAfterTheHeaders() {
    Answer a = Answer::json(200, Json{{"late", true}});
    a.trickleMs = 3000;
    return a;
}

// About 1.3 s in all, more than four stall limits, but a byte every 70 ms.
Answer slowButMoving() {
    Answer a = Answer::json(200, Json{{"ok", "moving"}});
    a.trickleMs = 70;
    return a;
}

TEST_F(StallTest, AnAnswerThatNeverComesIsATransportFailure) {
    backend.answer("GET", "/stalled", silentFor(3000));
    EXPECT_THROW(get("/stalled"), TransportFailure);
}

TEST_F(StallTest, AnAnswerThatStopsAfterItsHeadersIsATransportFailure) {
    backend.answer("GET", "/stalled", stallsAfterTheHeaders());
    EXPECT_THROW(get("/stalled"), TransportFailure);
}

TEST_F(StallTest, ASlowButMovingAnswerIsReadWhole) {
    backend.answer("GET", "/slow", slowButMoving());
    EXPECT_EQ(get("/slow"), (Json{{"ok", "moving"}}));
}

TEST_F(StallTest, ABodyReadAsBytesOnlyIsCutByTheStallToo) {
    backend.answer("GET", "/stalled", stallsAfterTheHeaders());
    EXPECT_THROW(awaitTask(ApiService::getBytes(ApiService::url(QStringLiteral("/stalled")),
                                                ApiService::headers())),
                 TransportFailure);
}

TEST_F(StallTest, ACallWithALimitOfItsOwnCountsAStallAsNoConnection) {
    // The sale post's own 20 s are far off; the stall cuts it first.
    backend.answer("POST", "/pos/invoices", silentFor(3000));
    const Json body = ApiService::invoiceBody(std::nullopt, QStringLiteral("sale"), Json::array(),
                                              Json::array(), 0);
    EXPECT_THROW(awaitTask(ApiService::postInvoice(body)), NetworkUnavailable);
}

TEST_F(StallTest, AStalledSignInIsANetworkError) {
    backend.answer("POST", "/auth/login", stallsAfterTheHeaders());
    const SignInOutcome outcome =
        awaitTask(ApiService::signIn(QStringLiteral("amina"), QStringLiteral("pw")));
    EXPECT_FALSE(outcome.stored);
    const std::string message = outcome.answer.value("message", std::string());
    EXPECT_EQ(message.rfind("Network error: ", 0), 0u) << message;
}

TEST_F(StallTest, TheStandardLimitComesBackAfterATest) {
    EXPECT_EQ(ApiService::stallLimit(), kShortStall);
    EXPECT_EQ(ApiService::network().transferTimeout(), 300);
    ApiService::resetForTests();
    EXPECT_EQ(ApiService::stallLimit(), RequestLimits::stall);
    EXPECT_EQ(ApiService::network().transferTimeout(), 30'000);
}

}  // namespace
}  // namespace norix
