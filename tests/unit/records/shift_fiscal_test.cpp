// The till-shift readings (typed amounts, ids, variance colours) and the
// fiscal queue's calls and record readings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/services/api_service.h"
#include "app/services/records/fiscal_api.h"
#include "app/services/records/shift_record.h"
#include "app/services/session.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using Kind = TypedShiftAmount::Kind;

TEST(ShiftAmountTest, ThousandsSeparatorsAreReadAndUnreadableTextIsToldApart) {
    // Nothing typed and text that cannot be read both carry the value 0, as does a typed "0", so a
    // caller has to look at the kind before using the value. Here commas separate thousands. A
    // number too large for a double, such as 1e400, is unreadable, while a negative amount is read
    // as a number.
    const struct {
        const char* typed;
        Kind kind;
        double value;
    } cases[] = {
        {"1,500", Kind::Number, 1500},
        {" 2500 ", Kind::Number, 2500},
        {"1,500.50", Kind::Number, 1500.5},
        {"1,234,500", Kind::Number, 1234500},
        {"-200", Kind::Number, -200},
        {"0", Kind::Number, 0},
        {"", Kind::Empty, 0},
        {"   ", Kind::Empty, 0},
        {"abc", Kind::Unreadable, 0},
        {"12abc", Kind::Unreadable, 0},
        {"1.2.3", Kind::Unreadable, 0},
        {"1e400", Kind::Unreadable, 0},
    };
    for (const auto& c : cases) {
        const TypedShiftAmount read = readShiftAmount(QString::fromUtf8(c.typed));
        EXPECT_EQ(read.kind, c.kind) << c.typed;
        EXPECT_DOUBLE_EQ(read.value, c.value) << c.typed;
    }
}

TEST(ShiftRecordTest, OnlyAWholeIdNamesAShift) {
    // The same id may come as 12, "12" or 12.0. A fraction is refused, not cut down, since 12.5
    // read as 12 would name a different shift.
    EXPECT_EQ(shiftId(Json{{"id", 12}}), 12);
    EXPECT_EQ(shiftId(Json{{"id", "12"}}), 12);
    EXPECT_EQ(shiftId(Json{{"id", 12.0}}), 12);
    EXPECT_FALSE(shiftId(Json{{"id", 12.5}}));
    EXPECT_FALSE(shiftId(Json{{"id", "12.5"}}));
    EXPECT_FALSE(shiftId(Json{{"id", "abc"}}));
    EXPECT_FALSE(shiftId(Json::object()));
}

TEST(ShiftRecordTest, TheCurrentShiftIsAMapUnderShift) {
    // A null, a missing key and a plain text all mean that no shift is open. Only an object counts
    // as a shift.
    EXPECT_FALSE(currentShiftOf(Json{{"shift", nullptr}}));
    EXPECT_FALSE(currentShiftOf(Json::object()));
    EXPECT_FALSE(currentShiftOf(Json{{"shift", "open"}}));
    EXPECT_EQ(currentShiftOf(Json{{"shift", {{"id", 3}}}}), (Json{{"id", 3}}));
}

TEST(ShiftRecordTest, VarianceColourIsOnTheUnroundedValue) {
    // Exactly 0 is green, up to 1000 in either direction is orange, and beyond that is red.
    // Rounding first would turn 0.4 into 0 and so into green. Text that is not a number reads as 0
    // and is green too.
    const struct {
        Json value;
        Tone tone;
    } cases[] = {
        {0, Tone::Green},     {0.0, Tone::Green},    {"0", Tone::Green},     {0.4, Tone::Orange},
        {1000, Tone::Orange}, {-1000, Tone::Orange}, {"-500", Tone::Orange}, {1000.5, Tone::Red},
        {-1001, Tone::Red},   {"-2500", Tone::Red},  {"n/a", Tone::Green},
    };
    for (const auto& c : cases) EXPECT_EQ(varianceTone(c.value), c.tone) << c.value.dump();
    // A variance that is null or absent is told apart from a real 0, which the colour alone could
    // not show.
    EXPECT_TRUE(varianceMissing(Json{{"variance", nullptr}}));
    EXPECT_TRUE(varianceMissing(Json::object()));
    EXPECT_FALSE(varianceMissing(Json{{"variance", 0}}));
}

TEST(FiscalRecordTest, AttemptsLineFollowsTheCount) {
    // With no attempts, or no count at all, the line is just the status wording. Otherwise the
    // count is added, cut to a whole number ("2.7" gives 2) and with the singular for 1. An
    // unknown status is shown as it came.
    const struct {
        Json entry;
        const char* line;
    } cases[] = {
        {{{"fiscal_status", "pending"}}, "Waiting to be sent"},
        {{{"fiscal_status", "pending"}, {"fiscal_attempts", 0}}, "Waiting to be sent"},
        {{{"fiscal_status", "offline"}, {"fiscal_attempts", 1}},
         "Could not reach TRA, will retry · 1 attempt"},
        {{{"fiscal_status", "failed"}, {"fiscal_attempts", "2.7"}},
         "Gave up after repeated attempts · 2 attempts"},
        {{{"fiscal_status", "queued_at_vfd"}, {"fiscal_attempts", 3}},
         "queued_at_vfd · 3 attempts"},
    };
    for (const auto& c : cases) EXPECT_EQ(fiscalAttemptsLine(c.entry), c.line) << c.entry.dump();
}

TEST(FiscalRecordTest, ARetryNotRegisteredUpdatesStatusErrorAndAttempts) {
    Json row = {{"id", 1},
                {"fiscal_status", "failed"},
                {"fiscal_attempts", "2"},
                {"fiscal_error", "Timeout"}};
    // The row is changed in place. A reply without an error clears the old "Timeout" to null, and
    // the count goes from the text "2" to the number 3.
    applyRetryReply(row, Json{{"fiscal_status", "offline"}});
    EXPECT_EQ(row["fiscal_status"], "offline");
    EXPECT_TRUE(row["fiscal_error"].is_null());
    EXPECT_EQ(row["fiscal_attempts"], 3);
    // This second reply works on the row the first one left. It names no status, so "offline"
    // stays, and the count goes from 3 to 4.
    applyRetryReply(row, Json{{"fiscal_error", "TRA down"}});
    EXPECT_EQ(row["fiscal_status"], "offline");
    EXPECT_EQ(row["fiscal_error"], "TRA down");
    EXPECT_EQ(row["fiscal_attempts"], 4);
}

TEST(FiscalRecordTest, SummaryLines) {
    EXPECT_EQ(waitingLine(0), "Every sale is registered");
    EXPECT_EQ(waitingLine(1), "1 sale waiting for a TRA receipt");
    EXPECT_EQ(waitingLine(45), "45 sales waiting for a TRA receipt");
    // The counts under "none" and "not_required" are left out of the receipts line. The registered
    // count is shown even at 0, as the empty record below proves.
    const Json vat = {
        {"fiscal_receipts",
         {{"none", 4}, {"posted", 120}, {"offline", 3}, {"not_required", 9}, {"failed", 1}}},
        {"tin", "123-456-789"},
        {"vrn", nullptr}};
    EXPECT_EQ(receiptsLine(vat), "Receipts: 120 registered · 3 offline · 1 failed");
    EXPECT_EQ(receiptsLine(Json::object()), "Receipts: 0 registered");
    // A missing VRN is shown as a dash, but without a TIN there is no line at all, even when a VRN
    // is known.
    EXPECT_EQ(taxNumbersLine(vat), "TIN 123-456-789   VRN -");
    EXPECT_FALSE(taxNumbersLine(Json{{"tin", nullptr}, {"vrn", "40-1"}}));
    // An empty filter name gives the plain label. A given one is put in lower case inside it.
    EXPECT_EQ(retryAllLabel({}, 12), "Retry all (12)");
    EXPECT_EQ(retryAllLabel(QStringLiteral("Offline"), 3), "Retry all offline (3)");
}

class FiscalApiTest : public testing::AppFixture {
  protected:
    // The session is set up by hand instead of through a login, so the back-end records no login
    // request and a test can count its own calls exactly. The token saved here is the one expected
    // in the Authorization header.
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        awaitTask(ApiService::setToken("tok-fiscal"));
        awaitTask(Session::save(Json{{"id", 1}}));
    }
    TestBackend backend;
};

TEST_F(FiscalApiTest, EachCallIsOneRequestAsTheBackEndExpects) {
    // The answers are registered before the calls and without the "/api" prefix that the recorded
    // targets carry. The star covers the retry path, whatever the invoice id.
    backend.answerJson("GET", "/fiscal/queue", 200, Json{{"data", Json::array()}});
    backend.answerJson("POST", "/invoices/*", 200, Json{{"fiscal_status", "posted"}});
    backend.answerJson("GET", "/reports/vat", 200, Json{{"output_vat", 1.5}});
    awaitTask(FiscalApi::queue());
    awaitTask(FiscalApi::queue(3));
    EXPECT_EQ(awaitTask(FiscalApi::retry(5012)), (Json{{"fiscal_status", "posted"}}));
    EXPECT_EQ(awaitTask(FiscalApi::vatSummary()), (Json{{"output_vat", 1.5}}));
    // Each call was awaited before the next began, so the recorded order is the order of the calls
    // above. A queue call without a page asks for page 1.
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].target, "/api/fiscal/queue?page=1");
    EXPECT_EQ(sent[1].target, "/api/fiscal/queue?page=3");
    EXPECT_EQ(sent[2].method, "POST");
    EXPECT_EQ(sent[2].target, "/api/invoices/5012/fiscal/retry");
    // The retry sends no body at all, not an empty JSON object: the invoice id in the path says
    // everything.
    EXPECT_EQ(sent[2].body, "");
    EXPECT_EQ(sent[3].target, "/api/reports/vat");
    EXPECT_EQ(sent[3].header("Authorization"), "Bearer tok-fiscal");
}

TEST_F(FiscalApiTest, ARefusalReachesTheCaller) {
    backend.answerJson("POST", "/invoices/*", 422, Json{{"message", "Already registered"}});
    // The refusal has to arrive as an exception carrying the shop's own message and status. A call
    // that returns normally is recorded as a failure.
    try {
        awaitTask(FiscalApi::retry(1));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "Already registered");
        EXPECT_EQ(e.status(), 422);
    }
}

}  // namespace
}  // namespace norix
