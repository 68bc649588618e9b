// The users service: the bodies of the user form and the invitation by the
// role's scope, the readers of user rows and options, the requests as sent,
// and the demo shop's accounts, invitations, profile and password over HTTP.
#include "app/services/staff/users_api.h"

#include <gtest/gtest.h>

#include "app/services/api_service.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/faults.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::ApiFixture;
using testing::awaitTask;

// Checks the users service in three layers. The first tests need no network: they fill form
// inputs, build the JSON bodies and call the small readers of rows and options. The next group
// uses canned answers to check the requests as sent. The last group sends the same built bodies to
// the demo shop over HTTP and reads the results back, so a body the shop would not accept fails
// there. The role definitions below feed the body tests, where a role's scope decides which place
// is kept.
const Json kBranchRole = {{"key", "cashier"}, {"label", "Cashier"}, {"scope", "branch"}};
// This scope is expected to keep the branch, just as the branch scope does.
const Json kOwnRole = {{"key", "storekeeper"}, {"label", "Storekeeper"}, {"scope", "own"}};
const Json kRegionRole = {{"key", "rm"}, {"label", "Regional"}, {"scope", "region"}};
// Has no scope at all; the needs_supplier flag alone must select the supplier.
const Json kSupplierRole = {{"key", "sup"}, {"label", "Supplier"}, {"needs_supplier", true}};
// A scope the client does not know, so no place may be sent for it.
const Json kPlainRole = {{"key", "acc"}, {"label", "Accountant"}, {"scope", "elsewhere"}};

// Lists the keys in the order they are iterated. The expected lists are not alphabetical, so these
// checks also rely on Json keeping the order of insertion.
std::vector<std::string> keysOf(const Json& body) {
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(UserSaveBody, PlacesFollowTheRolesScopeAndAlwaysKeysGoAsNull) {
    const struct {
        const char* what;
        Json role;
        // The expected places. A null means the key is still sent, with no value, so that an
        // update clears a place the new role does not use.
        Json branch, region, supplier;
    } cases[] = {
        {"branch", kBranchRole, 11, nullptr, nullptr},
        {"own", kOwnRole, 11, nullptr, nullptr},
        {"region", kRegionRole, nullptr, "Pwani", nullptr},
        {"supplier", kSupplierRole, nullptr, nullptr, 4},
        {"none", kPlainRole, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        UserSaveInput in;
        // The spaces test trimming: the name becomes "Asha", while a phone of nothing but spaces
        // becomes null.
        in.name = QStringLiteral("  Asha  ");
        in.email = QStringLiteral(" asha@x.tz ");
        in.phone = QStringLiteral("   ");
        in.role = toText(c.role, "key");
        in.roleDef = c.role;
        // All three places are filled in for every case, so only the role can decide which
        // survives. The supplier role, for example, must give a null branch, a null region and
        // supplier 4.
        in.branchId = 11;
        in.region = QStringLiteral("  Pwani ");
        in.supplierId = 4;
        in.active = false;
        const Json body = userSaveBody(in);
        // Exactly eight keys: password, pin and permissions were not set, so they must be missing
        // and not null.
        EXPECT_EQ(keysOf(body),
                  (std::vector<std::string>{"name", "email", "phone", "role", "branch_id", "region",
                                            "supplier_id", "is_active"}))
            << c.what;
        EXPECT_EQ(body["name"], "Asha") << c.what;
        EXPECT_EQ(body["email"], "asha@x.tz") << c.what;
        EXPECT_TRUE(body["phone"].is_null()) << c.what;
        EXPECT_EQ(body["role"], c.role["key"]) << c.what;
        EXPECT_EQ(body["branch_id"], c.branch) << c.what;
        EXPECT_EQ(body["region"], c.region) << c.what;
        EXPECT_EQ(body["supplier_id"], c.supplier) << c.what;
        EXPECT_EQ(body["is_active"], false) << c.what;
    }
}

TEST(UserSaveBody, SecretsGoAsTypedOnlyWhenFilledAndTicksInTheirOrder) {
    UserSaveInput in;
    // No role is chosen, yet a definition is given below. The role goes as null, while the
    // definition still decides that the region is the place to send.
    in.role = std::nullopt;
    // Unlike name and e-mail, a password keeps its outer spaces, since trimming would store a
    // different one from what was typed. The PIN is passed on without a check for digits.
    in.password = QStringLiteral(" pass word ");
    in.pin = QStringLiteral("12ab");
    in.region = QString();
    in.roleDef = kRegionRole;
    in.permissions = QStringList{QStringLiteral("sales.void"), QStringLiteral("sales.checkout")};
    const Json body = userSaveBody(in);
    // An empty name stays an empty text, whereas an empty phone becomes null.
    EXPECT_EQ(body["name"], "");
    EXPECT_TRUE(body["role"].is_null());
    EXPECT_EQ(body["region"], "");  // an empty region stays an empty text
    EXPECT_EQ(body["password"], " pass word ");
    EXPECT_EQ(body["pin"], "12ab");
    // The ticks keep the order in which they were given; they are not sorted.
    EXPECT_EQ(body["permissions"], Json::array({"sales.void", "sales.checkout"}));
    EXPECT_EQ(keysOf(body).back(), "permissions");

    // An input with nothing filled in shows the defaults: the optional keys are left out and the
    // account is active.
    UserSaveInput bare;
    const Json none = userSaveBody(bare);
    EXPECT_FALSE(none.contains("password"));
    EXPECT_FALSE(none.contains("pin"));
    EXPECT_FALSE(none.contains("permissions"));
    EXPECT_EQ(none["is_active"], true);
}

TEST(UserSaveBody, AnUnofferedRoleKeepsTheRecordedPlaces) {
    // No role definition is set, as happens when the person's role is not among those offered, so
    // the scope cannot tell which places apply.
    UserSaveInput in;
    in.role = QStringLiteral("owner");
    in.branchId = 12;  // whatever the form holds, the record's places go
    in.recordedPlaces =
        Json{{"branch_id", "11"}, {"region", "Pwani"}, {"supplier_id", 3.0}, {"role", "owner"}};
    // The recorded values are converted on the way: the text "11" and the decimal 3.0 both go out
    // as whole numbers. The form's branch 12 must not appear.
    const Json body = userSaveBody(in);
    EXPECT_EQ(body["role"], "owner");
    EXPECT_EQ(body["branch_id"], 11);
    EXPECT_EQ(body["region"], "Pwani");
    EXPECT_EQ(body["supplier_id"], 3);

    // A record without places gives three nulls; the form's branch 12 does not come back in to
    // fill the gap.
    in.recordedPlaces = Json::object();
    const Json empty = userSaveBody(in);
    EXPECT_TRUE(empty["branch_id"].is_null());
    EXPECT_TRUE(empty["region"].is_null());
    EXPECT_TRUE(empty["supplier_id"].is_null());
}

// The place rules are those of the user form, but blank texts differ: an invitation leaves the key
// out, where the user form sends a null phone or an empty name.
TEST(InvitationBody, TypedTextsOnlyWhenFilledPlacesByScopeChannelsInTickOrder) {
    const struct {
        const char* what;
        Json role;
        Json branch, region, supplier;
    } cases[] = {
        {"branch", kBranchRole, 12, nullptr, nullptr},
        {"own", kOwnRole, 12, nullptr, nullptr},
        {"region", kRegionRole, nullptr, "Mbeya", nullptr},
        {"supplier", kSupplierRole, nullptr, nullptr, 2},
        {"none", kPlainRole, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        InvitationInput in;
        // Only spaces, so "name" must be missing from the seven keys expected below.
        in.name = QStringLiteral("  ");
        in.email = QStringLiteral(" a@b.tz ");
        in.phone = QStringLiteral(" 0712 ");
        in.role = toText(c.role, "key");
        in.roleDef = c.role;
        in.branchId = 12;
        in.region = QStringLiteral(" Mbeya ");
        in.supplierId = 2;
        // Given in this order on purpose, because the body must keep it and not sort the channels.
        in.channels = {QStringLiteral("whatsapp"), QStringLiteral("email")};
        const Json body = invitationBody(in);
        EXPECT_EQ(keysOf(body), (std::vector<std::string>{"email", "phone", "role", "branch_id",
                                                          "region", "supplier_id", "channels"}))
            << c.what;
        EXPECT_EQ(body["email"], "a@b.tz");
        EXPECT_EQ(body["phone"], "0712");
        EXPECT_EQ(body["branch_id"], c.branch) << c.what;
        EXPECT_EQ(body["region"], c.region) << c.what;
        EXPECT_EQ(body["supplier_id"], c.supplier) << c.what;
        EXPECT_EQ(body["channels"], Json::array({"whatsapp", "email"}));
    }
    InvitationInput none;
    const Json body = invitationBody(none);
    EXPECT_TRUE(body["role"].is_null());
    // With name, e-mail and phone all blank and left out, role is the first key, and it is sent
    // even when null.
    EXPECT_EQ(keysOf(body).front(), "role");
}

TEST(UserReaders, IdsAreWholeNumbersInAnyOfTheirForms) {
    // The number 12, the decimal 12.0 and the text " 12 " all read as 12. A fraction is not
    // rounded, and a boolean does not count as 1.
    const struct {
        Json id;
        std::optional<qint64> read;
    } cases[] = {{12, 12},
                 {12.0, 12},
                 {"12", 12},
                 {" 12 ", 12},
                 {12.5, std::nullopt},
                 {true, std::nullopt},
                 {"x", std::nullopt},
                 {nullptr, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(userId(Json{{"id", c.id}}), c.read) << c.id.dump();
    EXPECT_EQ(userId(Json::object()), std::nullopt);
}

// Stricter than the reading of ids: the text "1" is not active. A null or missing flag also counts
// as switched off.
TEST(UserReaders, OnlyTrueAndOneCountAsActive) {
    const struct {
        Json value;
        bool active;
    } cases[] = {{true, true},   {1, true},    {1.0, true},     {0, false},
                 {false, false}, {"1", false}, {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(userIsActive(Json{{"is_active", c.value}}), c.active) << c.value.dump();
    EXPECT_FALSE(userIsActive(Json::object()));
}

TEST(UserReaders, TheAvatarTakesTheFirstGraphemeUpperCased) {
    // Works on what a reader sees as one character. Taking the first byte or code point would
    // split the accent or the flag in the cases below.
    EXPECT_EQ(avatarLetter(Json("asha")), "A");
    EXPECT_EQ(avatarLetter(Json("e\xCC\x81lise")), "E\xCC\x81");  // e + combining acute
    EXPECT_EQ(avatarLetter(Json("\xF0\x9F\x87\xB9\xF0\x9F\x87\xBFTZ")),
              "\xF0\x9F\x87\xB9\xF0\x9F\x87\xBF");  // a flag is one grapheme of two code points
    EXPECT_EQ(avatarLetter(Json("")), "?");
    EXPECT_EQ(avatarLetter(Json(nullptr)), "?");
    // A number is not turned into text first, so 7 gives the placeholder and not "7".
    EXPECT_EQ(avatarLetter(Json(7)), "?");
}

TEST(UserReaders, RoleTextsAndStartingRole) {
    // The label sent by the server wins; a role without a label that the client does not know
    // falls back to its raw key.
    EXPECT_EQ(userRoleText(Json{{"role", "cashier"}, {"role_label", "Till"}}), "Till");
    EXPECT_EQ(userRoleText(Json{{"role", "made_up_role"}}), "made_up_role");
    EXPECT_EQ(roleEntryLabel(Json{{"label", "Senior"}, {"core", "Cashier"}}), "Cashier (Senior)");
    EXPECT_EQ(roleEntryLabel(Json{{"label", "Agent"}, {"addon", "field"}}),
              "NORIX Field \xC2\xB7 Agent");
    // The "field" add-on gets a prefix, but this one does not, so its label stands alone.
    EXPECT_EQ(roleEntryLabel(Json{{"label", "Agent"}, {"addon", "hr"}}), "Agent");

    // The defaults hold a repeated "a" and a number. Reading them must give a, b and "3": the
    // repeat is dropped, the first order is kept and the number becomes text.
    const Json options = {{"roles", Json::array({kRegionRole, kBranchRole})},
                          {"role_defaults", {{"cashier", {"a", "b", "a", 3}}}}};
    // The cashier is chosen although it is listed second. When it is not offered the first role is
    // taken, and with no roles there is none.
    EXPECT_EQ(startingRole(options), "cashier");
    EXPECT_EQ(startingRole(Json{{"roles", Json::array({kRegionRole})}}), "rm");
    EXPECT_EQ(startingRole(Json::object()), std::nullopt);
    EXPECT_EQ(roleDefaults(options, QStringLiteral("cashier")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("3")}));
    EXPECT_TRUE(roleDefaults(options, QStringLiteral("rm")).isEmpty());
    // A role that is not offered gives an empty definition, not an error, so callers can go on and
    // ask for its scope.
    EXPECT_TRUE(roleDefOf(options, QStringLiteral("owner")).empty());
    EXPECT_EQ(roleScope(roleDefOf(options, QStringLiteral("rm"))), "region");
}

TEST(UserReaders, DeliveryLinesBySentLinkAndAnythingElse) {
    EXPECT_EQ(deliveryLine(QStringLiteral("email"), Json("sent")), "email: sent");
    EXPECT_EQ(deliveryLine(QStringLiteral("whatsapp"), Json("link_ready")),
              "whatsapp: tap the WhatsApp button below to send it");
    EXPECT_EQ(deliveryLine(QStringLiteral("email"), Json("bounced")), "email: not sent (bounced)");
    // A missing status still yields a line, with nothing between the brackets.
    EXPECT_EQ(deliveryLine(QStringLiteral("sms"), Json(nullptr)), "sms: not sent ()");
}

class UsersApiTest : public ApiFixture {
  protected:
    // The base set-up must come first, as signing in needs what it prepares. These tests mount no
    // demo shop and set their own answers.
    void SetUp() override {
        ApiFixture::SetUp();
        signIn();
    }
};

TEST_F(UsersApiTest, RequestsAsSent) {
    backend.answerJson("GET", "/users", 200, Json{{"data", Json::array()}});
    // Without a page argument no page is sent, unlike the staff list, which sends page=1 for the
    // same route.
    awaitTask(UsersApi::list(QString()));
    awaitTask(UsersApi::list(QStringLiteral("asha k")));
    awaitTask(UsersApi::list(QString(), 3));
    const auto lists = backend.requestsTo("GET", "/users");
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0].target, "/api/users");
    // This reads the decoded value, so it checks what the server understands and not how the space
    // was encoded.
    EXPECT_EQ(lists[1].queryValue("search"), "asha k");
    EXPECT_FALSE(lists[1].hasQuery("page"));
    EXPECT_EQ(lists[2].queryValue("page"), "3");
    EXPECT_FALSE(lists[2].hasQuery("search"));

    backend.answerJson("DELETE", "/users/7", 200, Json{{"message", "ok"}});
    awaitTask(UsersApi::deactivate(7));
    EXPECT_TRUE(backend.requestsTo("DELETE", "/users/7").at(0).body.empty());

    // The answer is a refusal, so the update must throw, and the server's own sentence must reach
    // the caller.
    backend.answerJson("PUT", "/users/7", 422,
                       Json{{"message", "The email has already been taken."}});
    try {
        awaitTask(UsersApi::update(7, Json{{"name", "x"}}));
        FAIL() << "a refusal must raise";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "The email has already been taken.");
    }
}

// The demo shop's accounts, as the client meets them.
class DemoUsersTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // Mounted before any sign-in, because signing in is itself answered by the shop.
        demo.mount(backend);
    }
    // Requires the sign-in to be stored, not just accepted, since the calls that follow act as
    // this account. As in other void helpers, a failed ASSERT does not stop the calling test.
    void signInAs(const std::string& email, const std::string& password = demoPassword()) {
        const SignInOutcome out = awaitTask(
            ApiService::signIn(QString::fromStdString(email), QString::fromStdString(password)));
        ASSERT_TRUE(out.stored) << email;
    }
    // Tries the credentials and looks for a token. A wrong password or a switched-off account must
    // come back as an answer without one, since an exception here would end the test.
    bool canSignIn(const std::string& email, const std::string& password) {
        return awaitTask(ApiService::login(QString::fromStdString(email),
                                           QString::fromStdString(password)))
            .contains("token");
    }
    DemoShop demo;
};

TEST_F(DemoUsersTest, OptionsListPagesAndTheSwitchedOffAccount) {
    signInAs(DemoShop::kOwnerEmail);
    const Json options = awaitTask(UsersApi::options());
    EXPECT_GE(listOf(options, "roles").size(), 6u);
    // The owner role exists but is not offered, which is the case where the form has to keep the
    // recorded places.
    EXPECT_FALSE(isOffered(options, QStringLiteral("owner")));
    EXPECT_FALSE(listOf(options, "catalogue").empty());
    EXPECT_EQ(listOf(options, "branches").size(), 2u);
    EXPECT_FALSE(roleDefaults(options, QStringLiteral("cashier")).isEmpty());

    const Json first = awaitTask(UsersApi::list(QString()));
    EXPECT_EQ(listOf(first, "data").size(), 10u);
    // Twelve accounts at ten a page: ten on the first, two on the second.
    EXPECT_EQ(toInt(first, "last_page"), 2);
    const Json second = awaitTask(UsersApi::list(QString(), 2));
    EXPECT_EQ(listOf(second, "data").size(), 2u);

    const Json found = awaitTask(UsersApi::list(QStringLiteral("baraka")));
    ASSERT_EQ(listOf(found, "data").size(), 1u);
    // A switched-off account can still be found in the list; it is marked and not removed.
    EXPECT_FALSE(userIsActive(listOf(found, "data").at(0)));
}

TEST_F(DemoUsersTest, CreateUpdateAndSwitchOffKeepTheirChanges) {
    signInAs(DemoShop::kOwnerEmail);
    const Json options = awaitTask(UsersApi::options());
    UserSaveInput in;
    in.name = QStringLiteral("Asha Store");
    in.email = QStringLiteral("asha@demo.norix.co.tz");
    in.password = QStringLiteral("longenough1");
    in.role = QStringLiteral("storekeeper");
    // The definition comes from the shop's own options, so the branch is kept by the same scope
    // rule the form uses.
    in.roleDef = roleDefOf(options, QStringLiteral("storekeeper"));
    in.branchId = 12;
    in.permissions = QStringList{QStringLiteral("inventory.view"), QStringLiteral("sales.void")};
    const Json created = awaitTask(UsersApi::create(userSaveBody(in)));
    const qint64 id = *userId(field(created, "data"));
    // Read back with a second call, so the checks cover what was stored and not just what the
    // create call answered.
    const Json record = awaitTask(UsersApi::show(id));
    EXPECT_EQ(record["branch_id"], 12);
    EXPECT_EQ(record["effective_permissions"], Json::array({"inventory.view", "sales.void"}));

    // A change without "permissions" keeps the person's rights.
    in.name = QStringLiteral("Asha S.");
    // An empty password is left out of the body, so the update does not try to set a blank one.
    in.password.clear();
    in.permissions.reset();
    awaitTask(UsersApi::update(id, userSaveBody(in)));
    // Reads the shop's record directly and not through the client, so a mistake in the client's
    // reading cannot hide lost rights.
    EXPECT_EQ(demo.staffRecord(static_cast<int>(id))["effective_permissions"],
              Json::array({"inventory.view", "sales.void"}));

    // Account 2 is the cashier's, so the same e-mail and password must stop working straight away.
    awaitTask(UsersApi::deactivate(2));
    EXPECT_FALSE(canSignIn(DemoShop::kCashierEmail, demoPassword()));
    EXPECT_THROW(awaitTask(UsersApi::deactivate(1)), ApiException);  // not oneself
}

TEST_F(DemoUsersTest, InvitationsAnswerSentAndAChatLink) {
    signInAs(DemoShop::kOwnerEmail);
    InvitationInput in;
    in.email = QStringLiteral("new@x.tz");
    in.phone = QStringLiteral("0712 345 678");
    in.role = QStringLiteral("cashier");
    in.channels = {QStringLiteral("email"), QStringLiteral("whatsapp")};
    const Json reply = awaitTask(UsersApi::invite(invitationBody(in)));
    EXPECT_EQ(fieldAt(reply, {"invitation", "delivery", "email"}), "sent");
    // Only the start of the status is compared; the text the client itself knows for this case is
    // "link_ready".
    EXPECT_TRUE(toText(fieldAt(reply, {"invitation", "delivery", "whatsapp"})).startsWith("link"));
    // The spaces in "0712 345 678" are taken out for the link, which gives 0712345678.
    EXPECT_TRUE(toText(reply, "whatsapp_url").startsWith("https://wa.me/0712345678?text="));
    EXPECT_TRUE(toText(reply, "url").startsWith("https://"));

    // WhatsApp is still ticked but there is no number left, so the invitation is refused. The
    // count of 1 below shows that nothing was stored for it.
    in.phone.clear();
    EXPECT_THROW(awaitTask(UsersApi::invite(invitationBody(in))), ApiException);
    EXPECT_EQ(demo.invitationCount(), 1u);
}

TEST_F(DemoUsersTest, TheOwnProfileAndPasswordAreKeptAndTheNextSignInTakesTheNewOne) {
    signInAs(DemoShop::kCashierEmail);
    awaitTask(ApiService::updateUser(
        Json{{"name", "Cashier Two"}, {"email", DemoShop::kCashierEmail}, {"phone", "0755"}}));
    const Json me = awaitTask(ApiService::getUser());
    EXPECT_EQ(me["name"], "Cashier Two");
    EXPECT_EQ(me["phone"], "0755");
    // Editing the profile leaves the creation time as it was.
    EXPECT_EQ(me["created_at"], "2024-03-05T10:00:00Z");

    // These two refusals raise PlainFailure, not the ApiException expected elsewhere: first a
    // wrong current password, then a new one of only six characters.
    EXPECT_THROW(awaitTask(ApiService::changePassword(
                     Json{{"current_password", "wrong"}, {"new_password", "abcdefghij1"}})),
                 PlainFailure);
    EXPECT_THROW(awaitTask(ApiService::changePassword(
                     Json{{"current_password", demoPassword()}, {"new_password", "short1"}})),
                 PlainFailure);
    // Still gives the old password as the current one, so it also proves that the two refused
    // attempts changed nothing.
    awaitTask(ApiService::changePassword(
        Json{{"current_password", demoPassword()}, {"new_password", "abcdefghij1"}}));
    // All three are needed: the old password is dead, the new one works, and the owner's account
    // was not touched.
    EXPECT_FALSE(canSignIn(DemoShop::kCashierEmail, demoPassword()));
    EXPECT_TRUE(canSignIn(DemoShop::kCashierEmail, "abcdefghij1"));
    EXPECT_TRUE(canSignIn(DemoShop::kOwnerEmail, demoPassword()));
}

TEST_F(DemoUsersTest, FaultsWrapTheRoutesALostAnswerStillSwitchedTheAccountOff) {
    signInAs(DemoShop::kOwnerEmail);
    // Registered after the shop was mounted, so this handler takes over the route. It wraps the
    // shop's own handler, which lets the real change happen before the answer is dropped.
    backend.handle("DELETE", "/users/*",
                   withFaults(
                       demo.usersHandler("DELETE", "/users/*"),
                       [](const RecordedRequest&) { return Fault{FaultKind::DropAfter}; }, 0));
    // The kind of exception is left open: what matters is that the caller sees a failure although
    // the shop did the work.
    EXPECT_ANY_THROW(awaitTask(UsersApi::deactivate(27)));
    // The client got no answer, so only the shop's record can show that the account is off. A
    // caller must not read a failed call as proof that nothing changed.
    EXPECT_EQ(demo.staffRecord(27)["is_active"], false);
    backend.handle(
        "GET", "/users/options",
        withFaults(
            demo.usersHandler("GET", "/users/options"),
            [](const RecordedRequest&) { return Fault{FaultKind::ServerErrorBefore}; }, 0));
    // Here the server does answer, with an error, so the failure has a definite type, unlike the
    // lost answer above.
    EXPECT_THROW(awaitTask(UsersApi::options()), ApiException);
}

}  // namespace
}  // namespace norix
