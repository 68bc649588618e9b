/*
 * Asks for a phone number in a modal dialog, then hands the number and the prepared text to the
 * launcher. sendViaWhatsApp runs the dialog and passes an accepted number on to openWhatsApp,
 * which can also be called directly and is where a failed launch turns into a toast. Both are
 * coroutines that may stay suspended while the asking widget is destroyed, so each holds it in a
 * QPointer and tests that after waiting. The dialog lets through only what waNumber accepts, and
 * its number is copied out while it closes.
 */
#include "app/widgets/whatsapp_send.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/services/tasks.h"
#include "app/services/whatsapp.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/toast.h"

namespace norix {
namespace {

// The number the dialog closed with; empty while it has none.
class NumberDialog : public QDialog {
  public:
    NumberDialog(QWidget* parent, const QString& title, const QString& phone) : QDialog(parent) {
        setObjectName(QStringLiteral("wa-dialog"));
        setWindowTitle(title);
        setModal(true);
        QVBoxLayout* col = dialogColumn(this);
        auto* heading = new QLabel(this);
        // Plain text, so a title containing "<" or "&" is shown as written and not read as rich
        // text.
        heading->setTextFormat(Qt::PlainText);
        heading->setText(title);
        heading->setWordWrap(true);
        QFont f = heading->font();
        f.setBold(true);
        heading->setFont(f);
        col->addWidget(heading);
        auto* label = new QLabel(QStringLiteral("Customer phone"), this);
        col->addWidget(label);
        field_ = new QLineEdit(this);
        field_->setObjectName(QStringLiteral("wa-phone"));
        field_->setPlaceholderText(QStringLiteral("0712 345 678"));
        field_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        field_->setText(phone);
        label->setBuddy(field_);
        col->addWidget(field_);
        error_ = new QLabel(this);
        error_->setObjectName(QStringLiteral("wa-phone-error"));
        error_->setTextFormat(Qt::PlainText);
        error_->setStyleSheet(QStringLiteral("color: #D32F2F;"));
        error_->hide();
        col->addWidget(error_);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        setButtonRole(cancel, ButtonRole::Quiet);
        cancel->setObjectName(QStringLiteral("wa-cancel"));
        // Push buttons in a dialog are auto-default, so Cancel would answer the Return key while
        // it has the focus. With this off, Return in the phone field still goes to the default
        // button below.
        cancel->setAutoDefault(false);
        auto* open = new QPushButton(QStringLiteral("Open WhatsApp"), this);
        open->setObjectName(QStringLiteral("wa-open"));
        open->setDefault(true);
        open->setStyleSheet(QStringLiteral(
            "QPushButton { background: #4ECCA3; color: black; padding: 6px 14px; }"));
        row->addWidget(cancel);
        row->addWidget(open);
        col->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(open, &QPushButton::clicked, this, [this] { tryOpen(); });
        field_->setFocus();
    }

    const QString& number() const { return number_; }

  private:
    // Runs on a click or on Return. Text that waNumber turns down leaves number_ as it was and the
    // dialog open with the error visible, so the user can correct the entry.
    void tryOpen() {
        const auto n = waNumber(field_->text());
        if (!n) {
            error_->setText(QStringLiteral("Enter a Tanzanian mobile number"));
            error_->show();
            return;
        }
        // Set before accept(): closing is what makes sendViaWhatsApp read number().
        number_ = *n;
        accept();
    }

    QLineEdit* field_;
    QLabel* error_;
    QString number_;
};

}  // namespace

QCoro::Task<bool> openWhatsApp(QWidget* context, std::optional<QString> phone, QString text) {
    // Turns null if the widget is destroyed during the launch, where the raw pointer would dangle.
    // The launch result is returned either way; only the toast depends on the widget.
    const QPointer<QWidget> view = context;
    const bool opened = co_await launchWhatsApp(std::move(phone), std::move(text));
    if (!opened && view) toast(view, QStringLiteral("Could not open WhatsApp"), true);
    co_return opened;
}

QCoro::Task<bool> sendViaWhatsApp(QWidget* context, QString text, QString title,
                                  std::optional<QString> phone) {
    const QPointer<QWidget> view = context;
    if (!view) co_return false;
    // The parent is the top-level window, not the view, so the dialog can outlive the view that
    // asked. That is why the view is tested again after the await.
    auto* dialog = new NumberDialog(view->window(), title, phone.value_or(QString()));
    // The dialog is gone once the await ends: the number is read as it closes.
    auto number = std::make_shared<QString>();
    // The callback shares ownership of the string, so the copy stays readable after the dialog and
    // its own number_ are gone.
    std::function<void(int)> readNumber = [dialog, number](int) { *number = dialog->number(); };
    QCoro::Task<int> closing = awaitDialog(dialog, std::move(readNumber));
    const int result = co_await std::move(closing);
    // Cancelling, an empty number and a vanished view all end quietly with false: nothing was
    // launched, so there is no toast.
    if (result != QDialog::Accepted || number->isEmpty() || !view) co_return false;
    const QString chosen = *number;
    co_return co_await openWhatsApp(view, chosen, text);
}

}  // namespace norix
