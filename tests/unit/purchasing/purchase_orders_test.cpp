// Purchase order figures, rows, open quantities and the receipt body; the
// expense record and its stored options, against the test back-end and the
// in-memory secure store.
#include "app/services/purchasing/purchase_orders.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/api_service.h"
#include "app/services/purchasing/expenses.h"
#include "app/services/session.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// 2.005 gives "2.00" because the nearest double lies just below it. 999999.999 is not whole, so it
// keeps its decimals even after rounding up to "1000000.00". A value that is not a number shows as
// "0".
TEST(PurchaseOrderFigures, WholeNumbersHaveNoDecimalsAndOthersExactlyTwoWithoutGrouping) {
    const struct {
        double value;
        const char* shown;
    } cases[] = {{1200, "1200"},     {1234.5, "1234.50"}, {1.0 / 3.0, "0.33"},
                 {150000, "150000"}, {-200, "-200"},      {-0.5, "-0.50"},
                 {0, "0"},           {2.005, "2.00"},     {999999.999, "1000000.00"},
                 {std::nan(""), "0"}};
    for (const auto& c : cases) EXPECT_EQ(po::n(c.value), QString::fromLatin1(c.shown)) << c.value;
}

// The match is exact, case included: "Received" gets the grey of unknown words, not the green of
// "received".
TEST(PurchaseOrderStatus, EachWordHasItsChipColour) {
    const struct {
        const char* status;
        unsigned rgb;
    } cases[] = {{"draft", 0xFF9800},    {"pending", 0xFF9800},  {"partial", 0xFF9800},
                 {"approved", 0x2196F3}, {"received", 0x4ECCA3}, {"cancelled", 0xF44336},
                 {"on_hold", 0x9E9E9E},  {"", 0x9E9E9E},         {"Received", 0x9E9E9E}};
    for (const auto& c : cases)
        EXPECT_EQ(po::statusColour(QString::fromLatin1(c.status)).rgb() & 0xFFFFFF, c.rgb)
            << c.status;
}

// A null "data" counts as absent and lets "rows" serve. Text in "data", or a bare list as the
// whole reply, gives an empty list, so callers can loop over the result without checking it.
TEST(PurchaseOrderRows, DataWinsOverRowsAndNeitherGivesNone) {
    const Json a = Json::array({Json{{"id", 1}}});
    const Json b = Json::array({Json{{"id", 2}}, Json{{"id", 3}}});
    EXPECT_EQ(po::orderRows(Json{{"data", a}, {"rows", b}}), a);
    EXPECT_EQ(po::orderRows(Json{{"data", nullptr}, {"rows", b}}), b);
    EXPECT_EQ(po::orderRows(Json{{"rows", b}}), b);
    EXPECT_EQ(po::orderRows(Json::object()), Json::array());
    EXPECT_EQ(po::orderRows(Json{{"data", "broken"}}), Json::array());
    EXPECT_EQ(po::orderRows(Json::array()), Json::array());
}

// A null reference is treated like a missing one, so no separator is left hanging after the
// number.
TEST(PurchaseOrderTitle, TheReferenceFollowsTheNumberWhenThereIsOne) {
    EXPECT_EQ(po::orderTitle(Json{{"po_no", "PO-7"}, {"reference", "INV-1"}}), "PO-7 · INV-1");
    EXPECT_EQ(po::orderTitle(Json{{"po_no", "PO-7"}}), "PO-7");
    EXPECT_EQ(po::orderTitle(Json{{"po_no", "PO-7"}, {"reference", nullptr}}), "PO-7");
}

// Open is ordered less received, held at 0 when more arrived than was ordered (5 - 6). Two
// decimals are used where they suffice, four otherwise: 1 - 0.6667 shows "0.3333", since "0.33"
// would leave a remainder open after receiving it all.
TEST(PurchaseOrderLines, TheArrivedNowFieldStartsWithWhatIsStillOpen) {
    const struct {
        double ordered, received;
        const char* shown;
    } cases[] = {
        {3, 0, "3"},
        {2.5, 0, "2.50"},
        {10, 4, "6"},
        {5, 5, "0"},
        {5, 6, "0"},
        {1, 0.6667, "0.3333"},
        {1.0 / 3.0, 0, "0.3333"},
        {12, 0.25, "11.75"},
    };
    for (const auto& c : cases) {
        const Json line = {{"id", 1}, {"qty_ordered", c.ordered}, {"qty_received", c.received}};
        EXPECT_EQ(po::openQuantityText(line), QString::fromLatin1(c.shown))
            << c.ordered << " - " << c.received;
    }
}

// The typed text is only stripped, not checked as a number: "1,2x" goes on as "12x".
TEST(PurchaseOrderReceipt, ArrivedTextsLoseCommasAndBlanksAndGoAsTextInKeyOrder) {
    const struct {
        const char* typed;
        const char* sent;
    } cases[] = {{"1,500", "1500"}, {" 2 ", "2"}, {"", ""}, {"0", "0"}, {"1,2x", "12x"}};
    for (const auto& c : cases)
        EXPECT_EQ(po::arrivedText(QString::fromLatin1(c.typed)), QString::fromLatin1(c.sent))
            << c.typed;

    // Line ids become text keys, and a line left empty is still sent, with empty text. The
    // reference keeps its blanks, unlike the quantities.
    const Json body = po::receiveBody(12, QStringLiteral(" INV 9 "), QStringLiteral("ref-1"),
                                      {{4, QStringLiteral("1,500")}, {5, QString()}});
    EXPECT_EQ(
        body.dump(),
        R"({"warehouse_id":12,"reference":" INV 9 ","token":"ref-1","qty":{"4":"1500","5":""}})");
}

class PurchasePermissionTest : public testing::AppFixture {
  protected:
    // canRepeat takes only the order, so the rights come from the saved session. The save is
    // awaited so that the next check sees the new rights; each call replaces the earlier ones.
    void as(std::vector<std::string> keys) {
        awaitTask(Session::save(Json{{"id", 1}, {"tenant_id", 3}, {"permissions", keys}}));
    }
};

// "draft" and "cancelled" are the refused words; a status the program does not know, such as
// "whatever", still allows it. Without purchase.create even a received order is refused.
TEST_F(PurchasePermissionTest, BuyingAgainNeedsTheRightAndAnOrderThatWentAhead) {
    as({"purchase.create"});
    for (const char* status : {"pending", "partial", "approved", "received", "whatever"})
        EXPECT_TRUE(po::canRepeat(Json{{"status", status}})) << status;
    for (const char* status : {"draft", "cancelled"})
        EXPECT_FALSE(po::canRepeat(Json{{"status", status}})) << status;
    as({"purchase.view"});
    EXPECT_FALSE(po::canRepeat(Json{{"status", "received"}}));
}

// No conversion takes place: the number 1 and the text "true" are refused just like false, null
// and a missing key.
TEST(PurchaseOrderReceiving, OnlyTheValueTrueLetsGoodsBeReceived) {
    EXPECT_TRUE(po::canReceive(Json{{"can_receive", true}}));
    for (const Json& v : {Json(1), Json("true"), Json(false), Json(nullptr)})
        EXPECT_FALSE(po::canReceive(Json{{"can_receive", v}})) << v.dump();
    EXPECT_FALSE(po::canReceive(Json::object()));
}

// The amount is a double, so 12500 is written as 12500.0. The summary shows whole shillings
// without grouping: 1500.4 becomes 1500 and 1234567.5 becomes 1234568.
TEST(ExpenseRecords, TheBodyKeepsTheBackEndsKeyOrderAndTheSummaryRoundsTheAmount) {
    ExpenseRecord r;
    r.clientRef = QStringLiteral("ref-9");
    r.amount = 12500;
    r.expenseAccountId = 61;
    r.paidFromAccountId = 11;
    r.note = QStringLiteral("March rent");
    r.date = QStringLiteral("2026-12-22");
    EXPECT_EQ(r.toJson().dump(),
              R"({"client_ref":"ref-9","amount":12500.0,"expense_account_id":61,)"
              R"("paid_from_account_id":11,"note":"March rent","date":"2026-12-22"})");
    EXPECT_EQ(Expenses::summary(QStringLiteral("Rent"), 1500.4), "Expense: Rent · TSh 1500");
    EXPECT_EQ(Expenses::summary(QStringLiteral("Rent"), 1234567.5), "Expense: Rent · TSh 1234568");
    EXPECT_EQ(Expenses::today().size(), 10);
}

class ExpenseOptionsTest : public testing::ApiFixture {
  protected:
    // The base set-up runs first. The token is needed for requests, and the session supplies the
    // business id used in the store key.
    void SetUp() override {
        ApiFixture::SetUp();
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        business(3);
    }
    // Saving a session with another tenant id switches the key under which options are stored and
    // looked up.
    void business(int tenant) { awaitTask(Session::save(Json{{"id", 1}, {"tenant_id", tenant}})); }
    static Json options(const char* account) {
        return Json{{"expense_accounts", Json::array({Json{{"id", 61}, {"name", account}}})},
                    {"paid_from", Json::array({Json{{"id", 11}, {"name", "Cash"}}})}};
    }
};

TEST_F(ExpenseOptionsTest, AFreshReplyIsUsedAndStoredUnderTheBusinesssKey) {
    EXPECT_EQ(Expenses::cacheKey(), "expense_options:3");
    backend.answerJson("GET", "/expenses/options", 200, options("Rent"));
    const auto got = awaitTask(Expenses::loadOptions());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, options("Rent"));
    // Reads the store directly, to show that the reply was written and not only returned.
    EXPECT_EQ(parseJson(secure->values().value("expense_options:3")).value(), options("Rent"));
}

// The old options are written before writes are refused, or there would be nothing to compare
// against. A failed write must neither lose the good reply nor bring back "Old account".
TEST_F(ExpenseOptionsTest, AFreshReplyWinsOverTheStoreEvenWhenItCannotBeStored) {
    awaitTask(
        secure->write(QStringLiteral("expense_options:3"), toJsonString(options("Old account"))));
    secure->setRefuseWrites(true);
    backend.answerJson("GET", "/expenses/options", 200, options("Rent"));
    const auto got = awaitTask(Expenses::loadOptions());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, options("Rent"));
}

// The first load fills the store. After that an error status and a dropped connection are handled
// alike: both fall back to what was stored.
TEST_F(ExpenseOptionsTest, WithoutAnAnswerTheStoredOptionsOfThisBusinessServe) {
    backend.answerJson("GET", "/expenses/options", 200, options("Rent"));
    awaitTask(Expenses::loadOptions());
    for (const Answer& failing :
         {Answer::json(500, Json{{"message", "down"}}), Answer::dropped()}) {
        backend.answerSequence("GET", "/expenses/options", {failing});
        const auto got = awaitTask(Expenses::loadOptions());
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, options("Rent"));
    }
    // Another business on the same device has nothing stored.
    business(4);
    EXPECT_FALSE(awaitTask(Expenses::loadOptions()));
}

// "[1,2]", a quoted text and "null" all parse as JSON, but only an object is accepted as stored
// options.
TEST_F(ExpenseOptionsTest, StoredTextThatIsNoObjectCountsAsNone) {
    backend.answerSequence("GET", "/expenses/options", {Answer::dropped()});
    for (const char* stored : {"not json", "[1,2]", "\"text\"", "null"}) {
        awaitTask(secure->write(QStringLiteral("expense_options:3"), QString::fromLatin1(stored)));
        EXPECT_FALSE(awaitTask(Expenses::loadOptions())) << stored;
    }
}

// The first load stores "Rent" within the 200 ms limit; the second reply comes after 1200 ms and
// is given up on, so "Late" must not appear.
TEST_F(ExpenseOptionsTest, AReplyLaterThanTheLimitCountsAsNoAnswer) {
    ApiService::limitOverride = std::chrono::milliseconds(200);
    backend.answerJson("GET", "/expenses/options", 200, options("Rent"));
    awaitTask(Expenses::loadOptions());
    Answer late = Answer::json(200, options("Late"));
    late.delayMs = 1200;
    backend.answerSequence("GET", "/expenses/options", {late});
    const auto got = awaitTask(Expenses::loadOptions());
    // The override is shared by the whole process. It is reset before the ASSERT, which would
    // leave the function on failure and keep the short limit for later tests.
    ApiService::limitOverride.reset();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, options("Rent"));
}

}  // namespace
}  // namespace norix
