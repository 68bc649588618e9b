/*
 * Shows a dialog with one or two date fields and returns the chosen dates from a coroutine. Both
 * pickers take the same path: they build the dialog under the owner, read the fields in the
 * callback that runs as the dialog finishes, and resume once the dialog is gone. The callback and
 * the coroutine share the result through a shared pointer, because the fields no longer exist when
 * the coroutine goes on.
 */
#include "app/widgets/date_pickers.h"

#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/services/lang.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/dialogs.h"

namespace norix {

namespace {

QDateEdit* dayField(QDialog* dialog, const QString& key, const QDate& day, const QDate& earliest,
                    const QDate& latest) {
    auto* edit = new QDateEdit(dialog);
    edit->setObjectName(key);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The bounds count only when both are valid; a single one is ignored. They are set before the
    // day, so that setDate holds the day within them: the 5th with a latest day of the 1st becomes
    // the 1st.
    if (earliest.isValid() && latest.isValid()) edit->setDateRange(earliest, latest);
    edit->setDate(day.isValid() ? day : QDate::currentDate());
    return edit;
}

QDialog* pickerDialog(QWidget* owner, const QString& prefix, const QString& title) {
    auto* dialog = new QDialog(owner);
    dialog->setObjectName(prefix + QStringLiteral("-picker"));
    dialog->setWindowTitle(title);
    return dialog;
}

void addButtons(QDialog* dialog, QVBoxLayout* col, const QString& prefix) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = roleButton(ButtonRole::Quiet, norix::tr(QStringLiteral("Cancel")), dialog,
                              prefix + QStringLiteral("-cancel"));
    auto* ok = new QPushButton(norix::tr(QStringLiteral("OK")), dialog);
    ok->setObjectName(prefix + QStringLiteral("-ok"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    col->addLayout(row);
    // The buttons only end the dialog with a result code; the fields are read later, in the
    // callback given to awaitDialog.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
}

}  // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget* owner, DatePick pick) {
    QDialog* dialog = pickerDialog(owner, pick.prefix, pick.title);
    auto* col = new QVBoxLayout(dialog);
    QDateEdit* edit = dayField(dialog, pick.prefix + QStringLiteral("-edit"), pick.initial,
                               pick.earliest, pick.latest);
    col->addWidget(edit);
    addButtons(dialog, col, pick.prefix);

    // Stays empty unless the dialog is accepted, so cancelling and dismissing need no code of
    // their own.
    auto chosen = std::make_shared<std::optional<QDate>>();
    QPointer<QDateEdit> field = edit;
    std::function<void(int)> read = [field, chosen](int result) {
        if (result == QDialog::Accepted && field) *chosen = field->date();
    };
    QPointer<QWidget> alive = owner;
    QCoro::Task<int> closing = awaitDialog(dialog, std::move(read));
    co_await std::move(closing);
    // The dialog is the owner's child, so an owner deleted meanwhile ends the wait too. Its caller
    // then gets nothing, even if a day had been accepted. The owner must not be null, since a null
    // one also ends here.
    if (!alive) co_return std::nullopt;
    co_return *chosen;
}

QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget* owner, DateRangePick pick) {
    QDialog* dialog = pickerDialog(owner, pick.prefix, pick.title);
    auto* col = new QVBoxLayout(dialog);
    auto* row = new QHBoxLayout();
    QDateEdit* from = dayField(dialog, pick.prefix + QStringLiteral("-from"), pick.initial.from,
                               pick.earliest, pick.latest);
    QDateEdit* to = dayField(dialog, pick.prefix + QStringLiteral("-to"), pick.initial.to,
                             pick.earliest, pick.latest);
    // The last day follows a first day chosen after it.
    QObject::connect(from, &QDateEdit::dateChanged, to, [to](const QDate& d) {
        // With 3 to 7 chosen, moving the first day to 9 moves the last to 9. That fires the
        // handler below, which finds 9 not after 9 and stops, so the two do not chase each other.
        if (to->date() < d) to->setDate(d);
    });
    QObject::connect(to, &QDateEdit::dateChanged, from, [from](const QDate& d) {
        if (from->date() > d) from->setDate(d);
    });
    row->addWidget(from);
    row->addWidget(new QLabel(QStringLiteral("–"), dialog));
    row->addWidget(to);
    col->addLayout(row);
    addButtons(dialog, col, pick.prefix);

    auto chosen = std::make_shared<std::optional<DateRange>>();
    QPointer<QDateEdit> first = from;
    QPointer<QDateEdit> last = to;
    std::function<void(int)> read = [first, last, chosen](int result) {
        // Both fields are read together, so the result is a full range or nothing.
        if (result == QDialog::Accepted && first && last)
            *chosen = DateRange{first->date(), last->date()};
    };
    QPointer<QWidget> alive = owner;
    QCoro::Task<int> closing = awaitDialog(dialog, std::move(read));
    co_await std::move(closing);
    if (!alive) co_return std::nullopt;
    co_return *chosen;
}

}  // namespace norix
