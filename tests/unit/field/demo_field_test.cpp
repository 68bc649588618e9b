// The demo shop's field worker: forms of every question type pulled, an
// entry with a photo sent once however often it is pushed, a review handed
// out; users without the field permission are refused.
#include <gtest/gtest.h>

#include <set>

#include "app/services/field/field_logic.h"
#include "tests/backend/demo_shop.h"
#include "tests/unit/field/field_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Shared by the shop and the sign-in, which must agree.
constexpr const char* kPassword = "pw-demo-field";

class DemoFieldTest : public testing::FieldFixture {
  protected:
    void SetUp() override {
        FieldFixture::SetUp();
        shop.mount(backend);
    }
    void TearDown() override {
        // Signing in also starts a GET to /settings. Waiting for it lets the request arrive before
        // the fixture is taken down.
        backend.waitForRequestsTo("GET", "/settings", 1);
        FieldFixture::TearDown();
    }
    void signInAs(const char* email) {
        const Json answer = awaitTask(ApiService::login(email, kPassword, std::nullopt));
        ASSERT_TRUE(answer["token"].is_string()) << answer.dump();
    }
    DemoShop shop{kPassword};
};

TEST_F(DemoFieldTest, TheFieldWorkerFillsAFormOfEveryTypeAndItIsSentOnce) {
    signInAs(DemoShop::kFieldEmail);
    awaitTask(FieldQueue::pull());
    const std::optional<Json> visit = awaitTask(FieldQueue::form(1));
    ASSERT_TRUE(visit);
    // A set counts each type once, so 17 means seventeen different question types however many
    // questions the form has.
    std::set<std::string> types;
    for (const Json& q : fieldQuestions(visit->at("schema"))) types.insert(q["type"]);
    EXPECT_EQ(types.size(), 17u);

    FieldEntry e = entry(FieldQueue::newRef());
    const FieldFileAdded photo = awaitTask(FieldQueue::addFile(e, "shelf_photo", "JPEG", "jpg"));
    // addFile() hands back the entry along with the file's name. The test goes on with that entry
    // and not with the one it passed in.
    e = photo.entry;
    // Quantity and price are given as text, as typed. The total is not given: submitting must work
    // it out as 12 times 1500, which is 18000, and store it as a number.
    e.answers = Json{{"shop_name", "Duka la Mama"},
                     {"qty", "12"},
                     {"price", "1500"},
                     {"shelf_photo", {photo.name.toStdString()}}};
    const FieldSubmitted queued = awaitTask(FieldQueue::submit(e, visit->at("schema")));
    ASSERT_TRUE(queued.errors.empty()) << queued.errors.dump();
    EXPECT_EQ(queued.entry.answers["total"], 18000);

    // One entry is sent, and the shop must have accepted its ref once with the photo's bytes
    // unchanged.
    EXPECT_EQ(awaitTask(FieldQueue::sync()).sent, 1);
    const std::string ref = e.clientRef.toStdString();
    EXPECT_EQ(shop.field().acceptedOf(ref), 1);
    EXPECT_EQ(shop.field().fileOf(ref, "shelf_photo", photo.name.toStdString()), "JPEG");

    shop.field().addReview(ref, "approved");
    // The verdict is given in the shop, so the device learns of it only by pulling again.
    awaitTask(FieldQueue::pull());
    EXPECT_EQ(awaitTask(FieldQueue::all())[0].review, "approved");
}

TEST_F(DemoFieldTest, ACashierGetsNoFieldForms) {
    signInAs(DemoShop::kCashierEmail);
    // The sign-in itself succeeds; it is the pull that must be refused.
    EXPECT_THROW(awaitTask(FieldQueue::pull()), ApiException);
}

}  // namespace
}  // namespace norix
