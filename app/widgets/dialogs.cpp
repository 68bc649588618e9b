/*
 * Opens dialogs from coroutines and resumes the caller once they have closed. The confirm and
 * prompt functions pack their arguments into a request and await one common routine, which lets an
 * installed responder answer or else builds the dialog and waits on it. That wait works for any
 * QDialog: finishing records the result and schedules the deletion, and the destruction then
 * completes the wait. The caller therefore resumes only when the dialog is gone, and whatever it
 * wants from the dialog's widgets must be read in the finish callback.
 */
#include "app/widgets/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/services/lang.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/completion.h"

namespace norix {

namespace {

// Empty until a responder is set. It is shared by the whole process, so one that is set answers
// every request here until it is cleared.
Dialogs::Responder& responder() {
    static Dialogs::Responder r;
    return r;
}

struct Built {
    QDialog* dialog = nullptr;
    QLineEdit* input = nullptr;
};

QLabel* plainLabel(const QString& text, const char* key, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(key));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    return l;
}

// Lays out the dialog and wires its buttons, but does not show it; run does that through
// awaitDialog. The input stays null for a confirmation.
Built build(QWidget* parent, const DialogRequest& req) {
    Built b;
    b.dialog = new QDialog(parent);
    QDialog* d = b.dialog;
    d->setObjectName(req.kind == DialogRequest::Kind::Confirm ? QStringLiteral("confirm-dialog")
                                                              : QStringLiteral("prompt-dialog"));
    d->setWindowTitle(req.title);
    d->setMinimumWidth(320);
    QVBoxLayout* col = dialogColumn(d);
    if (!req.title.isEmpty()) {
        auto* title = plainLabel(req.title, "dialog-title", d);
        QFont f = title->font();
        // A 10 point font becomes 13 points.
        f.setPointSizeF(f.pointSizeF() * 1.3);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        col->addWidget(title);
    }
    if (!req.message.isEmpty()) {
        QLabel* message = plainLabel(req.message, "dialog-message", d);
        message->setProperty("role", QStringLiteral("muted"));
        col->addWidget(message);
    }
    if (req.kind == DialogRequest::Kind::Prompt) {
        b.input = new QLineEdit(d);
        b.input->setObjectName(QStringLiteral("dialog-input"));
        b.input->setText(req.text);
        b.input->setPlaceholderText(req.placeholder);
        if (req.password) b.input->setEchoMode(QLineEdit::Password);
        col->addWidget(b.input);
    }
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton* cancel =
        roleButton(ButtonRole::Quiet, req.cancelLabel, d, QStringLiteral("dialog-cancel"));
    // Push buttons in a dialog are auto-default, so Enter could press one. Cancel always gives
    // that up, and the confirm button does too unless the request lets Enter confirm; otherwise
    // Enter in the input field presses neither.
    cancel->setAutoDefault(false);
    QPushButton* confirm =
        roleButton(req.destructive ? ButtonRole::Danger : ButtonRole::Main, req.confirmLabel, d,
                   req.confirmKey.isEmpty() ? QStringLiteral("dialog-confirm") : req.confirmKey);
    if (req.enterConfirms)
        confirm->setDefault(true);
    else
        confirm->setAutoDefault(false);
    row->addWidget(cancel);
    row->addWidget(confirm);
    col->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, d, &QDialog::accept);
    if (b.input) b.input->setFocus();
    return b;
}

// Opens the dialog and waits for it to close. A dialog deleted while open
// (its parent went away) counts as dismissed.
QCoro::Task<DialogAnswer> run(QPointer<QWidget> parent, DialogRequest req) {
    // Filled in before the responder is asked, so it sees the same labels as a user would.
    if (req.confirmLabel.isEmpty()) req.confirmLabel = norix::tr(QStringLiteral("OK"));
    if (req.cancelLabel.isEmpty()) req.cancelLabel = norix::tr(QStringLiteral("Cancel"));
    // A copy: the responder may replace itself while it answers.
    if (const Dialogs::Responder answer = responder()) co_return answer(req);

    Built b = build(parent.data(), req);
    DialogAnswer out;
    QPointer<QLineEdit> input = b.input;
    auto typed = std::make_shared<QString>();
    // Reads the field while it still exists, whatever the result. The text of a cancelled prompt
    // is thus kept in the answer, and promptDialog is what drops it.
    std::function<void(int)> readInput = [input, typed](int) {
        if (input) *typed = input->text();
    };
    QCoro::Task<int> closing = awaitDialog(b.dialog, std::move(readInput));
    const int result = co_await std::move(closing);
    out.accepted = (result == QDialog::Accepted);
    out.text = *typed;
    co_return out;
}

}  // namespace

// The layout is installed on the dialog by its constructor, so the dialog must not have one yet.
QVBoxLayout* dialogColumn(QDialog* dialog, int spacing) {
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(spacing);
    return col;
}

// Takes over the dialog and deletes it after it finishes, so it must be created with new, and the
// caller must neither delete it nor use it after the wait. The connections are made before it is
// shown, so that even a dialog that closes while opening is recorded.
QCoro::Task<int> awaitDialog(QDialog* dialog, std::function<void(int)> atFinish, DialogShow show) {
    auto closed = Completion<int>::create();
    auto result = std::make_shared<std::optional<int>>();
    // Taken while the dialog is whole: during its destruction only the
    // QObject part may still be reached.
    QObject* object = dialog;
    QObject::connect(dialog, &QDialog::finished, object,
                     [result, object, finish = std::move(atFinish)](int r) {
                         // finished can fire again before the deferred deletion happens. The first
                         // result stands, and the callback runs only once.
                         if (*result) return;
                         *result = r;
                         if (finish) finish(r);
                         // Deferred, because the dialog is still in the middle of emitting this
                         // signal.
                         object->deleteLater();
                     });
    QObject::connect(object, &QObject::destroyed, qApp, [closed, result] {
        // Empty when the dialog was deleted without finishing, which counts as rejected.
        const int r = result->value_or(QDialog::Rejected);
        // Queued, so that the waiter resumes from the event loop. Resumed directly, it would run
        // inside the dialog's destructor, perhaps while the parent is being destroyed as well.
        QMetaObject::invokeMethod(
            qApp, [closed, r] { closed->complete(r); }, Qt::QueuedConnection);
    });
    if (show == DialogShow::Modal) {
        // open() makes the dialog modal to its window and returns at once, without the nested
        // event loop that exec() would run.
        dialog->open();
    } else {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    const int r = co_await closed->wait();
    co_return r;
}

void Dialogs::setTestResponder(Responder r) {
    responder() = std::move(r);
}

void Dialogs::clearTestResponder() {
    responder() = nullptr;
}

// The strings are taken by value because the coroutine outlives the call that starts it, and
// references could dangle by the time it resumes. False covers a cancelled, dismissed or deleted
// dialog alike.
QCoro::Task<bool> confirmDialog(QWidget* parent, QString title, QString message,
                                QString confirmLabel, QString cancelLabel) {
    DialogRequest req;
    req.kind = DialogRequest::Kind::Confirm;
    req.title = std::move(title);
    req.message = std::move(message);
    req.confirmLabel = std::move(confirmLabel);
    req.cancelLabel = std::move(cancelLabel);
    const DialogAnswer a = co_await run(QPointer<QWidget>(parent), std::move(req));
    co_return a.accepted;
}

// For callers that fill in the request themselves, for example to set a confirm key or to stop
// Enter from confirming. The kind is overwritten, so a prompt request is shown as a confirmation,
// without an input field.
QCoro::Task<bool> confirmRequest(QWidget* parent, DialogRequest request) {
    request.kind = DialogRequest::Kind::Confirm;
    const DialogAnswer a = co_await run(QPointer<QWidget>(parent), std::move(request));
    co_return a.accepted;
}

QCoro::Task<bool> confirmDestructive(QWidget* parent, QString title, QString message,
                                     QString confirmLabel, QString cancelLabel) {
    DialogRequest req;
    req.kind = DialogRequest::Kind::Confirm;
    req.title = std::move(title);
    req.message = std::move(message);
    req.confirmLabel = std::move(confirmLabel);
    req.cancelLabel = std::move(cancelLabel);
    // The one difference from confirmDialog: the confirm button gets the Danger role.
    req.destructive = true;
    const DialogAnswer a = co_await run(QPointer<QWidget>(parent), std::move(req));
    co_return a.accepted;
}

QCoro::Task<std::optional<QString>> promptDialog(QWidget* parent, QString title, QString message,
                                                 QString confirmLabel, QString cancelLabel,
                                                 PromptOptions options) {
    DialogRequest req;
    req.kind = DialogRequest::Kind::Prompt;
    req.title = std::move(title);
    req.message = std::move(message);
    req.confirmLabel = std::move(confirmLabel);
    req.cancelLabel = std::move(cancelLabel);
    req.text = std::move(options.text);
    req.placeholder = std::move(options.placeholder);
    req.password = options.password;
    const DialogAnswer a = co_await run(QPointer<QWidget>(parent), std::move(req));
    // Tells a cancelled prompt from an empty one: confirming an empty field returns an empty
    // string, not nothing.
    if (!a.accepted) co_return std::nullopt;
    co_return a.text;
}

}  // namespace norix
