/*
 * Builds three modal questions for the sale screen as coroutines: a quantity, a choice between
 * buttons and a pick from the held carts. The three share one pattern: the widgets are created
 * under a QDialog, the handlers write into a shared optional, and the coroutine suspends in
 * awaitDialog until the dialog finishes, then returns that optional. It starts out empty and is
 * filled only on acceptance, so closing a dialog any other way yields nothing. The strings and
 * lists are taken by value because the coroutine may need them after its caller's own objects are
 * gone.
 */
#include "app/screens/selling/pos_dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/screens/selling/till_colours.h"
#include "app/services/amounts.h"
#include "app/services/clocks.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"

namespace norix {

// Returns the text of the box as typed, not a parsed number, so the caller has to read it again.
// An empty optional means the dialog was rejected, which differs from an accepted empty string.
QCoro::Task<std::optional<QString>> askQuantity(QWidget* parent, QString title, QString value,
                                                QString unit) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("qty-dialog"));
    dialog->setWindowTitle(title);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    // Plain text keeps Qt from guessing at rich text: a title holding angle brackets appears with
    // them instead of being formatted.
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(new QLabel(norix::tr(QStringLiteral("Quantity")), dialog));
    auto* row = new QHBoxLayout;
    auto* box = new QLineEdit(value, dialog);
    box->setObjectName(QStringLiteral("qty-input"));
    box->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(box, 1);
    if (!unit.isEmpty()) {
        auto* suffix = new QLabel(unit, dialog);
        suffix->setTextFormat(Qt::PlainText);
        row->addWidget(suffix);
    }
    column->addLayout(row);
    auto* error = new QLabel(dialog);
    error->setObjectName(QStringLiteral("qty-error"));
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(till::danger().name()));
    error->hide();
    column->addWidget(error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(norix::tr(QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(QStringLiteral("qty-cancel"));
    auto* ok = new QPushButton(norix::tr(QStringLiteral("OK")), dialog);
    ok->setObjectName(QStringLiteral("qty-ok"));
    // Enter reaches OK through the box alone, so it is checked once.
    for (QPushButton* b : {cancel, ok}) b->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    // A scanned code is no quantity: it is refused here, the line's own
    // quantity goes back into the box and the dialog stays.
    auto submit = [dialog, box, error, value] {
        const std::optional<double> read = readQuantity(box->text());
        // quantityRefused is asked only when the text could be read as a number. Its message, if
        // it gives one, keeps the dialog open; without one, control falls through to accept().
        if (const auto refused = read ? quantityRefused(*read) : std::nullopt) {
            error->setText(*refused);
            error->show();
            box->setText(value);
            // With the restored quantity selected, the next typed digit replaces it instead of
            // being appended: after a refusal on a line of 2, typing 5 gives 5, not 25.
            box->selectAll();
            box->setFocus();
            return;
        }
        dialog->accept();
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, submit);
    QObject::connect(box, &QLineEdit::returnPressed, dialog, submit);
    box->selectAll();
    box->setFocus();

    // The text is copied out of the box as the dialog's result is handled, so nothing after the
    // await touches the dialog or its widgets. A rejected result leaves the optional empty.
    auto typed = std::make_shared<std::optional<QString>>();
    std::function<void(int)> read = [typed, box](int result) {
        if (result == QDialog::Accepted) *typed = box->text();
    };
    co_await awaitDialog(dialog, read);
    co_return *typed;
}

// Adds one button per choice, in the order given, and returns the answer of the one clicked. A
// choice whose answer is an empty string still returns a present optional, so callers can tell it
// from a closed dialog.
QCoro::Task<std::optional<QString>> askChoice(QWidget* parent, QString title, QString message,
                                              std::vector<Choice> choices) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("choice-dialog"));
    dialog->setWindowTitle(title);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialog-title"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    auto* text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("dialog-message"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto answer = std::make_shared<std::optional<QString>>();
    for (const Choice& c : choices) {
        auto* b = new QPushButton(c.label, dialog);
        b->setObjectName(c.key);
        if (c.red)
            b->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; color: %2; }")
                    .arg(till::dangerFill().name(), AppTheme::onColor(till::dangerFill()).name()));
        // The handler keeps its own copy of the answer, so it does not depend on the loop's
        // reference.
        const QString value = c.answer;
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, answer, value] {
            *answer = value;
            dialog->accept();
        });
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    co_await awaitDialog(dialog);
    co_return *answer;
}

namespace {

// The first line of a card: the cart's label, else the customer's name, else the walk-in text,
// followed by the total. An empty label or name counts as absent, so the title never begins with a
// bare separator.
QString heldTitle(const HeldCart& cart) {
    QString who;
    if (cart.label && !cart.label->isEmpty())
        who = *cart.label;
    else if (cart.customerName && !cart.customerName->isEmpty())
        who = *cart.customerName;
    else
        who = norix::tr(QStringLiteral("Walk-in Customer"));
    return who + QStringLiteral(" · ") + tsh(Json(cart.total));
}

// The second line of a card. The count is the number of entries in the cart, not the sum of their
// quantities: two entries of five pieces each show as 2. The user's name and the note for a cart
// without an id are added only when they apply.
QString heldDetails(const HeldCart& cart) {
    QStringList parts{
        trf(QStringLiteral(":v1 items"), QStringList{QString::number(cart.items.size())})};
    // On the shop's wall clock, whatever zone the computer is set to, and in
    // the shop's 12- or 24-hour form: seconds mean nothing to a held sale.
    const QDateTime wall = cart.createdAt.toUTC().addSecs(WallClock::offsetFor(WallClock::zone()));
    const TimeParts time = WallClock::timeParts(wall, WallClock::uses24h());
    parts << (time.suffix.isEmpty() ? time.hourMinutes
                                    : time.hourMinutes + QLatin1Char(' ') + time.suffix);
    if (cart.userName && !cart.userName->isEmpty()) parts << *cart.userName;
    if (!cart.id) parts << norix::tr(QStringLiteral("On this phone"));
    return parts.join(QStringLiteral(" · "));
}

}  // namespace

// Accepting happens only through a card's pick button. Removing a cart runs alongside the open
// dialog and neither closes it nor sets the result, so several carts can be removed before one is
// picked or the dialog is cancelled.
QCoro::Task<std::optional<HeldCart>> pickHeldCart(QWidget* parent, HeldCartList list,
                                                  RemoveHeld remove) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("held-carts-dialog"));
    dialog->setWindowTitle(norix::tr(QStringLiteral("Held Carts")));
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(norix::tr(QStringLiteral("Held Carts")), dialog);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    if (!list.serverReached) {
        auto* note = new QLabel(
            norix::tr(QStringLiteral("No connection: showing the sales held on this phone.")),
            dialog);
        note->setObjectName(QStringLiteral("held-offline-note"));
        note->setStyleSheet(
            QStringLiteral("color: %1; font-size: small;").arg(till::warning().name()));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(420);
    auto* cards = new QWidget(scroll);
    auto* cardColumn = new QVBoxLayout(cards);
    // QScrollArea needs the layout in place before it is given the widget. Cards added afterwards
    // still show, because a resizable widget follows its layout's size.
    scroll->setWidget(cards);
    column->addWidget(scroll, 1);

    auto chosen = std::make_shared<std::optional<HeldCart>>();
    for (const HeldCart& cart : list.carts) {
        auto* card = new QFrame(cards);
        card->setObjectName(QStringLiteral("held-") + cart.localId);
        card->setFrameShape(QFrame::StyledPanel);
        auto* row = new QHBoxLayout(card);
        auto* pick = new QPushButton(card);
        pick->setObjectName(QStringLiteral("held-pick-") + cart.localId);
        pick->setFlat(true);
        // Enter (the end of a scanned code) recalls nothing: only a click.
        pick->setAutoDefault(false);
        pick->setText(heldTitle(cart) + QStringLiteral("\n") + heldDetails(cart));
        pick->setStyleSheet(QStringLiteral("text-align: left;"));
        row->addWidget(pick, 1);
        auto* del = new QToolButton(card);
        del->setObjectName(QStringLiteral("held-remove-") + cart.localId);
        del->setIcon(icon(QStringLiteral("delete_outline"), 20, till::danger()));
        del->setToolTip(norix::tr(QStringLiteral("Remove")));
        del->setStyleSheet(QStringLiteral("color: %1;").arg(till::danger().name()));
        row->addWidget(del);
        cardColumn->addWidget(card);
        QObject::connect(pick, &QPushButton::clicked, dialog, [dialog, chosen, cart] {
            *chosen = cart;
            dialog->accept();
        });
        // The dialog, and with it the card, may be gone by the time a removal finishes. These
        // pointers turn null then, so the code after the await can test them.
        QPointer<QFrame> cardAlive(card);
        QPointer<QToolButton> delAlive(del);
        QObject::connect(del, &QToolButton::clicked, del, [remove, cart, cardAlive, delAlive] {
            // Disabled at once, so that a second click cannot start the same removal again while
            // the first is still waiting.
            if (delAlive) delAlive->setEnabled(false);
            // The coroutine lambda captures nothing and takes its data as parameters. Parameters
            // are kept in the coroutine's own frame, whereas captures live in the lambda object,
            // which is destroyed when this handler returns, possibly before the removal resumes.
            auto run = [](RemoveHeld removeIt, HeldCart held, QPointer<QFrame> c,
                          QPointer<QToolButton> d) -> QCoro::Task<> {
                const bool removed = co_await removeIt(std::move(held));
                // Deleting the card takes its buttons with it. When the removal reports false the
                // card stays, and its button is enabled for another try.
                if (removed && c)
                    c->deleteLater();
                else if (d)
                    d->setEnabled(true);
            };
            // A slot cannot await, so the removal is started on its own and the handler returns to
            // the event loop.
            startDetached(run(remove, cart, cardAlive, delAlive),
                          QStringLiteral("remove held cart"));
        });
    }
    // The stretch takes up the spare height, so a few cards stay at the top, also after others
    // have been removed.
    cardColumn->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(norix::tr(QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(QStringLiteral("held-cancel"));
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    co_await awaitDialog(dialog);
    co_return *chosen;
}

}  // namespace norix
