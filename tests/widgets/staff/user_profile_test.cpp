// The own profile: what a record shows, editing and saving it, the password
// dialog's checks and kept texts, and signing out; entered also from More →
// "Profile" on the demo shop.
#include <QLabel>
#include <QToolButton>

#include "app/screens/more_screen.h"
#include "app/screens/staff/user_profile_screen.h"
#include "app/services/secure_store.h"
#include "tests/backend/demo_shop.h"
#include "tests/widgets/staff/users_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// This is only the session's user, stored by signInAs. What the profile shows comes from the GET
// /auth/user answer that each test sets, so the two need not agree.
const Json kCashier = {
    {"id", 2}, {"name", "Asha"}, {"tenant_id", 1}, {"permissions", Json::array()}};

class ProfileTest : public testing::UsersViewTest {
  protected:
    // Goes through the route name, so it relies on the route table that the fixture's SetUp
    // installs. A wrong screen type is recorded as a failure and null is returned; ASSERT_NE is no
    // option here, as it cannot be used in a function that returns a value.
    UserProfileScreen* openProfile() {
        nav->pushNamed(QStringLiteral("/profile"));
        auto* page = dynamic_cast<UserProfileScreen*>(nav->currentScreen());
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Must come before the load it is meant for. Tests call it again to change what the next load
    // brings.
    void answerUser(const Json& record) { backend.answerJson("GET", "/auth/user", 200, record); }
    // Opens the dialog, types the three passwords and presses the button.
    void passwordDialog(const QString& current, const QString& next, const QString& confirm,
                        const QString& button = QStringLiteral("password-change")) {
        // The helper needs the page itself to be reachable, so no dialog may be open when it is
        // called.
        press(QStringLiteral("profile-change-password"));
        QDialog* d = dialogNamed(QStringLiteral("password-dialog"));
        // Ends only this helper, not the calling test, which then goes on to its own waits.
        ASSERT_NE(d, nullptr);
        type(QStringLiteral("password-current"), current, d);
        type(QStringLiteral("password-new"), next, d);
        type(QStringLiteral("password-confirm"), confirm, d);
        press(button, d);
        // Either button has to close the dialog. Returning only then lets the caller press the row
        // again, but the server's answer may still be pending, so callers wait for the message bar
        // as well.
        USERS_WAIT(noDialog(QStringLiteral("password-dialog")));
    }
};

// Missing and empty are different cases. Without a name key the header says "Unknown", while an
// empty name stays empty; the avatar letter is "A" for both. A timestamp is cut to its date, so
// "2024-03-05T10:00:00Z" gives "2024-03-05", while the shorter "2024" is shown whole.
TEST_F(ProfileTest, ARecordShowsItsFieldsAndMissingKeysTheirStandIns) {
    const struct {
        const char* what;
        Json record;
        const char *letter, *name, *role, *store, *joined;
    } cases[] = {
        {"full",
         {{"name", "<b>zawadi</b>"},
          {"email", "z@x.tz"},
          {"phone", "0712"},
          {"role", "branch_manager"},
          {"store_name", "Kariakoo"},
          {"created_at", "2024-03-05T10:00:00Z"}},
         "<",
         "<b>zawadi</b>",
         "BRANCH_MANAGER",
         "Kariakoo",
         "2024-03-05"},
        {"bare", Json::object(), "A", "Unknown", "USER", "Not assigned", "N/A"},
        {"short date",
         {{"name", ""}, {"created_at", "2024"}},
         "A",
         "",
         "USER",
         "Not assigned",
         "2024"},
    };
    signInAs(kCashier);
    for (const auto& c : cases) {
        answerUser(c.record);
        UserProfileScreen* page = openProfile();
        USERS_WAIT(!page->state().loading);
        // Widgets given up with deleteLater are destroyed now, so the lookups below cannot find
        // one that the loaded page has already replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(textOf(QStringLiteral("profile-avatar"), page), QString::fromUtf8(c.letter))
            << c.what;
        EXPECT_EQ(textOf(QStringLiteral("profile-header-name"), page), QString::fromUtf8(c.name))
            << c.what;
        // text() returns the same string whether or not the label renders markup, so the
        // comparison above cannot tell. Only the plain format proves that "<b>zawadi</b>" appears
        // with its tags.
        EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("profile-header-name"), page)->textFormat(),
                  Qt::PlainText);
        EXPECT_EQ(textOf(QStringLiteral("profile-role"), page), QString::fromUtf8(c.role))
            << c.what;
        EXPECT_EQ(textOf(QStringLiteral("profile-store"), page), QString::fromUtf8(c.store))
            << c.what;
        EXPECT_EQ(textOf(QStringLiteral("profile-joined"), page), QString::fromUtf8(c.joined))
            << c.what;
        EXPECT_EQ(textOf(QStringLiteral("profile-name"), page), toText(c.record, "name")) << c.what;
        EXPECT_TRUE(requireByKey<QLineEdit>(QStringLiteral("profile-phone"), page)->isReadOnly());
        nav->pop();
        // Lets the event loop run once after the pop, before the next case pushes the same route.
        QTest::qWait(0);
    }
}

// A form without a loaded record could overwrite the real one with blanks, so neither button may
// exist after a failed load.
TEST_F(ProfileTest, AProfileThatFailedToLoadOffersNoEditAndNoSave) {
    signInAs(kCashier);
    backend.answerJson("GET", "/auth/user", 500, {{"message", "down"}});
    openProfile();
    USERS_WAIT(findByKey<QLabel>(QStringLiteral("profile-failed")));
    EXPECT_EQ(textOf(QStringLiteral("profile-failed")), "Failed to load profile");
    // The bar names the status code, 500, and not the server's own text "down".
    USERS_WAIT(barShown("Failed to load profile: Exception: Failed to load user: 500"));
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("profile-edit")), nullptr);
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("profile-save")), nullptr);
    EXPECT_TRUE(backend.requestsTo("PUT", "/auth/profile").empty());
}

// Runs one refused and one accepted save over the same typed texts, so the second request also
// proves that the refusal lost nothing.
TEST_F(ProfileTest, SavingSendsTheTextsUntrimmedAndAFailureKeepsEditing) {
    signInAs(kCashier);
    answerUser({{"name", "Asha"}, {"email", "a@x.tz"}, {"phone", "0712"}});
    openProfile();
    USERS_WAIT(findByKey<QToolButton>(QStringLiteral("profile-edit")));
    press(QStringLiteral("profile-edit"));
    // The save button takes the place of the edit button, so its presence is the sign of edit mode
    // here and after the refused save.
    USERS_WAIT(findByKey<QToolButton>(QStringLiteral("profile-save")));
    EXPECT_FALSE(requireByKey<QLineEdit>(QStringLiteral("profile-name"))->isReadOnly());
    // The spaces around the name are deliberate: they show below that the screen sends the text as
    // typed.
    type(QStringLiteral("profile-name"), QStringLiteral(" Asha K "));
    type(QStringLiteral("profile-phone"), QString());

    backend.answerJson("PUT", "/auth/profile", 422, {{"message", "no"}});
    press(QStringLiteral("profile-save"));
    USERS_WAIT(barShown("Error: Exception: Failed to update user: 422"));
    EXPECT_NE(findByKey<QToolButton>(QStringLiteral("profile-save")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("profile-name")), " Asha K ");

    // Both answers have to be in place before the press, because a successful save is followed by
    // a fresh GET of the record.
    backend.answerJson("PUT", "/auth/profile", 200, {{"message", "ok"}});
    // The name comes back without its spaces. The header can therefore read "Asha K" only if it
    // shows the reloaded record and not the typed " Asha K ".
    answerUser({{"name", "Asha K"}, {"email", "a@x.tz"}, {"phone", ""}});
    press(QStringLiteral("profile-save"));
    USERS_WAIT(barShown("Profile updated successfully"));
    const auto puts = backend.requestsTo("PUT", "/auth/profile");
    ASSERT_EQ(puts.size(), 2u);
    // Compared as raw text, so the order of the keys counts, and the cleared phone must be sent as
    // an empty string instead of being left out.
    EXPECT_EQ(puts[1].body, R"({"name":" Asha K ","email":"a@x.tz","phone":""})");
    USERS_WAIT(textOf(QStringLiteral("profile-header-name")) == "Asha K");
    EXPECT_NE(findByKey<QToolButton>(QStringLiteral("profile-edit")), nullptr);
    // One load on opening and one after the accepted save; the refused save fetched nothing.
    EXPECT_EQ(backend.requestsTo("GET", "/auth/user").size(), 2u);
}

TEST_F(ProfileTest, PasswordChecksComeInOrderAndTypedTextsStayUntilAChangeSucceeds) {
    signInAs(kCashier);
    answerUser({{"name", "Asha"}});
    openProfile();
    USERS_WAIT(findByKey<QAbstractButton>(QStringLiteral("profile-change-password")));

    // Breaks two rules at once, being different and too short, so the bar shows which check comes
    // first.
    passwordDialog(QStringLiteral("old"), QStringLiteral("short"), QStringLiteral("shirt"));
    USERS_WAIT(barShown("Passwords do not match"));
    // The two texts match, which leaves the strength rule: nine characters, one below the minimum,
    // and no letters.
    passwordDialog(QStringLiteral("old"), QStringLiteral("123456789"), QStringLiteral("123456789"));
    USERS_WAIT(barShown("At least 10 characters, with letters and numbers."));
    EXPECT_TRUE(backend.requestsTo("POST", "/auth/change-password").empty());

    // Cancel keeps what was typed for the next opening.
    passwordDialog(QStringLiteral(" old pw "), QStringLiteral("abcdefghi1"),
                   QStringLiteral("abcdefghi1"), QStringLiteral("password-cancel"));
    backend.answerJson("POST", "/auth/change-password", 422, {{"message", "wrong"}});
    press(QStringLiteral("profile-change-password"));
    QDialog* d = dialogNamed(QStringLiteral("password-dialog"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("password-current"), d)->text(), " old pw ");
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("password-new"), d)->echoMode(),
              QLineEdit::Password);
    press(QStringLiteral("password-change"), d);
    USERS_WAIT(barShown("Error: Exception: Failed to change password: 422"));
    // Index 0 is right because the failed checks and the cancelled dialog sent nothing. The
    // current password keeps its spaces, and the confirmation is not part of the request.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/change-password").at(0).json(),
              (Json{{"current_password", " old pw "}, {"new_password", "abcdefghi1"}}));

    // The refusal kept the texts as well, so this second attempt goes out without typing anything.
    backend.answerJson("POST", "/auth/change-password", 200, {{"message", "ok"}});
    press(QStringLiteral("profile-change-password"));
    d = dialogNamed(QStringLiteral("password-dialog"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("password-new"), d)->text(), "abcdefghi1");
    press(QStringLiteral("password-change"), d);
    USERS_WAIT(barShown("Password changed successfully"));
    press(QStringLiteral("profile-change-password"));
    d = dialogNamed(QStringLiteral("password-dialog"));
    ASSERT_NE(d, nullptr);
    // Only a successful change empties the fields.
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("password-current"), d)->text(), "");
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("password-confirm"), d)->text(), "");
    press(QStringLiteral("password-cancel"), d);
}

// The answer takes 800 ms. passwordDialog returns as soon as the dialog has closed, so the next
// press on the row falls while the change is still being sent.
TEST_F(ProfileTest, WhileAPasswordChangeIsSentTheRowOpensNothing) {
    signInAs(kCashier);
    answerUser({{"name", "Asha"}});
    Answer slow = Answer::json(200, {{"message", "ok"}});
    slow.delayMs = 800;
    backend.answer("POST", "/auth/change-password", slow);
    openProfile();
    USERS_WAIT(findByKey<QAbstractButton>(QStringLiteral("profile-change-password")));
    passwordDialog(QStringLiteral("old"), QStringLiteral("abcdefghi1"),
                   QStringLiteral("abcdefghi1"));
    // press also asserts that the button is enabled, so the row must stay enabled and simply do
    // nothing.
    press(QStringLiteral("profile-change-password"));
    // Long enough for a dialog to appear, yet well inside the 800 ms delay.
    QTest::qWait(100);
    EXPECT_TRUE(noDialog(QStringLiteral("password-dialog")));
    USERS_WAIT(barShown("Password changed successfully"));
    EXPECT_EQ(backend.requestsTo("POST", "/auth/change-password").size(), 1u);
    // Once the answer is in, the row has to work again.
    press(QStringLiteral("profile-change-password"));
    EXPECT_NE(dialogNamed(QStringLiteral("password-dialog")), nullptr);
}

// A cashier on the demo shop: More → "Profile", the phone changed, a
// mismatched password, the password changed, signed out for good.
TEST_F(ProfileTest, ACashierChangesPhoneAndPasswordThenLogsOutWithNoWayBack) {
    // From here the demo shop answers the requests and keeps the changes, so the results can be
    // checked in its records.
    DemoShop demo;
    demo.mount(backend);
    signInDemo(DemoShop::kCashierEmail, demoPassword());
    MoreHooks::forgetPushToken = nullptr;
    auto* more = new MoreScreen(QList<AppTab>{});
    nav->push(more, QStringLiteral("more"));
    press(QStringLiteral("more-profile"));
    USERS_WAIT(dynamic_cast<UserProfileScreen*>(nav->currentScreen()));
    USERS_WAIT(findByKey<QToolButton>(QStringLiteral("profile-edit")));
    EXPECT_EQ(textOf(QStringLiteral("profile-name")), "Demo Cashier");
    press(QStringLiteral("profile-edit"));
    USERS_WAIT(findByKey<QToolButton>(QStringLiteral("profile-save")));
    type(QStringLiteral("profile-phone"), QStringLiteral("0755 123 456"));
    press(QStringLiteral("profile-save"));
    USERS_WAIT(barShown("Profile updated successfully"));
    // Read from the shop's own record, which proves the save arrived and not merely that the
    // screen says so.
    EXPECT_EQ(toText(demo.staffRecord(2), "phone"), "0755 123 456");

    const QString next = QStringLiteral("kahawa2025x");
    // Differs from the new password in the last letter only.
    passwordDialog(QString::fromStdString(demoPassword()), next, QStringLiteral("kahawa2025y"));
    USERS_WAIT(barShown("Passwords do not match"));
    passwordDialog(QString::fromStdString(demoPassword()), next, next);
    USERS_WAIT(barShown("Password changed successfully"));

    press(QStringLiteral("profile-logout"));
    // The whole list is compared: signing out must leave the login route alone on the stack, with
    // no earlier screen to return to.
    USERS_WAIT(nav->routeNames() == QStringList{"/login"});
    EXPECT_FALSE(nav->canPop());
    EXPECT_FALSE(awaitTask(ApiService::getToken()).has_value());
    EXPECT_TRUE(Session::user().value().empty());
    // Signing in with the new password shows that the shop really stored the change.
    EXPECT_TRUE(awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kCashierEmail), next))
                    .contains("token"));
}

}  // namespace
}  // namespace norix
