// Awaitable confirm and prompt dialogs. They are opened with open() and their
// answer awaited; nothing here runs a nested event loop. Texts are shown as
// plain text. Element keys: "dialog-title", "dialog-message", "dialog-input",
// "dialog-confirm", "dialog-cancel"; the dialogs are "confirm-dialog" and
// "prompt-dialog".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QVBoxLayout;
class QWidget;

namespace norix {

struct DialogRequest {
    enum class Kind { Confirm, Prompt };
    Kind kind = Kind::Confirm;
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel;
    QString text;
    QString placeholder;
    bool password = false;
    // The confirm button is red: the action removes something for good.
    bool destructive = false;
    // The confirm button's element key when a screen names its own
    // ("dialog-confirm" otherwise).
    QString confirmKey;
    // Enter presses the confirm button. Off for a question over the till,
    // where the Enter that ends a scanned code must never answer it.
    bool enterConfirms = true;
};

// A dialog's column with the inner margins and spacing every dialog keeps,
// so no field or label sits against the dialog's edge.
QVBoxLayout* dialogColumn(QDialog* dialog, int spacing = 12);

struct DialogAnswer {
    bool accepted = false;
    QString text;
};

struct PromptOptions {
    QString text;
    QString placeholder;
    bool password = false;
};

class Dialogs {
  public:
    using Responder = std::function<DialogAnswer(const DialogRequest&)>;
    // While set, dialogs are answered by the responder instead of being shown.
    static void setTestResponder(Responder responder);
    static void clearTestResponder();
};

enum class DialogShow {
    Modal,     // open(): window-modal, no nested event loop
    Modeless,  // show(), raised and activated
};

// The one way a dialog is awaited. Shows the dialog and completes with its
// result once the dialog is gone: when it finishes it is deleted later, and
// the waiting task resumes from the event loop after that deletion, never from
// inside the dialog's destructor. A dialog destroyed while open (its parent
// went away) ends as QDialog::Rejected. `atFinish` runs once, when the dialog
// finishes and its fields still exist, to read what was typed; after the
// await the dialog must not be touched.
QCoro::Task<int> awaitDialog(QDialog* dialog, std::function<void(int result)> atFinish = {},
                             DialogShow show = DialogShow::Modal);

// As confirmDialog, for a request with settings of its own (a named confirm
// button).
QCoro::Task<bool> confirmRequest(QWidget* parent, DialogRequest request);

// True when confirmed; false when cancelled, dismissed or the parent went away.
// Empty labels mean "OK" and "Cancel".
QCoro::Task<bool> confirmDialog(QWidget* parent, QString title, QString message,
                                QString confirmLabel = {}, QString cancelLabel = {});

// As confirmDialog, with a red confirm button for an action that removes
// something for good.
QCoro::Task<bool> confirmDestructive(QWidget* parent, QString title, QString message,
                                     QString confirmLabel, QString cancelLabel = {});

// The typed text when confirmed; nothing otherwise.
QCoro::Task<std::optional<QString>> promptDialog(QWidget* parent, QString title, QString message,
                                                 QString confirmLabel = {},
                                                 QString cancelLabel = {},
                                                 PromptOptions options = {});

}  // namespace norix
