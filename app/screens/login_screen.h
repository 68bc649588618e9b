// The sign-in screen: user name, phone number or e-mail and a password; the
// choice of one business when the account has several; and the request for
// a password-reset link. After a successful sign-in it replaces itself by the
// home screen that fits the user. The request itself, the token and the saved
// user belong to ApiService::login; this screen drives it and routes.
//
// Its state (the two typed texts, the busy flag and the error text) lives in
// the screen, so buildView() can run again (language, theme, brand colour)
// without losing what was typed.
//
// Element keys: "login-field", "password-field", "login-error",
// "login-button", "forgot-password", "login-tagline"; the business choice
// "business-choice" with "business-" + tenant id per entry; the reset dialog
// "forgot-dialog" with "forgot-email", "forgot-send" and "forgot-cancel".
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace norix {

class BusyIndicator;

class LoginScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("login-screen");
    static inline const QString kLoginFieldKey = QStringLiteral("login-field");
    static inline const QString kPasswordFieldKey = QStringLiteral("password-field");
    static inline const QString kErrorKey = QStringLiteral("login-error");
    static inline const QString kLoginButtonKey = QStringLiteral("login-button");
    static inline const QString kForgotKey = QStringLiteral("forgot-password");
    static inline const QString kBusinessDialogKey = QStringLiteral("business-choice");
    static inline const QString kBusinessKeyPrefix = QStringLiteral("business-");
    static inline const QString kForgotDialogKey = QStringLiteral("forgot-dialog");
    static inline const QString kForgotEmailKey = QStringLiteral("forgot-email");
    static inline const QString kForgotSendKey = QStringLiteral("forgot-send");
    static inline const QString kForgotCancelKey = QStringLiteral("forgot-cancel");

    explicit LoginScreen(QWidget* parent = nullptr);

    void buildView() override;

    // One sign-in from the two fields as typed; see the class comment.
    QCoro::Task<> login();
    // The chosen business's tenant id, or nothing when the choice was
    // dismissed (or the screen went away).
    QCoro::Task<std::optional<qint64>> chooseBusiness(Json businesses);
    // The reset dialog and, for a non-blank address, the request.
    QCoro::Task<> forgotPassword();

    QString loginText() const { return loginText_; }
    QString passwordText() const { return passwordText_; }
    bool isBusy() const { return busy_; }
    std::optional<QString> errorText() const { return error_; }

    // Run after every successful password sign-in, before the home screen
    // opens (the offline access resets its PIN failures and opens its gate);
    // empty until the offline access installs it.
    static std::function<QCoro::Task<>()> onPasswordSignIn;

    // The time the reset link's message bar stays up.
    static constexpr int kResetMessageMs = 8000;

  private:
    void showState();
    void openHome();
    QCoro::Task<std::optional<QString>> askResetEmail();

    // State, kept across rebuilds.
    QString loginText_;
    QString passwordText_;
    bool busy_ = false;
    std::optional<QString> error_;

    // The view, replaced by every build.
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QLineEdit* loginField_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    BusyIndicator* busyIndicator_ = nullptr;
    QPushButton* forgotButton_ = nullptr;
};

}  // namespace norix
