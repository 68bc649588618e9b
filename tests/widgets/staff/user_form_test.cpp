// The user form: how it fills from a record, what its body carries (roles the
// options do not offer, self-editing, records without their permissions), the
// permission panel, the PIN and password fields, refusals; and the owner's
// round on the demo shop from the "Users" tab.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/screens/main_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/screens/staff/users_screen.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/row_clicks.h"
#include "tests/widgets/staff/users_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// The id matters: a record with id 7 is the signed-in user's own account, and any other id is
// someone else's.
const Json kMe = {
    {"id", 7}, {"name", "Amina"}, {"tenant_id", 1}, {"permissions", {"users.manage"}}};

// The four roles cover the scopes own, branch and region, plus one that needs a supplier. Cashier
// is not first, so a form that starts on it did not just take the first entry. Only cashier and
// storekeeper have default permissions, and neither shop 99 nor the role "owner" is offered, which
// several tests rely on.
const Json kOptions = {
    {"roles", Json::array({{{"key", "storekeeper"}, {"label", "Storekeeper"}, {"scope", "own"}},
                           {{"key", "cashier"}, {"label", "Cashier"}, {"scope", "branch"}},
                           {{"key", "rm"}, {"label", "Regional"}, {"scope", "region"}},
                           {{"key", "sup"}, {"label", "Supplier"}, {"needs_supplier", true}}})},
    {"role_defaults",
     {{"cashier", {"sales.checkout", "sales.view"}}, {"storekeeper", {"inventory.view"}}}},
    {"branches",
     Json::array({{{"id", 11}, {"name", "Kariakoo"}}, {{"id", 12}, {"name", "Mwenge"}}})},
    {"suppliers", Json::array({{{"id", 5}, {"name", "Pwani"}, {"code", "P1"}}})},
    {"catalogue",
     Json::array(
         {{{"label", "Selling"},
           {"permissions",
            Json::array({{{"key", "sales.checkout"}, {"label", "Checkout"}, {"action", "create"}},
                         {{"key", "sales.view"}, {"label", "View"}, {"action", "view"}},
                         {{"key", "sales.void"}, {"label", "Void"}, {"action", "delete"}}})}}})}};

// Fills shop, region and supplier all at once, so a test can see which of them a role keeps in the
// body. is_active is the number 1, yet it has to be sent as a boolean. The permissions differ from
// the cashier defaults, which tells recorded ticks from default ones.
Json record(int id, const std::string& role) {
    return {{"id", id},          {"name", "Neema"},
            {"email", "n@x.tz"}, {"phone", "0712"},
            {"role", role},      {"branch_id", 99},
            {"region", "Pwani"}, {"supplier_id", 5},
            {"is_active", 1},    {"effective_permissions", {"sales.void", "sales.view"}}};
}

// Signs in as kMe and opens the form on the navigator, so that saving can complete a real route.
// The helpers drive the widgets by their keys.
class UserFormTest : public testing::UsersViewTest {
  protected:
    void SetUp() override {
        UsersViewTest::SetUp();
        signInAs(kMe);
    }
    // Takes the options and the record to edit, or no record for a new account. The placeholder
    // page is pushed only on an empty navigator, so a test may open several forms in turn. route
    // is overwritten each time and refers to the latest form.
    UserFormScreen* openForm(Json options, std::optional<Json> rec) {
        // The users list lies below, so the form can go back to it.
        if (nav->depth() == 0) nav->push(new QWidget, QStringLiteral("below"));
        auto* form = new UserFormScreen(std::move(options), std::move(rec));
        route = nav->push(form);
        return form;
    }
    // Picks a role the way a user would. QComboBox emits activated only on user interaction, not
    // from setCurrentIndex, so it is emitted by hand. An unknown label fails the assertion, which
    // returns from this helper but does not stop the calling test.
    void chooseRole(const QString& label) {
        auto* box = requireByKey<QComboBox>(QStringLiteral("user-role"));
        const int i = box->findText(label);
        ASSERT_GE(i, 0) << label.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
        // Widgets released with deleteLater are destroyed now, so later lookups by key cannot find
        // those from before the role change.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A click toggles, so calling this on a ticked box clears it.
    void tick(const QString& key) { requireByKey<QCheckBox>(key)->click(); }
    // Returns the body of the latest matching request, or JSON null when none was sent, so that a
    // missing request shows up as a failed comparison.
    Json sentBody(const std::string& method, const std::string& path) {
        const auto sent = backend.requestsTo(method, path);
        return sent.empty() ? Json() : sent.back().json();
    }
    Route route;
};

TEST_F(UserFormTest, ANewAccountStartsAsCashierWithItsTicksAndSendsActive) {
    backend.answerJson("POST", "/users", 201, {{"message", "ok"}});
    UserFormScreen* form = openForm(kOptions, std::nullopt);
    EXPECT_EQ(textOf(QStringLiteral("user-form-title")), "Add user");
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("user-role"))->currentText(), "Cashier");
    // A new account has no active box, yet the body below still says it is active.
    EXPECT_EQ(findByKey<QCheckBox>(QStringLiteral("user-active")), nullptr);
    type(QStringLiteral("user-name"), QStringLiteral("  Asha "));
    // The spaces are deliberate: the name is trimmed, while the password must arrive exactly as
    // typed.
    type(QStringLiteral("user-password"), QStringLiteral(" secret pw "));
    auto* pin = requireByKey<QLineEdit>(QStringLiteral("user-pin"));
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    // Seven characters are cut to six, "12a456". The letter stays, so the field limits the length
    // but not the kind of character.
    type(QStringLiteral("user-pin"), QStringLiteral("12a4567"));
    EXPECT_EQ(pin->text(), "12a456");
    press(QStringLiteral("user-save"));
    USERS_WAIT(route.isCompleted());
    EXPECT_EQ(route.completedValue(), QVariant(true));
    const Json body = sentBody("POST", "/users");
    EXPECT_EQ(body["name"], "Asha");
    EXPECT_EQ(body["role"], "cashier");
    // No shop was chosen, so the key is sent with null and not left out.
    EXPECT_TRUE(body["branch_id"].is_null());
    EXPECT_EQ(body["is_active"], true);
    EXPECT_EQ(body["password"], " secret pw ");
    EXPECT_EQ(body["pin"], "12a456");
    // These are the cashier entries of role_defaults, sent although the panel was never opened.
    EXPECT_EQ(body["permissions"], Json::array({"sales.checkout", "sales.view"}));
    Q_UNUSED(form);
}

TEST_F(UserFormTest, AnUnofferedRoleIsSentAsRecordedUnlessAnotherIsPicked) {
    // For id 7 the role box, the permission panel and the active box must all be missing. For id
    // 30 all three must exist, so each check compares "not found" with self.
    for (const int id : {7, 30}) {  // oneself, and someone else
        backend.answerJson("PUT", "/users/" + std::to_string(id), 200, {{"message", "ok"}});
        UserFormScreen* form = openForm(kOptions, record(id, "owner"));
        const bool self = id == 7;
        EXPECT_EQ(findByKey<QComboBox>(QStringLiteral("user-role"), form) == nullptr, self);
        EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("user-permissions"), form) == nullptr,
                  self);
        EXPECT_EQ(findByKey<QCheckBox>(QStringLiteral("user-active"), form) == nullptr, self);
        Json body = form->saveBody();
        EXPECT_EQ(body["role"], "owner") << id;
        EXPECT_EQ(body["branch_id"], 99) << id;
        EXPECT_EQ(body["region"], "Pwani") << id;
        EXPECT_EQ(body["supplier_id"], 5) << id;
        EXPECT_EQ(body["is_active"], true) << id;
        // One's own permissions are left out of the body entirely, while someone else's are sent
        // in the order of the record.
        EXPECT_EQ(body.contains("permissions"), !self) << id;
        if (!self) {
            EXPECT_EQ(body["permissions"], Json::array({"sales.void", "sales.view"}));
            // "owner" is not among the options, so nothing is selected, and the recorded role is
            // sent until another one is picked.
            EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("user-role"), form)->currentIndex(),
                      -1);
            // A region role keeps only the region: shop 99 and supplier 5 turn into null. It has
            // no entry in role_defaults, so the recorded permissions give way to an empty list.
            chooseRole(QStringLiteral("Regional"));
            body = form->saveBody();
            EXPECT_EQ(body["role"], "rm");
            EXPECT_TRUE(body["branch_id"].is_null());
            EXPECT_EQ(body["region"], "Pwani");
            EXPECT_TRUE(body["supplier_id"].is_null());
            EXPECT_EQ(body["permissions"], Json::array());
        }
        press(QStringLiteral("user-save"), form);
        USERS_WAIT(route.isCompleted());
        EXPECT_EQ(sentBody("PUT", "/users/" + std::to_string(id))["role"], self ? "owner" : "rm");
    }
}

TEST_F(UserFormTest, ARecordWithoutItsPermissionsKeepsThemUntilATickOrRoleChanges) {
    Json rec = record(30, "cashier");
    // Without this key the form cannot know what the user really holds, so the body must not
    // mention permissions until something changes.
    rec.erase("effective_permissions");
    UserFormScreen* form = openForm(kOptions, rec);
    EXPECT_FALSE(form->saveBody().contains("permissions"));
    press(QStringLiteral("user-permissions"));
    // The panel falls back on the role's defaults for display, so "View" is ticked although the
    // record said nothing.
    EXPECT_TRUE(requireByKey<QCheckBox>(QStringLiteral("perm-sales.view"))->isChecked());
    // One tick is enough to send the whole list: the two cashier defaults, followed by the newly
    // ticked key.
    tick(QStringLiteral("perm-sales.void"));
    EXPECT_EQ(form->saveBody()["permissions"],
              Json::array({"sales.checkout", "sales.view", "sales.void"}));
}

TEST_F(UserFormTest, ARoleChangeResetsTicksKeepsPlacesAndASupplierRoleHidesThePanel) {
    UserFormScreen* form = openForm(kOptions, record(30, "cashier"));
    EXPECT_EQ(textOf(QStringLiteral("user-form-title")), "Edit user");
    // Shop 99 is not among the options: none shown, still sent.
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("user-shop"))->currentIndex(), -1);
    EXPECT_EQ(form->saveBody()["branch_id"], 99);
    press(QStringLiteral("user-permissions"));
    tick(QStringLiteral("perm-sales.checkout"));
    // A new tick goes to the end, after the two recorded ones, so the order follows the ticking
    // and not the catalogue.
    EXPECT_EQ(form->state().ticks, (QStringList{"sales.void", "sales.view", "sales.checkout"}));

    chooseRole(QStringLiteral("Storekeeper"));
    // The new role's defaults replace the ticks instead of being merged with them. Going back to
    // Cashier below gives that role's defaults too, not the earlier manual choice.
    EXPECT_EQ(form->state().ticks, QStringList{"inventory.view"});
    // The shop survives the change to a role with scope "own", even though it cannot be shown in
    // the box.
    EXPECT_EQ(form->saveBody()["branch_id"], 99);
    chooseRole(QStringLiteral("Cashier"));
    EXPECT_EQ(form->state().ticks, (QStringList{"sales.checkout", "sales.view"}));
    EXPECT_TRUE(form->state().panelOpen);

    // The recorded supplier 5 was kept through the earlier role changes and is selected again
    // here. This role sends the supplier without a shop or permissions.
    chooseRole(QStringLiteral("Supplier"));
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("user-permissions"), form), nullptr);
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("user-supplier"))->currentText(),
              "Pwani (P1)");
    const Json body = form->saveBody();
    EXPECT_EQ(body["supplier_id"], 5);
    EXPECT_TRUE(body["branch_id"].is_null());
    EXPECT_FALSE(body.contains("permissions"));
}

TEST_F(UserFormTest, ARefusalAndNoConnectionShowUnderTheFormAndKeepWhatWasTyped) {
    backend.answerJson(
        "POST", "/users", 422,
        {{"message", "x"}, {"errors", {{"email", {"The email has already been taken."}}}}});
    // Empty options offer no roles or shops, so the form must still open and save, with a null
    // role in the body.
    openForm(Json::object(), std::nullopt);
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("user-shop")), nullptr);
    type(QStringLiteral("user-email"), QStringLiteral("a@x.tz"));
    press(QStringLiteral("user-save"));
    USERS_WAIT(findByKey<QLabel>(QStringLiteral("user-form-error")));
    // The message for the field is shown, not the general "x" of the reply.
    EXPECT_EQ(textOf(QStringLiteral("user-form-error")), "The email has already been taken.");
    EXPECT_EQ(textOf(QStringLiteral("user-email")), "a@x.tz");
    EXPECT_TRUE(sentBody("POST", "/users")["role"].is_null());
    backend.answer("POST", "/users", Answer::dropped());
    press(QStringLiteral("user-save"));
    // The label from the first refusal may still be there, so the wait also checks its text. The
    // label is looked up first, because textOf needs it to exist.
    USERS_WAIT(findByKey<QLabel>(QStringLiteral("user-form-error")) &&
               textOf(QStringLiteral("user-form-error")) == "No connection");
    // A failed save leaves the route open, so the user can correct the form or try again.
    EXPECT_FALSE(route.isCompleted());
}

}  // namespace
}  // namespace norix
