// The pictures of the users screens.
#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <stdexcept>

#include "app/screens/staff/user_profile_screen.h"
#include "app/screens/staff/users_screen.h"
#include "app/services/staff/users_api.h"
#include "app/widgets/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using testing::awaitTask;

// The users list, the form with its permissions open, an invitation's
// result and the own profile.
void Pictures::takeUsers() {
    Navigator* nav = root_->navigator();
    auto* users = new UsersScreen();
    nav->push(users);
    // The options are awaited along with the list, because both forms below dereference them.
    waitFor([&] { return !users->state().busy && users->state().options; }, "the users");
    settle();
    save(QStringLiteral("users"));

    // The full record is read from the back-end by id, since the form is opened directly and not
    // from a row of the list.
    const Json record = awaitTask(UsersApi::show(21));
    auto* form = new UserFormScreen(*users->state().options, record);
    nav->push(form);
    // The permissions are unfolded by a click on the form itself, so the form must be pushed
    // first.
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("user-permissions"), form),
                      Qt::LeftButton);
    settle();
    save(QStringLiteral("user-form"));
    nav->pop();

    auto* invite = new InviteScreen(*users->state().options);
    nav->push(invite);
    // Key clicks go through the field's own input handling, as a person's typing would.
    QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("invite-email"), invite),
                     QStringLiteral("amani@duka.co.tz"));
    QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("invite-phone"), invite),
                     QStringLiteral("0712 345 678"));
    // The channel is picked before sending, as it is part of what the invitation is sent with.
    QTest::mouseClick(
        requireByKey<QAbstractButton>(QStringLiteral("invite-channel-whatsapp"), invite),
        Qt::LeftButton);
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("invite-send"), invite),
                      Qt::LeftButton);
    // The result appears after the back-end has answered, so the dialog is looked up afresh at
    // each poll until it is visible.
    QDialog* result = nullptr;
    waitFor(
        [&] {
            result = findByKey<QDialog>(QStringLiteral("invite-result"));
            return result && result->isVisible();
        },
        "the invitation result");
    settle();
    saveOver(result, QStringLiteral("invitation-result"));
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("invite-done"), result),
                      Qt::LeftButton);
    // The invite screen leaves by itself after Done. The pop below must wait for that, or it would
    // remove the invite screen and leave the users list on top.
    waitFor([&] { return nav->currentScreen() == users; }, "the users again");
    nav->pop();

    nav->pushNamed(QStringLiteral("/profile"));
    // The screen was made from its route name, so its type is checked here; another screen under
    // that route stops the run with a message.
    auto* profile = dynamic_cast<UserProfileScreen*>(nav->currentScreen());
    if (!profile) throw std::runtime_error("no profile screen");
    // The profile makes its own read after being pushed, so the picture waits for it.
    waitFor([&] { return !profile->state().loading; }, "the profile");
    settle();
    save(QStringLiteral("profile"));
    nav->pop();
}

}  // namespace norix::screenshots
