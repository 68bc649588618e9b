// The readers and texts of the supplier screens, the calls whose every 2xx
// answer is success, and the demo shop's importer (its CSV reader, supplier
// key and one confirmation per token) as the client meets them over HTTP.
#include "app/services/purchasing/suppliers_api.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

#include "app/services/api_service.h"
#include "app/services/purchasing/supplier_calls.h"
#include "app/services/session.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::ApiFixture;
using testing::awaitTask;

// Covers the supplier screens from typed text to server answer. Plain tests call the text and body
// helpers directly; the fixture tests send real requests through SuppliersApi to a test back-end,
// first with canned answers and then with the demo shop mounted on it. An import takes two steps:
// a preview reads the file and returns counts, problems and a token, and a confirmation with that
// token writes the suppliers. Both fixtures sign in before each test, since the calls are made as
// a signed-in user.
TEST(SupplierTexts, LinkPricesLoseCommasAndBlanksOnlyAndEmptyIsNull) {
    // Nothing here is checked for being a number: "12a" and the inner blank of "1 500" pass
    // through unchanged. " , " has nothing left once comma and blanks are gone, so it becomes
    // null, while "0" stays a price.
    const struct {
        const char* typed;
        Json sent;
    } cases[] = {{"1,500", "1500"}, {"  2,500.50 ", "2500.50"}, {"", nullptr}, {" , ", nullptr},
                 {"12a", "12a"},    {"1 500", "1 500"},         {"0", "0"}};
    for (const auto& c : cases) EXPECT_EQ(linkPrice(QString::fromUtf8(c.typed)), c.sent) << c.typed;
}

TEST(SupplierTexts, PricesAndOwedAmountsAreRoundedHalvesAwayAndGrouped) {
    EXPECT_EQ(priceDisplay(Json(1234567.6)), "1,234,568");
    EXPECT_EQ(priceDisplay(Json(2.5)), "3");
    // A number sent as text is rounded like a number, with the half going away from zero.
    EXPECT_EQ(priceDisplay(Json("-2.5")), "-3");
    EXPECT_EQ(priceDisplay(Json(nullptr)), "-");
    // Unreadable text counts as 0, while a null price above is shown as a dash.
    EXPECT_EQ(priceDisplay(Json("abc")), "0");
    EXPECT_EQ(wholeGrouped(-1500.5), "-1,501");
    // 1e20 does not fit a 64-bit integer, so the grouping must not pass through one.
    EXPECT_EQ(wholeGrouped(1e20), "100,000,000,000,000,000,000");
    // This text is neither rounded nor grouped, and null gives an empty text instead of a dash.
    EXPECT_EQ(priceText(Json(1500.0)), "1500.0");
    EXPECT_EQ(priceText(Json(nullptr)), "");
}

TEST(SupplierTexts, APaymentAmountIsAFiniteNumberAboveZeroShownAsItIsSent) {
    // The shown text is compared only for amounts that were read. 1234567.1 is filled up to two
    // decimals, but 0.125 keeps all three, so the user sees the exact amount that is sent.
    const struct {
        const char* typed;
        std::optional<double> read;
        const char* shown;
    } cases[] = {{"1,500.50", 1500.5, "1,500.50"}, {" 1500 ", 1500, "1,500"},
                 {"0.125", 0.125, "0.125"},        {"1,234,567.1", 1234567.1, "1,234,567.10"},
                 {"0", std::nullopt, ""},          {"-3", std::nullopt, ""},
                 {"", std::nullopt, ""},           {"nan", std::nullopt, ""},
                 {"inf", std::nullopt, ""},        {"1e999", std::nullopt, ""},
                 {"12x", std::nullopt, ""}};
    for (const auto& c : cases) {
        const auto read = readPayAmount(QString::fromUtf8(c.typed));
        EXPECT_EQ(read, c.read) << c.typed;
        if (read) {
            EXPECT_EQ(sentAmountText(*read), QString::fromUtf8(c.shown)) << c.typed;
        }
    }
}

TEST(SupplierTexts, LatenessComesFromTheFourBucketsNotTheTotal) {
    EXPECT_FALSE(billsAreLate(
        Json{{"d1_30", 0}, {"d31_60", 0}, {"d61_90", 0}, {"d90_plus", 0}, {"total", 90000}}));
    // The figure may come as text, and buckets that are absent count as zero.
    EXPECT_TRUE(billsAreLate(Json{{"d90_plus", "0.5"}, {"total", 0}}));
    // The buckets are added before the test: 10 and -10 cancel out, so these bills are not late.
    EXPECT_FALSE(billsAreLate(Json{{"d1_30", 10}, {"d31_60", -10}}));
    EXPECT_EQ(payMethodLabel(QStringLiteral("mobile_money")), "MOBILE MONEY");
}

TEST(SupplierTexts, TheFormBodyHoldsTheThirteenKeysTrimmedInOrder) {
    // The values are matched to keys by position: the first is the name and the third the contact
    // person. Those not given still appear as empty texts, which keeps the body at thirteen keys.
    const Json body = supplierBody({QStringLiteral("  Pwani "), QString(), QStringLiteral("x")});
    ASSERT_EQ(body.size(), 13u);
    EXPECT_EQ(body.begin().key(), "name");
    EXPECT_EQ(body["name"], "Pwani");
    EXPECT_EQ(body["contact_person"], "x");
    EXPECT_EQ((--body.end()).key(), "notes");
    EXPECT_EQ(body["notes"], "");
}

class SupplierCallsTest : public ApiFixture {
  protected:
    // The base set-up runs first, and the sign-in is repeated for each test.
    void SetUp() override {
        ApiFixture::SetUp();
        signIn();
    }
    void TearDown() override {
        // The override is static and would outlive the test, leaving its short limit in force for
        // the tests that follow.
        ApiService::limitOverride.reset();
        ApiFixture::TearDown();
    }
};

TEST_F(SupplierCallsTest, Every2xxAnswerIsAcceptanceAndOtherAnswersAreRefusals) {
    // The accepted bodies include an empty one, HTML and an array, so success must be judged by
    // the status and not by what the body holds.
    const struct {
        Answer answer;
        bool accepted;
    } cases[] = {{Answer::text(200, ""), true},
                 {Answer::text(201, "<html>ok</html>", "text/html"), true},
                 {Answer::text(204, ""), true},
                 {Answer::json(200, Json::array({1})), true},
                 {Answer::json(422, {{"message", "No"}}), false},
                 {Answer::text(500, ""), false}};
    for (const auto& c : cases) {
        // Setting the same route again replaces the answer of the previous case.
        backend.answer("PUT", "/suppliers/3", c.answer);
        bool accepted = true;
        try {
            awaitTask(SuppliersApi::save(3, supplierBody({})));
        } catch (const ApiException&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.answer.status;
    }
}

TEST_F(SupplierCallsTest, ANamedLimitCountsAsNoConnection) {
    // The client gives up after 200 ms while the answer takes 800 ms, so the limit is what ends
    // the call.
    ApiService::limitOverride = std::chrono::milliseconds(200);
    Answer late = Answer::json(200, {{"created", 1}});
    late.delayMs = 800;
    backend.answer("POST", "/suppliers/import/confirm", late);
    EXPECT_THROW(awaitTask(SuppliersApi::confirmImport(Json("t"))), NetworkUnavailable);
    // The request did reach the server although the client saw no connection, so a caller cannot
    // take this failure to mean that nothing was imported.
    EXPECT_EQ(backend.requestsTo("POST", "/suppliers/import/confirm").at(0).json(),
              (Json{{"token", "t"}}));
    // The abandoned call and its late answer get time to finish here, before the fixture is taken
    // down.
    testing::drainDetachedTasks(std::chrono::milliseconds(1500));
    QTest::qWait(800);
}

// The demo importer, as the client meets it.
class DemoImportTest : public ApiFixture {
  protected:
    // The shop has to be mounted before the sign-in, because its own login route answers it.
    void SetUp() override {
        ApiFixture::SetUp();
        demo.mount(backend);
        signInAs(DemoShop::kOwnerEmail);
    }
    // A tenant is needed for a user of more than one business. A second call within a test
    // replaces the signed-in user.
    void signInAs(const char* email, std::optional<int> tenant = std::nullopt) {
        std::optional<Json> chosen;
        if (tenant) chosen = Json(*tenant);
        const SignInOutcome out = awaitTask(ApiService::signIn(
            QString::fromLatin1(email), QString::fromStdString(demoPassword()), chosen));
        ASSERT_TRUE(out.stored);
    }
    // The preview call takes a path, so the bytes go into a real file first. It is closed before
    // the upload so that everything written is on disk.
    Json previewOf(const QByteArray& bytes, const QString& name = QStringLiteral("list.csv")) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        return awaitTask(SuppliersApi::previewImport(path));
    }
    DemoShop demo;
    QTemporaryDir dir;
};

TEST_F(DemoImportTest, TheCsvReaderTakesBomLineEndsQuotesAndLosesOneRowToAnOpenQuote) {
    // One upload mixes three line ends, a byte order mark, a line break inside quotes, doubled
    // quotes and a quote that is not closed. Counted as lines of the file, the header is 1, the
    // first supplier spans 2 and 3, and the open quote stands on 4.
    const QByteArray csv =
        "\xEF\xBB\xBFSupplier,SKU,Product,Notes\r"
        "\"Mwanza, Traders\",SUK-1,,\"two\nlines\"\n"
        "\"Open quote,MAJ-500,,\r\n"
        "\"Arusha \"\"Agro\"\"\",,Mchele,\"say \"\"hi\"\"\"\r\n"
        "\"  mwanza,   traders \",MAF-1L,,\n"
        ",SUK-1,,\n"
        "Dodoma,NOPE,Nothing,\n";
    const Json p = previewOf(csv);
    // All six records after the header are counted, the three with problems included.
    EXPECT_EQ(p["rows"], 6);
    // "Mwanza, Traders" and its lower-case spelling with extra blanks are one supplier, so only it
    // and "Arusha "Agro"" are new. Dodoma is not counted because its product is unknown.
    EXPECT_EQ(p["new_suppliers"], 2);
    // Two links belong to Mwanza and one to Arusha, whose product is found by its name because the
    // SKU is blank.
    EXPECT_EQ(p["new_links"], 3);
    const Json& problems = p["problems"];
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0]["row"], 4);  // the open quote costs its own line only
    EXPECT_EQ(problems[1]["row"], 7);
    EXPECT_EQ(problems[2]["row"], 8);
    EXPECT_EQ(p["suppliers"][0]["name"], "Mwanza, Traders");
    EXPECT_EQ(p["suppliers"][0]["products"], 2);
    EXPECT_EQ(p["suppliers"][1]["name"], "Arusha \"Agro\"");
}

TEST_F(DemoImportTest, AnXlsxIsRefusedWithTheDemoTextAndOtherFilesToo) {
    for (const char* name : {"book.xlsx", "BOOK.XLSX", "notes.txt"}) {
        try {
            // The bytes are the same for each name, so the file name alone decides which refusal
            // text comes back.
            previewOf("PK\x03\x04", QString::fromLatin1(name));
            ADD_FAILURE() << name;
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 422);
            // The demo text is expected for both spellings of the xlsx ending and must be missing
            // for the txt file.
            EXPECT_EQ(e.message().contains(QStringLiteral("CSV files only")),
                      QLatin1String(name) != QLatin1String("notes.txt"))
                << name;
        }
    }
}

TEST_F(DemoImportTest, ATokenConfirmsOnceForItsBusinessAndExistingSuppliersOnlyGetBlanks) {
    const std::size_t before = demo.supplierCount();
    // The first row finds its supplier despite other capitals and extra blanks. Together with
    // Mbeya that makes two existing suppliers, and Tanga is the new one.
    const Json p = previewOf(
        "supplier,sku,phone,email\n"
        "KILIMANJARO   distributors,MAJ-500,+255000,new@x.tz\n"
        "Mbeya Fresh Produce,SUK-1,+255999,\n"
        "Tanga Foods,SUK-1,,\n");
    EXPECT_EQ(p["existing_suppliers"], 2);
    EXPECT_EQ(p["new_suppliers"], 1);
    const Json first = awaitTask(SuppliersApi::confirmImport(p["token"]));
    // All three rows add a link, but only Mbeya counts as updated.
    EXPECT_EQ(first, (Json{{"created", 1}, {"updated", 1}, {"linked", 3}}));
    // Confirming again returns the first result and adds nothing, so a client that lost the answer
    // can repeat the call.
    EXPECT_EQ(awaitTask(SuppliersApi::confirmImport(p["token"])), first);
    EXPECT_EQ(demo.supplierCount(), before + 1);
    const Json kili = awaitTask(SuppliersApi::detail(1));
    EXPECT_EQ(kili["phone"], "+255222110000");  // kept: it was not blank
    const Json mbeya = awaitTask(SuppliersApi::detail(3));
    EXPECT_EQ(mbeya["phone"], "+255999");  // filled: it was blank

    // Another business cannot use it.
    signInAs(DemoShop::kMultiEmail, 2);
    // The token was valid for the first business a moment ago; it is refused because of who asks.
    EXPECT_THROW(awaitTask(SuppliersApi::confirmImport(p["token"])), ApiException);
    EXPECT_EQ(demo.supplierCount(1), before + 1);
    EXPECT_EQ(demo.supplierCount(2), 0u);
}

}  // namespace
}  // namespace norix
