// The demo shop's scanned documents: one book per business, read into
// "review", corrected, approved, imported once per token and read again,
// and the reading service's consent.
#include <gtest/gtest.h>

#include "tests/backend/demo_shop.h"
#include "tests/unit/scanning/scanning_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// The shop is built with this password and signInAs sends it, so both sides read the same
// constant.
constexpr const char* kPassword = "pw-demo-scans";

// Each test gets a fresh DemoShop mounted on the fixture's backend, so scan numbers start again at
// 1 in each business. A test signs in first, because the session decides which business's scans
// the later requests see.
class DemoScansTest : public testing::ScanningFixture {
  protected:
    void SetUp() override {
        ScanningFixture::SetUp();
        shop.mount(backend);
    }
    // The shop is a member and outlives TearDown, so a late settings request that is waited for
    // here still finds it alive.
    void TearDown() override {
        // Sign-in's own follow-up requests end before the shop goes.
        backend.waitForRequestsTo("GET", "/settings", 1);
        ScanningFixture::TearDown();
    }
    // The ASSERT leaves only this helper: after a failed sign-in the test body goes on, and its
    // later checks fail too. An account with several businesses names one in tenant, as Json(2)
    // does below.
    void signInAs(const char* email, std::optional<Json> tenant = std::nullopt) {
        const Json answer = awaitTask(ApiService::login(email, kPassword, tenant));
        ASSERT_TRUE(answer["token"].is_string()) << answer.dump();
    }
    QString page(const char* name, const QByteArray& bytes) {
        const QString path = supportDir() + "/" + name;
        writeFile(path, bytes);
        return path;
    }
    // The page is written to the same file name on each call, so two uploads differ only in their
    // bytes, their reference and the duplicate permission.
    Json upload(const QString& ref, const QByteArray& bytes, bool allowDuplicate = false) {
        return awaitTask(ApiService::uploadScan({page("page-1.jpg", bytes)}, allowDuplicate, ref,
                                                "invoice", Json(11)));
    }
    // Returns the refusal by value so that a test can check its status or message in one
    // expression. A request that succeeds is recorded as a failure and gives status 0, which
    // matches no expected status.
    ApiException refusal(const QString& method, const QString& path, std::optional<Json> body) {
        try {
            awaitTask(ApiService::request(method, path, body));
        } catch (const ApiException& e) {
            return e;
        }
        ADD_FAILURE() << "no refusal from " << path.toStdString();
        return ApiException({}, 0);
    }
    DemoShop shop{kPassword};
};

TEST_F(DemoScansTest, AnUploadIsReadIntoReviewAndEachBusinessSeesOnlyItsOwn) {
    signInAs(DemoShop::kOwnerEmail);
    const Json first = upload("app-1", "invoice 4471");
    EXPECT_EQ(first["data"]["status"], "processing");
    // The reference decides, not the content: other bytes under "app-1" answer with the first
    // document's id. Both posts reached the shop, hence the count of 2 on the next line.
    EXPECT_EQ(upload("app-1", "other bytes")["data"]["id"], first["data"]["id"]);
    EXPECT_EQ(shop.scanPostsOf("app-1"), 2u);

    // The order of these two listings matters: the first still answers "processing", and the next
    // one finds the document in "review".
    EXPECT_EQ(awaitTask(ApiService::requestList("/scans"))[0]["status"], "processing");
    const Json rows = awaitTask(ApiService::requestList("/scans"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], "review");
    EXPECT_EQ(rows[0]["supplier_name"], "Mbeya Wholesale Ltd");
    const Json doc = awaitTask(ApiService::request("GET", "/scans/1"));
    EXPECT_EQ(doc["lines"].size(), 3u);
    EXPECT_EQ(doc["lines"][2]["name"], "<b>Unga</b> & maji");
    EXPECT_FALSE(doc["flags"].empty());
    EXPECT_EQ(doc["transcription"].size(), 1u);
    EXPECT_FALSE(doc["draft"]["validation"]["warnings"].empty());

    signInAs(DemoShop::kMultiEmail, Json(2));
    EXPECT_TRUE(awaitTask(ApiService::requestList("/scans")).empty());
    EXPECT_EQ(refusal("GET", "/scans/1", std::nullopt).status(), 404);
    // The same paper in another business is its first upload there.
    EXPECT_EQ(upload("app-2", "invoice 4471")["data"]["id"], 1);
    // Numbers are counted per business, so both documents have id 1 and only the per-business
    // counts show that there are two.
    EXPECT_EQ(shop.scanCount(1), 1u);
    EXPECT_EQ(shop.scanCount(2), 1u);
}

TEST_F(DemoScansTest, TheSamePagesUnderANewReferenceAreADuplicateUnlessAllowed) {
    signInAs(DemoShop::kOwnerEmail);
    upload("app-1", "invoice 4471");
    try {
        upload("app-2", "invoice 4471");
        ADD_FAILURE() << "no refusal";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 422);
        EXPECT_EQ(e.message(), "This document was uploaded before.");
        EXPECT_EQ((*e.body())["code"], "duplicate_document");
    }
    // The refused attempt did not use up "app-2": the same reference is accepted once the
    // duplicate is allowed, and becomes document 2.
    EXPECT_EQ(upload("app-2", "invoice 4471", true)["data"]["id"], 2);
    EXPECT_EQ(shop.scansAcceptedOf("app-2"), 1u);
}

TEST_F(DemoScansTest, ADocumentIsCorrectedApprovedImportedOncePerTokenAndReadAgain) {
    signInAs(DemoShop::kOwnerEmail);
    upload("app-1", "invoice 4471");
    // Confirming the flags is not enough here: the document is still being read and cannot be
    // approved yet.
    EXPECT_EQ(refusal("POST", "/scans/1/approve", Json{{"confirm_flags", true}}).status(), 422);
    awaitTask(ApiService::request("GET", "/scans/1"));
    awaitTask(ApiService::request("GET", "/scans/1"));  // read by now

    // The body keys lines by their number from 1, while the answer is an array from 0, so the line
    // sent as "1" is checked as lines[0].
    const auto lines = [](const char* quantity) {
        Json l = Json::object();
        l["1"] = Json{{"name", "Sukari 1kg"},
                      {"quantity", quantity},
                      {"unit_cost", "2800"},
                      {"selling_price", ""}};
        return Json{{"lines", l}};
    };
    const ApiException bad = refusal("PUT", "/scans/1", lines("twenty"));
    EXPECT_EQ(bad.status(), 422);
    EXPECT_EQ(bad.message(), "The quantity of line 1 must be a number.");
    // A refused correction changes nothing: the quantity is still the 20 that was read from the
    // page.
    EXPECT_EQ(awaitTask(ApiService::request("GET", "/scans/1"))["lines"][0]["quantity"], 20);
    // The spaces around 18 are dropped and the empty selling price is stored as null, not as zero.
    // An accepted correction also moves the document to "confirmed".
    awaitTask(ApiService::request("PUT", "/scans/1", lines(" 18 ")));
    const Json corrected = awaitTask(ApiService::request("GET", "/scans/1"));
    EXPECT_EQ(corrected["lines"][0]["quantity"], 18.0);
    EXPECT_TRUE(corrected["lines"][0]["selling_price"].is_null());
    EXPECT_EQ(corrected["status"], "confirmed");

    EXPECT_EQ(refusal("POST", "/scans/1/import", Json{{"token", "t1"}}).message(),
              "Approve the document before importing it.");
    // The document carries flags, so approval is refused until the caller confirms them.
    EXPECT_EQ(refusal("POST", "/scans/1/approve", Json{{"confirm_flags", false}}).status(), 422);
    const Json approved = awaitTask(ApiService::request(
        "POST", "/scans/1/approve", Json{{"destination", "purchase"}, {"confirm_flags", true}}));
    EXPECT_EQ(approved["status"], "ready");

    // The token makes the import repeatable: the second post with the same token gets the same
    // answer, and the shop still counts one import.
    const Json body = {{"destination", "purchase"}, {"token", "00ff00ff00ff00ff"}};
    const Json imported = awaitTask(ApiService::request("POST", "/scans/1/import", body));
    const Json again = awaitTask(ApiService::request("POST", "/scans/1/import", body));
    EXPECT_EQ(again, imported);
    EXPECT_EQ(shop.scanImports(), 1u);
    EXPECT_EQ(imported["data"]["status"], "imported");
    EXPECT_FALSE(imported["data"]["draft"]["linked"].empty());
    // An imported document can no longer be sent back for reading.
    EXPECT_EQ(refusal("POST", "/scans/1/retry", std::nullopt).status(), 422);

    upload("app-2", "a second invoice");
    awaitTask(ApiService::request("POST", "/scans/2/retry"));
    EXPECT_EQ(awaitTask(ApiService::request("GET", "/scans/2"))["status"], "processing");
}

// The cashier may read the settings but not change them: can_manage is false and the post answers
// 403. The owner's post then succeeds.
TEST_F(DemoScansTest, OnlyTheOwnerGivesTheBusinessesConsent) {
    signInAs(DemoShop::kCashierEmail);
    const Json seen = awaitTask(ApiService::request("GET", "/scans/settings"));
    EXPECT_EQ(seen["external"], true);
    EXPECT_EQ(seen["consented"], false);
    EXPECT_EQ(seen["can_manage"], false);
    EXPECT_EQ(refusal("POST", "/scans/settings", Json{{"consent", true}}).status(), 403);

    signInAs(DemoShop::kOwnerEmail);
    EXPECT_EQ(awaitTask(ApiService::request("GET", "/scans/settings"))["can_manage"], true);
    const Json given =
        awaitTask(ApiService::request("POST", "/scans/settings", Json{{"consent", true}}));
    EXPECT_EQ(given["consented"], true);
    EXPECT_FALSE(given["provider_name"].get<std::string>().empty());
}

}  // namespace
}  // namespace norix
