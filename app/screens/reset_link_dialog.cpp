/*
 * Asks for an e-mail address in a dialog and hands it back through a coroutine. The task waits
 * until the dialog closes; a callback given to awaitDialog reads the field and stores the text in
 * a shared slot, which the task then returns. Cancel and Send only close the dialog with different
 * results, so sending the link is left to the caller.
 */
#include "app/screens/reset_link_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/screens/login_screen.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/dialogs.h"

namespace norix {

namespace {

// Plain text format shows characters such as < literally instead of taking them as markup, and
// word wrap lets a long translation grow downwards.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& key) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    return l;
}

}  // namespace

// The email is taken by value so the coroutine keeps its own copy across the wait. The text comes
// back exactly as typed, so Send on an empty field yields an empty string, not nullopt.
QCoro::Task<std::optional<QString>> askResetEmailDialog(QWidget* parent, QString email) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(LoginScreen::kForgotDialogKey);
    dialog->setWindowTitle(norix::tr(QStringLiteral("Forgot your password?")));
    dialog->setMinimumWidth(340);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    auto* title = plainLabel(dialog->windowTitle(), dialog, QStringLiteral("forgot-title"));
    QFont font;
    font.setPointSizeF(AppTheme::textPoints(15));
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    col->addWidget(title);
    auto* note =
        plainLabel(norix::tr(QStringLiteral("Enter the email you sign in with. We will send "
                                            "you a link to choose a new password.")),
                   dialog, QStringLiteral("forgot-note"));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name(QColor::HexArgb)));
    col->addWidget(note);
    // The field's label stays English in both languages.
    col->addWidget(
        plainLabel(QStringLiteral("Email"), dialog, QStringLiteral("forgot-email-label")));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(LoginScreen::kForgotEmailKey);
    field->setAccessibleName(QStringLiteral("Email"));
    field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                               Qt::ImhNoPredictiveText);
    field->setText(email);
    col->addWidget(field);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(norix::tr(QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(LoginScreen::kForgotCancelKey);
    cancel->setProperty("variant", QStringLiteral("text"));
    // With auto-default off on both buttons, Enter in the field presses neither of them.
    cancel->setAutoDefault(false);
    auto* send = new QPushButton(norix::tr(QStringLiteral("Send reset link")), dialog);
    send->setObjectName(LoginScreen::kForgotSendKey);
    send->setAutoDefault(false);
    row->addWidget(cancel);
    row->addWidget(send);
    col->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(send, &QPushButton::clicked, dialog, &QDialog::accept);
    field->setFocus();

    QPointer<QLineEdit> typed = field;
    // The callback and the coroutine share this slot, so it lives as long as either needs it. It
    // stays nullopt unless the dialog is accepted while the field still exists; the guarded
    // pointer turns null if the field is destroyed first.
    auto sent = std::make_shared<std::optional<QString>>();
    std::function<void(int)> readAddress = [typed, sent](int result) {
        if (result == QDialog::Accepted && typed) *sent = typed->text();
    };
    QCoro::Task<int> closing = awaitDialog(dialog, std::move(readAddress));
    co_await std::move(closing);
    const std::optional<QString> out = *sent;
    co_return out;
}

}  // namespace norix
