// "User Profile": the signed-in user's own record, their name, e-mail and
// phone, a new password, and signing out (the screen of "/profile").
//
// Element keys: "profile-title", "profile-edit" (pencil) and "profile-save"
// (disk), offered only once a record has loaded; "profile-loading",
// "profile-failed"; "profile-avatar", "profile-header-name", "profile-role";
// the fields "profile-name", "profile-email", "profile-phone" and the values
// "profile-store", "profile-joined"; the rows "profile-change-password" and
// "profile-logout". The password dialog is "password-dialog" with
// "password-current", "password-new", "password-confirm", "password-cancel"
// and "password-change".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct UserProfileScreenState {
    std::optional<Json> user;
    bool loading = true;
    bool editing = false;
    QString name;
    QString email;
    QString phone;
    // What the password dialog holds; kept from one opening to the next until
    // a change succeeds.
    QString currentPassword;
    QString newPassword;
    QString confirmPassword;
    bool sendingPassword = false;
};

class UserProfileScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit UserProfileScreen(QWidget* parent = nullptr);
    ~UserProfileScreen() override;

    void buildView() override;
    const UserProfileScreenState& state() const { return state_; }

    QCoro::Task<> loadUser();
    QCoro::Task<> updateProfile();
    QCoro::Task<> changePassword();
    QCoro::Task<> showChangePasswordDialog();
    QCoro::Task<> logout();

  private:
    QWidget* buildInfoField(QWidget* parent, const QString& label, const QString& key,
                            QString UserProfileScreenState::*text);
    QWidget* buildStaticField(QWidget* parent, const QString& label, const QString& key,
                              const QString& value);

    UserProfileScreenState state_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
