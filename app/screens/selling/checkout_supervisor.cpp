// The supervisor's approval asked for when the back-end wants one.
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/checkout_parts.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/lang.h"
#include "app/widgets/dialogs.h"

namespace norix {

using checkout::button;

// Asks for a supervisor's email and PIN and gives them as {"email", "pin"}, or nothing when the
// dialog is not accepted. completeSale passes it to postSale as a callback, so it runs while the
// checkout is busy. The message is taken by value because the coroutine outlives the caller's
// expression.
QCoro::Task<std::optional<Json>> CheckoutDialog::askSupervisor(QString message) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("supervisor-dialog"));
    dialog->setWindowTitle(norix::tr("Supervisor approval"));
    auto* layout = new QFormLayout(dialog);
    auto* text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("supervisor-message"));
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(till::warning().name()));
    layout->addRow(text);
    auto* email = new QLineEdit(dialog);
    email->setObjectName(QStringLiteral("supervisor-email"));
    auto* pin = new QLineEdit(dialog);
    pin->setObjectName(QStringLiteral("supervisor-pin"));
    pin->setEchoMode(QLineEdit::Password);
    layout->addRow(norix::tr("Supervisor email"), email);
    layout->addRow(norix::tr("PIN"), pin);
    auto* cancel = button(norix::tr("Cancel"), QStringLiteral("supervisor-cancel"), dialog);
    auto* approve = button(norix::tr("Approve"), QStringLiteral("supervisor-approve"), dialog);
    // Enter after the PIN approves; it never cancels.
    approve->setDefault(true);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(approve, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addRow(cancel, approve);
    std::optional<Json> approval;
    // Capturing approval by reference works because the local lives in the coroutine's frame
    // across the await. The boxes belong to the dialog, so they are read in this callback and not
    // after the await.
    auto read = [&approval, email, pin](int result) {
        // Any other result leaves approval empty. Blank boxes still count as an approval here,
        // with two empty strings.
        if (result == QDialog::Accepted)
            approval = Json{{"email", email->text().trimmed().toStdString()},
                            {"pin", pin->text().trimmed().toStdString()}};
    };
    co_await awaitDialog(dialog, read);
    co_return approval;
}

}  // namespace norix
