/*
 * Shows the signed-in user's profile and lets them edit name, email and phone, change the password
 * and log out. state_.user holds the last record loaded, and buildView picks its body from state_:
 * busy, failed or the full cards. The edit fields work on separate texts in state_, which
 * updateProfile sends and loadUser fills again from the answer. A password change runs from the
 * dialog into changePassword, with sendingPassword blocking a second dialog meanwhile. These steps
 * are coroutines, and all but logout check after waiting that the page is still there.
 */
#include "app/screens/staff/user_profile_screen.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/more_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/staff/users_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

// The text must be read as UTF-8: read as Latin-1, the arrow sign in the action rows would come
// out as three characters.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Compared with QString::size, which counts UTF-16 units: changePassword refuses 9 and accepts 10.
constexpr int kMinPasswordLength = 10;
const QColor kLogoutRed = QColor(0xFFF44336u);

// PlainText matters because these labels also show text from the user record, such as the name:
// QLabel would otherwise guess the format and could render markup in it.
QLabel* plain(QWidget* parent, const QString& key, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* grey(QWidget* parent, const QString& key, const QString& text) {
    QLabel* label = plain(parent, key, text);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, AppTheme::muted());
    label->setPalette(p);
    return label;
}

QFrame* card(QWidget* parent, const QString& key) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(key);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// A failure as the messages of this page show it: the plain failures of the
// older operations as "Exception: " and their message, others as they read.
QString failureText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Keeps the first ten characters, the date part of an ISO time: "2024-03-05T08:15:00Z" gives
// "2024-03-05". A shorter text is shown whole.
QString joinedText(const Json& user) {
    if (!isPresent(user, "created_at")) return S("N/A");
    return toText(user, "created_at").left(10);
}

}  // namespace

UserProfileScreen::UserProfileScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(S("UserProfileScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Gives the page a body to show while the load runs; loadUser builds the next one when it
    // ends.
    buildView();
    startDetached(loadUser(), S("profile load"));
}

UserProfileScreen::~UserProfileScreen() = default;

void UserProfileScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("profile-screen"));
    // The new body shows as soon as it is built, not one turn of the event
    // loop later, so nothing can reach the hidden old one meanwhile.
    struct ShowAtEnd {
        QWidget* view;
        ~ShowAtEnd() { view->show(); }
    } const showAtEnd{content_};
    auto* bar = new PageBar(content_, S("profile"), norix::tr(S("User Profile")));
    col->addWidget(bar);
    // Nothing to edit or save before a record has loaded: a disk offered
    // after a failed load would send three empty texts over the profile.
    if (state_.user) {
        if (state_.editing) {
            QToolButton* save = bar->addAction(S("save"), norix::tr(S("Save")), S("profile-save"));
            connect(save, &QToolButton::clicked, this,
                    [this] { startDetached(updateProfile(), S("profile update")); });
        } else {
            QToolButton* edit = bar->addAction(S("edit"), norix::tr(S("Edit")), S("profile-edit"));
            connect(edit, &QToolButton::clicked, this, [this] {
                // The fields are made read-only or editable when they are built, so a change of
                // editing shows only after a rebuild.
                state_.editing = true;
                buildView();
            });
        }
    }

    // The two early returns below still leave a visible body, since showAtEnd runs on each way
    // out.
    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("profile-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (!state_.user) {
        QLabel* failed = grey(content_, S("profile-failed"), S("Failed to load profile"));
        failed->setAlignment(Qt::AlignCenter);
        col->addWidget(failed, 1);
        return;
    }
    // The header and the fixed fields read this loaded record, while the edit fields read the
    // texts in state_. A newly typed name therefore reaches the header only after a reload.
    const Json& user = *state_.user;

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(S("profile-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* cards = new QVBoxLayout(inner);
    cards->setContentsMargins(16, 16, 16, 16);
    cards->setSpacing(16);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    // Header: avatar, name, role badge.
    QFrame* header = card(inner, S("profile-header"));
    auto* hc = new QVBoxLayout(header);
    hc->setAlignment(Qt::AlignHCenter);
    const QString name = toText(user, "name");
    // avatarLetter is not asked about an empty name; the letter A stands in.
    const QString letter = name.isEmpty() ? S("A") : avatarLetter(jsonText(name));
    QLabel* avatar = plain(header, S("profile-avatar"), letter);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(96, 96);
    QFont big = avatar->font();
    big.setPointSize(big.pointSize() * 2 + 8);
    big.setBold(true);
    avatar->setFont(big);
    // The radius is half of the fixed 96, which makes the label a circle; change both together.
    avatar->setStyleSheet(QStringLiteral("border-radius: 48px; background: %1; color: %2;")
                              .arg(AppTheme::primary().name(), AppTheme::onPrimary().name()));
    hc->addWidget(avatar, 0, Qt::AlignHCenter);
    QLabel* shownName =
        plain(header, S("profile-header-name"), isPresent(user, "name") ? name : S("Unknown"));
    shownName->setAlignment(Qt::AlignCenter);
    QFont bold = shownName->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    shownName->setFont(bold);
    hc->addWidget(shownName);
    QLabel* badge = plain(header, S("profile-role"),
                          isPresent(user, "role") ? toText(user, "role").toUpper() : S("USER"));
    badge->setAlignment(Qt::AlignCenter);
    hc->addWidget(badge, 0, Qt::AlignHCenter);
    cards->addWidget(header);

    // Profile information.
    QFrame* info = card(inner, S("profile-info"));
    auto* ic = new QVBoxLayout(info);
    QLabel* infoTitle = plain(info, S("profile-info-title"), S("Profile Information"));
    infoTitle->setFont(bold);
    ic->addWidget(infoTitle);
    ic->addWidget(
        buildInfoField(info, S("Name"), S("profile-name"), &UserProfileScreenState::name));
    ic->addWidget(
        buildInfoField(info, S("Email"), S("profile-email"), &UserProfileScreenState::email));
    ic->addWidget(
        buildInfoField(info, S("Phone"), S("profile-phone"), &UserProfileScreenState::phone));
    ic->addWidget(buildStaticField(
        info, S("Store"), S("profile-store"),
        isPresent(user, "store_name") ? toText(user, "store_name") : S("Not assigned")));
    ic->addWidget(buildStaticField(info, S("Joined"), S("profile-joined"), joinedText(user)));
    cards->addWidget(info);

    // Actions.
    QFrame* actions = card(inner, S("profile-actions"));
    auto* ac = new QVBoxLayout(actions);
    QLabel* actionsTitle = plain(actions, S("profile-actions-title"), S("Actions"));
    actionsTitle->setFont(bold);
    ac->addWidget(actionsTitle);
    // Makes one flat action row. An invalid colour, QColor(), means the theme's text colour for
    // the icon and no colour in the style sheet; a valid one, as for Logout, tints both.
    auto row = [&](const QString& key, const QString& iconName, const QString& text,
                   const QColor& colour, bool chevron) {
        auto* button = new QPushButton(actions);
        button->setObjectName(key);
        button->setFlat(true);
        button->setIcon(icon(iconName, 22, colour.isValid() ? colour : AppTheme::text()));
        button->setText(text + (chevron ? S("  \u203A") : QString()));
        button->setStyleSheet(
            colour.isValid()
                ? QStringLiteral("text-align: left; padding: 10px; color: %1;").arg(colour.name())
                : QStringLiteral("text-align: left; padding: 10px;"));
        ac->addWidget(button);
        return button;
    };
    QPushButton* change =
        row(S("profile-change-password"), S("lock"), S("Change Password"), QColor(), true);
    connect(change, &QPushButton::clicked, this, [this] {
        // One change at a time: while one is sent the row opens nothing.
        if (state_.sendingPassword) return;
        startDetached(showChangePasswordDialog(), S("profile password dialog"));
    });
    auto* divider = new QFrame(actions);
    divider->setFrameShape(QFrame::HLine);
    ac->addWidget(divider);
    QPushButton* logoutRow = row(S("profile-logout"), S("logout"), S("Logout"), kLogoutRed, false);
    connect(logoutRow, &QPushButton::clicked, this,
            [this] { startDetached(logout(), S("profile logout")); });
    cards->addWidget(actions);
    cards->addStretch(1);
}

// The pointer to member names which text of state_ the field shows and writes back, so one method
// serves name, email and phone. Typing goes to state_ at once, which is why a rebuild keeps it and
// updateProfile needs no widgets.
QWidget* UserProfileScreen::buildInfoField(QWidget* parent, const QString& label,
                                           const QString& key,
                                           QString UserProfileScreenState::*text) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 4, 0, 4);
    v->addWidget(grey(box, key + S("-label"), label));
    auto* edit = new QLineEdit(state_.*text, box);
    edit->setObjectName(key);
    edit->setReadOnly(!state_.editing);
    connect(edit, &QLineEdit::textEdited, this,
            [this, text](const QString& typed) { state_.*text = typed; });
    v->addWidget(edit);
    return box;
}

QWidget* UserProfileScreen::buildStaticField(QWidget* parent, const QString& label,
                                             const QString& key, const QString& value) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 4, 0, 4);
    v->addWidget(grey(box, key + S("-label"), label));
    v->addWidget(plain(box, key, value));
    return box;
}

// Used for the first load and after a saved change. A success replaces the record and the three
// edit texts. A failure leaves both alone: after an earlier load the page keeps showing the old
// record, and without one buildView shows the failed text.
QCoro::Task<> UserProfileScreen::loadUser() {
    auto alive = stillShown(this);
    std::optional<Json> loaded;
    QString failure;
    try {
        QCoro::Task<Json> getting = ApiService::getUser();
        loaded = co_await std::move(getting);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // The page may have been closed during the wait, so this check has to come before its members
    // are touched.
    if (!alive) co_return;
    state_.loading = false;
    if (loaded) {
        state_.user = *loaded;
        state_.name = toText(*loaded, "name");
        state_.email = toText(*loaded, "email");
        state_.phone = toText(*loaded, "phone");
    }
    // loading has to be cleared before this call, or the busy body would be built again.
    buildView();
    if (!loaded) toast(this, trf(S("Failed to load profile: :v1"), {failure}), true);
}

// Sends the three edit texts together, changed or not. After a failure editing stays on and no
// rebuild happens, so the typed texts stay in the fields for another try.
QCoro::Task<> UserProfileScreen::updateProfile() {
    auto alive = stillShown(this);
    Json body = Json::object();
    body["name"] = jsonText(state_.name);
    body["email"] = jsonText(state_.email);
    body["phone"] = jsonText(state_.phone);
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> sending = ApiService::updateUser(std::move(body));
        co_await std::move(sending);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    if (failure) {
        toast(this, trf(S("Error: :v1"), {*failure}), true);
        co_return;
    }
    toast(this, norix::tr(S("Profile updated successfully")));
    // Leaves edit mode at once and shows the typed texts read-only. The header still shows the old
    // record until the reload below brings the new one.
    state_.editing = false;
    buildView();
    QCoro::Task<> reloading = loadUser();
    co_await std::move(reloading);
}

// Checks the texts kept by the dialog and sends them. A refusal or a failed request leaves them in
// state_, so the dialog opens filled in next time; a success clears them.
QCoro::Task<> UserProfileScreen::changePassword() {
    // The dialog has already set this flag on Change. Clearing it first covers both refusals
    // below; otherwise one mismatch would keep the row from opening the dialog again.
    state_.sendingPassword = false;
    if (state_.newPassword != state_.confirmPassword) {
        toast(this, norix::tr(S("Passwords do not match")), true);
        co_return;
    }
    if (state_.newPassword.size() < kMinPasswordLength) {
        toast(this, norix::tr(S("At least 10 characters, with letters and numbers.")), true);
        co_return;
    }
    auto alive = stillShown(this);
    Json body = Json::object();
    body["current_password"] = jsonText(state_.currentPassword);
    body["new_password"] = jsonText(state_.newPassword);
    // Set again right before the request. There is no wait between the clearing above and this
    // line, so no click can get in between.
    state_.sendingPassword = true;
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> sending = ApiService::changePassword(std::move(body));
        co_await std::move(sending);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    state_.sendingPassword = false;
    if (failure) {
        toast(this, trf(S("Error: :v1"), {*failure}), true);
        co_return;
    }
    state_.currentPassword.clear();
    state_.newPassword.clear();
    state_.confirmPassword.clear();
    toast(this, norix::tr(S("Password changed successfully")));
}

// Asks for the three passwords and, on Change, goes on to changePassword within the same task. The
// fields start with the texts left from the last attempt.
QCoro::Task<> UserProfileScreen::showChangePasswordDialog() {
    auto alive = stillShown(this);
    auto* dialog = new QDialog(this);
    dialog->setObjectName(S("password-dialog"));
    dialog->setWindowTitle(norix::tr(S("Change Password")));
    auto* v = new QVBoxLayout(dialog);
    QLabel* title = plain(dialog, S("password-title"), norix::tr(S("Change Password")));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    v->addWidget(title);
    auto field = [&](const QString& label, const QString& key, const QString& text) {
        v->addWidget(grey(dialog, key + S("-label"), label));
        auto* edit = new QLineEdit(text, dialog);
        edit->setObjectName(key);
        edit->setEchoMode(QLineEdit::Password);
        v->addWidget(edit);
        return edit;
    };
    QLineEdit* current =
        field(S("Current Password"), S("password-current"), state_.currentPassword);
    QLineEdit* next = field(S("New Password"), S("password-new"), state_.newPassword);
    QLineEdit* confirm =
        field(S("Confirm Password"), S("password-confirm"), state_.confirmPassword);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(norix::tr(S("Cancel")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(S("password-cancel"));
    QPushButton* ok = buttons->addButton(norix::tr(S("Change")), QDialogButtonBox::AcceptRole);
    ok->setObjectName(S("password-change"));
    ok->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    v->addWidget(buttons);

    // A guarded pointer, since the dialog may end when the page is already gone; keep then does
    // nothing.
    QPointer<UserProfileScreen> self(this);
    // Must run while the dialog exists, because the three fields belong to it. It stores the texts
    // after Cancel too, so reopening shows them. Accepted blocks the password row until
    // changePassword is done; another result leaves it free.
    auto keep = [self, current, next, confirm](int result) {
        if (!self) return;
        self->state_.currentPassword = current->text();
        self->state_.newPassword = next->text();
        self->state_.confirmPassword = confirm->text();
        // From the press of "Change" on, until the change has ended.
        self->state_.sendingPassword = result == QDialog::Accepted;
    };
    QCoro::Task<int> waiting = awaitDialog(dialog, keep);
    const int result = co_await std::move(waiting);
    // changePassword works on the page's members, so it may start only if the page is still there.
    if (!alive) co_return;
    if (result != QDialog::Accepted) co_return;
    QCoro::Task<> changing = changePassword();
    co_await std::move(changing);
}

QCoro::Task<> UserProfileScreen::logout() {
    // Found before the wait, while the page is still in place, and guarded because the navigator
    // can go too. Nothing of the page is used after the wait, so there is no alive check here.
    QPointer<Navigator> own(Navigator::of(this));
    QCoro::Task<> leaving = signOut(own);
    co_await std::move(leaving);
}

}  // namespace norix
