// Inviting someone: the channel chips in tick order, the body by the role's
// scope, refusals, the result dialog's lines, the link copied, the chat link
// offered only as a web link; and the owner's round on the demo shop from
// the users list.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/screens/staff/users_screen.h"
#include "platform/registry.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/fake_platform.h"
#include "tests/support/row_clicks.h"
#include "tests/widgets/staff/users_fixture.h"

namespace norix {
namespace {

// Drives the invite screen and the users list through widgets found by key, and checks both what
// is shown and what the back-end receives. The fixture signs in, registers a launcher that records
// addresses, and opens the invite screen above a blank page so that its route can complete. The
// first three tests script each reply by hand. The last mounts the demo shop as the back-end; its
// steps share one search field and one list, so they depend on their order.
const Json kMe = {
    {"id", 7}, {"name", "Amina"}, {"tenant_id", 1}, {"permissions", {"users.manage"}}};

// The three roles differ in shape: one with a region scope, one with a branch scope, and one with
// an add-on and no scope. Their order matters, as the tests expect Cashier to be preselected
// although it is second, and read Agent at index 2.
const Json kOptions = {
    {"roles", Json::array({{{"key", "rm"}, {"label", "Regional"}, {"scope", "region"}},
                           {{"key", "cashier"}, {"label", "Cashier"}, {"scope", "branch"}},
                           {{"key", "agent"}, {"label", "Agent"}, {"addon", "field"}}})},
    {"branches", Json::array({{{"id", 11}, {"name", "Kariakoo"}}})}};

class InviteTest : public testing::UsersViewTest {
  protected:
    void SetUp() override {
        UsersViewTest::SetUp();
        signInAs(kMe);
        // Registered before a screen is opened, so a chat link pressed in a test lands in the
        // opened list and not in a browser.
        launcher = std::make_shared<fakes::FakeUrlLauncher>();
        platform::Registry::set<platform::UrlLauncher>(launcher);
    }
    // Each call pushes a new blank page and a new screen and overwrites route, so route belongs to
    // the latest screen only.
    InviteScreen* openInvite(Json options = kOptions) {
        nav->push(new QWidget, QStringLiteral("below"));
        auto* page = new InviteScreen(std::move(options));
        // The route is how the tests see that the screen closed, and with which value.
        route = nav->push(page);
        return page;
    }
    std::shared_ptr<fakes::FakeUrlLauncher> launcher;
    Route route;
};

// Email is ticked from the start. The presses give: email; email, whatsapp; whatsapp; none;
// whatsapp; whatsapp, email.
TEST_F(InviteTest, ChipsKeepTickOrderAndNoneLeftMeansNoSend) {
    InviteScreen* page = openInvite();
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("invite-role"))->currentText(), "Cashier");
    // A role with an add-on gets a prefix before its label; the two bytes are the middle dot in
    // UTF-8.
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("invite-role"))->itemText(2),
              "NORIX Field \xC2\xB7 Agent");
    press(QStringLiteral("invite-channel-whatsapp"));
    press(QStringLiteral("invite-channel-email"));
    EXPECT_EQ(page->state().channels, QStringList{"whatsapp"});
    press(QStringLiteral("invite-channel-whatsapp"));
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("invite-send"))->isEnabled());
    press(QStringLiteral("invite-channel-whatsapp"));
    press(QStringLiteral("invite-channel-email"));
    // Email was ticked first at the start but now comes second: a chip ticked again goes to the
    // end and does not get its old place back.
    EXPECT_EQ(page->state().channels, (QStringList{"whatsapp", "email"}));
}

TEST_F(InviteTest, ARefusalShowsInRedAndKeepsTheScreenOpen) {
    // The reply has both a general message and one for a field; the field's message is the one
    // that must be shown.
    backend.answerJson("POST", "/invitations", 422,
                       {{"message", "x"}, {"errors", {{"phone", {"A phone number is needed."}}}}});
    openInvite();
    type(QStringLiteral("invite-email"), QStringLiteral(" a@x.tz "));
    auto* shop = requireByKey<QComboBox>(QStringLiteral("invite-shop"));
    shop->setCurrentIndex(0);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself.
    emit shop->activated(0);
    press(QStringLiteral("invite-send"));
    USERS_WAIT(findByKey<QLabel>(QStringLiteral("invite-error")));
    EXPECT_EQ(textOf(QStringLiteral("invite-error")), "A phone number is needed.");
    // Compared as text, which also fixes the order of the keys and the nulls. The role is limited
    // to a branch, so branch_id carries the shop's 11 and region is null; the spaces around the
    // address are gone.
    EXPECT_EQ(backend.requestsTo("POST", "/invitations").at(0).body,
              R"({"email":"a@x.tz","role":"cashier","branch_id":11,"region":null,)"
              R"("supplier_id":null,"channels":["email"]})");
    backend.answer("POST", "/invitations", Answer::dropped());
    press(QStringLiteral("invite-send"));
    // The label may still be there from the first refusal, so waiting for it alone could end too
    // early; the wait needs the new text as well.
    USERS_WAIT(findByKey<QLabel>(QStringLiteral("invite-error")) &&
               textOf(QStringLiteral("invite-error")) == "No connection");
    // Trimming touches only what is sent; the field keeps what was typed.
    EXPECT_EQ(textOf(QStringLiteral("invite-email")), " a@x.tz ");
    EXPECT_FALSE(route.isCompleted());
}

// One screen is opened per reply: a web link, a link with another scheme, and no link. Only the
// first may give a button.
TEST_F(InviteTest, TheResultShowsEachChannelAndOffersOnlyAWebChatLink) {
    const struct {
        const char* chat;
        bool button;
    } cases[] = {{"https://wa.me/255712345678?text=Karibu", true},
                 {"javascript:alert(1)", false},
                 {nullptr, false}};
    for (const auto& c : cases) {
        Json reply = {
            {"invitation",
             {{"delivery", {{"whatsapp", "link_ready"}, {"email", "bounced"}, {"sms", "sent"}}}}},
            {"url", "https://app.norix.co.tz/invite/abc"}};
        // For the null case the key is left out altogether, not sent as null.
        if (c.chat) reply["whatsapp_url"] = c.chat;
        backend.answerJson("POST", "/invitations", 201, reply);
        // The launcher is shared by the turns of the loop, so its list is emptied to make the
        // counts below belong to this case.
        launcher->opened.clear();
        openInvite();
        // Nothing has been typed: the screen sends even so and leaves it to the back-end to
        // refuse.
        press(QStringLiteral("invite-send"));
        QDialog* d = dialogNamed(QStringLiteral("invite-result"));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(textOf(QStringLiteral("invite-line-whatsapp"), d),
                  "whatsapp: tap the WhatsApp button below to send it");
        // A delivery word other than the known good ones is shown as a failure with the word
        // itself in brackets.
        EXPECT_EQ(textOf(QStringLiteral("invite-line-email"), d), "email: not sent (bounced)");
        EXPECT_EQ(textOf(QStringLiteral("invite-line-sms"), d), "sms: sent");
        press(QStringLiteral("invite-copy"), d);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://app.norix.co.tz/invite/abc");
        auto* chat = findByKey<QPushButton>(QStringLiteral("invite-whatsapp"), d);
        EXPECT_EQ(chat != nullptr, c.button) << (c.chat ? c.chat : "none");
        if (chat) {
            QTest::mouseClick(chat, Qt::LeftButton);
            USERS_WAIT(launcher->opened.size() == 1);
            EXPECT_EQ(launcher->opened[0].toString(), c.chat);
            // Opening the chat must leave the dialog up, so that the link can still be copied.
            EXPECT_TRUE(d->isVisible());
        }
        // Closing the dialog any way also closes the screen with true.
        d->reject();
        USERS_WAIT(route.isCompleted());
        EXPECT_EQ(route.completedValue(), QVariant(true));
        // Counted after closing, so it also shows that closing the dialog opens nothing.
        EXPECT_TRUE(launcher->opened.size() == (c.button ? 1u : 0u));
        // Takes away the blank page that openInvite pushed, so the next turn starts from the same
        // stack.
        nav->pop();
    }
}

// The owner on the demo shop: searches, adds a storekeeper with a shop and
// one extra tick, edits their own account, invites by WhatsApp and copies
// the link, and switches a user off.
TEST_F(InviteTest, TheOwnersRoundOnTheDemoShop) {
    // From here the demo shop answers instead of scripted replies, and its owner takes the place
    // of the account signed in by SetUp.
    DemoShop demo;
    demo.mount(backend);
    signInDemo(DemoShop::kOwnerEmail, demoPassword());
    auto* page = new UsersScreen();
    nav->push(page, QStringLiteral("users"));
    // Looked up again at each use, so no pointer is kept over a reload. It can be null while the
    // list is not shown, which is why the waits test list() first.
    auto list = [] { return findByKey<UsersList>(QStringLiteral("users-list")); };
    auto clickRow = [&](const QString& key) {
        return testing::clickRowWhenShown([&] { return list(); },
                                          [&, key] { return list()->pointOf(key); });
    };
    USERS_WAIT(list() && list()->model()->rowCount() == 10);

    // Search.
    type(QStringLiteral("users-search"), QStringLiteral("neema"));
    QTest::keyClick(requireByKey<QLineEdit>(QStringLiteral("users-search")), Qt::Key_Return);
    USERS_WAIT(list() && list()->model()->rowCount() == 1);
    EXPECT_EQ(list()->shownTexts("user-21").value(2),
              "Storekeeper · Tawi la Mwenge\nneema@demo.norix.co.tz");

    // Add a storekeeper with a shop and one more tick.
    press(QStringLiteral("users-add"));
    USERS_WAIT(dynamic_cast<UserFormScreen*>(nav->currentScreen()));
    auto* form = dynamic_cast<UserFormScreen*>(nav->currentScreen());
    type(QStringLiteral("user-name"), QStringLiteral("Asha Stoo"));
    type(QStringLiteral("user-email"), QStringLiteral("asha@demo.norix.co.tz"));
    type(QStringLiteral("user-password"), QStringLiteral("stoo2025ok"));
    auto* role = requireByKey<QComboBox>(QStringLiteral("user-role"));
    // The role is found by its key, so the test does not depend on its label or place in the list.
    const int store = role->findData(QStringLiteral("storekeeper"));
    role->setCurrentIndex(store);
    emit role->activated(store);
    // Widgets handed to deleteLater are destroyed here, so the next lookup by key cannot find an
    // old one that is waiting to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* shop = requireByKey<QComboBox>(QStringLiteral("user-shop"));
    // The entry at index 1 is the shop whose id, 12, is expected in the body.
    shop->setCurrentIndex(1);
    emit shop->activated(1);
    press(QStringLiteral("user-permissions"));
    requireByKey<QCheckBox>(QStringLiteral("perm-sales.void"))->click();
    // Copied before saving, because the form closes once the save succeeds.
    const QStringList ticks = form->state().ticks;
    press(QStringLiteral("user-save"));
    USERS_WAIT(nav->currentScreen() == page);
    const Json body = backend.requestsTo("POST", "/users").at(0).json();
    EXPECT_EQ(body["role"], "storekeeper");
    EXPECT_EQ(body["branch_id"], 12);
    // The tick made by hand comes last, and the count below shows that the whole list of ticks is
    // sent, not just the added one.
    EXPECT_EQ(body["permissions"].back(), "sales.void");
    EXPECT_EQ(body["permissions"].size(), static_cast<std::size_t>(ticks.size()));

    // The owner's own account: no role field, the role unchanged.
    type(QStringLiteral("users-search"), QStringLiteral("owner"));
    QTest::keyClick(requireByKey<QLineEdit>(QStringLiteral("users-search")), Qt::Key_Return);
    // The search before this one also left one row, so the count alone could be met by the old
    // list; the wait asks for the owner's row too.
    USERS_WAIT(list() && list()->model()->rowCount() == 1 &&
               !list()->shownTexts("user-1").isEmpty());
    EXPECT_EQ(list()->shownTexts("user-1").value(3), "YOU");
    ASSERT_TRUE(clickRow(QStringLiteral("user-1")));
    USERS_WAIT(dynamic_cast<UserFormScreen*>(nav->currentScreen()));
    EXPECT_EQ(findByKey<QComboBox>(QStringLiteral("user-role"), nav->currentScreen()), nullptr);
    type(QStringLiteral("user-name"), QStringLiteral("Demo Owner Two"));
    press(QStringLiteral("user-save"));
    USERS_WAIT(nav->currentScreen() == page);
    const Json own = backend.requestsTo("PUT", "/users/1").at(0).json();
    EXPECT_EQ(own["role"], "owner");
    // The permissions are left out of the body for one's own account, and the stored record must
    // still have all 50 afterwards.
    EXPECT_FALSE(own.contains("permissions"));
    EXPECT_EQ(demo.staffRecord(1)["effective_permissions"].size(), 50u);

    // Invite by WhatsApp and copy the link.
    press(QStringLiteral("users-invite"));
    USERS_WAIT(dynamic_cast<InviteScreen*>(nav->currentScreen()));
    type(QStringLiteral("invite-phone"), QStringLiteral("0712 345 678"));
    // WhatsApp is ticked before email is unticked, so a channel is chosen throughout and only
    // WhatsApp is left.
    press(QStringLiteral("invite-channel-whatsapp"));
    press(QStringLiteral("invite-channel-email"));
    press(QStringLiteral("invite-send"));
    QDialog* d = dialogNamed(QStringLiteral("invite-result"));
    ASSERT_NE(d, nullptr);
    press(QStringLiteral("invite-copy"), d);
    // Only the start is compared, as the rest of the link comes from the demo shop.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("https://app.norix.co.tz/invite/"));
    press(QStringLiteral("invite-whatsapp"), d);
    USERS_WAIT(launcher->opened.size() == 1);
    // The spaces typed in the phone number are gone from the chat link.
    EXPECT_TRUE(launcher->opened[0].toString().startsWith("https://wa.me/0712345678"));
    press(QStringLiteral("invite-done"), d);
    USERS_WAIT(nav->currentScreen() == page);
    EXPECT_EQ(demo.invitationCount(), 1u);

    // Switch someone off: "OFF" after the reload.
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    type(QStringLiteral("users-search"), QStringLiteral("peter"));
    QTest::keyClick(requireByKey<QLineEdit>(QStringLiteral("users-search")), Qt::Key_Return);
    // As before, the row itself is awaited because the previous search also had one row.
    USERS_WAIT(list() && list()->model()->rowCount() == 1 &&
               !list()->shownTexts("user-27").isEmpty());
    // clickRow aims at the row as a whole, which opens the form; this click needs the place of the
    // switch inside the row.
    ASSERT_TRUE(testing::clickRowWhenShown(
        [&] { return list(); },
        [&] { return list()->switchOffPointOf(QStringLiteral("user-27")); }));
    USERS_WAIT(list() && list()->shownTexts("user-27").value(3) == "OFF");
}

}  // namespace
}  // namespace norix
