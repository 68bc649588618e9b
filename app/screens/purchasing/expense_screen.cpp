/*
 * Shows a form for one expense and passes it on to be sent, or queued when it cannot be sent yet.
 * load() fills the two account lists; what the user enters goes straight into state_, and
 * buildView() makes the whole form anew from it whenever the lists, the error or the busy flag
 * change. save() checks the entries, locks the form through state_.busy, and afterwards either
 * shows the failure with the entries kept or clears the form for the next expense.
 * state_.clientRef stays the same through every retry of one expense and changes only once that
 * expense is sent or queued.
 */
#include "app/screens/purchasing/expense_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/purchasing/purchasing_views.h"
#include "app/services/amounts.h"
#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/purchasing/expenses.h"
#include "app/services/purchasing/purchase_orders.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/combo_placeholder.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {

// Entries that are not objects are left out, and the result is an array even when none remain, so
// callers can test it with empty().
Json accountsOf(const Json& options, std::string_view key) {
    Json out = Json::array();
    for (const Json& a : listOf(options, key))
        if (a.is_object()) out.push_back(a);
    return out;
}

QComboBox* accountBox(QWidget* parent, const QString& key, const Json& accounts,
                      std::optional<qint64> chosen, const QString& placeholder) {
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    // Accounts without an id are skipped, so a place in the box need not be the place in accounts:
    // if the second of three has none, the third sits at index 1. That is why each item carries
    // its id as data.
    for (const Json& a : listOf(accounts)) {
        const std::optional<qint64> id = wholeId(field(a, "id"));
        if (!id) continue;
        box->addItem(purchasing::nameOf(a), QVariant::fromValue(*id));
        if (chosen == *id) box->setCurrentIndex(box->count() - 1);
    }
    // QComboBox selects the first item added to an empty box by itself. With nothing chosen that
    // is undone, so the placeholder shows instead of an account the user never picked.
    if (!chosen) box->setCurrentIndex(-1);
    setComboPlaceholder(box, placeholder);
    return box;
}

}  // namespace

QString ExpenseScreenState::cacheKey() {
    return Expenses::cacheKey();
}

QString ExpenseScreenState::name(const Json& accounts, std::optional<qint64> id) {
    // Needed for more than speed: an account whose id cannot be read also compares equal to an
    // empty id, and its name would be returned.
    if (!id) return {};
    for (const Json& a : listOf(accounts))
        if (wholeId(field(a, "id")) == id) return purchasing::nameOf(a);
    return {};
}

ExpenseScreen::ExpenseScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ExpenseScreen"));
    state_.clientRef = OfflineSales::newRef();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("expense options load"));
}

ExpenseScreen::~ExpenseScreen() = default;

void ExpenseScreen::buildView() {
    QString focusKey;
    // The focused field is about to be replaced, so its object name is remembered and the new
    // widget of that name gets the focus at the end. Fields therefore need the same object name in
    // every build.
    if (content_ && content_->focusWidget() && content_->isAncestorOf(content_->focusWidget()))
        focusKey = content_->focusWidget()->objectName();
    // The old content is deleted from the event loop and not here, because save() can rebuild the
    // form from within the click handler of the button being replaced.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("expense"));
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar = new PageBar(content_, QStringLiteral("expense"),
                            norix::tr(QStringLiteral("Record Expense")), {},
                            QStringLiteral("expense-back"));
    // An expense on its way keeps its page against a stray key.
    bar->setBusy([this] { return state_.busy; });
    col->addWidget(bar);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("expense-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }

    // A readable column on a wide window.
    auto* centre = new QHBoxLayout;
    auto* form = new QWidget(content_);
    form->setMaximumWidth(560);
    centre->addStretch(1);
    centre->addWidget(form, 4);
    centre->addStretch(1);
    col->addLayout(centre);
    auto* f = new QVBoxLayout(form);
    f->setContentsMargins(24, 20, 24, 24);
    f->setSpacing(10);

    f->addWidget(purchasing::label(form, {}, norix::tr(QStringLiteral("Amount (TZS)"))));
    auto* amount = new QLineEdit(form);
    amount->setObjectName(QStringLiteral("expense-amount"));
    amount->setText(state_.amountText);
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The record has already been made when busy is set, so text typed now would not be sent, and
    // would be cleared on success.
    amount->setReadOnly(state_.busy);
    QFont big = amount->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    amount->setFont(big);
    amount->setMinimumHeight(52);
    // textEdited comes from the user's typing alone, so the setText() above does not write back
    // into state_.
    connect(amount, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.amountText = text; });
    f->addWidget(amount);

    f->addWidget(purchasing::label(form, {}, norix::tr(QStringLiteral("Spent on"))));
    auto* spentOn = accountBox(form, QStringLiteral("expense-account"), state_.expenseAccounts,
                               state_.expenseAccountId,
                               norix::tr(QStringLiteral("Choose what the money was spent on.")));
    spentOn->setEnabled(!state_.busy);
    // activated reports the user's own pick and not changes made by code, so filling the box and
    // preselecting an item leave state_ alone.
    connect(spentOn, &QComboBox::activated, this, [this, spentOn](int index) {
        state_.expenseAccountId = spentOn->itemData(index).value<qint64>();
    });
    f->addWidget(spentOn);

    f->addWidget(purchasing::label(form, {}, norix::tr(QStringLiteral("Paid from"))));
    auto* paidFrom =
        accountBox(form, QStringLiteral("expense-from"), state_.paidFrom, state_.paidFromId,
                   norix::tr(QStringLiteral("Choose where the money came from.")));
    paidFrom->setEnabled(!state_.busy);
    connect(paidFrom, &QComboBox::activated, this, [this, paidFrom](int index) {
        state_.paidFromId = paidFrom->itemData(index).value<qint64>();
    });
    f->addWidget(paidFrom);

    auto* note = new QLineEdit(form);
    note->setObjectName(QStringLiteral("expense-note"));
    note->setPlaceholderText(norix::tr(QStringLiteral("Note (optional)")));
    note->setMaxLength(kNoteLength);
    note->setText(state_.noteText);
    note->setReadOnly(state_.busy);
    connect(note, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.noteText = text; });
    f->addWidget(note);

    if (state_.error) {
        auto* error = purchasing::label(form, QStringLiteral("expense-error"), *state_.error);
        error->setStyleSheet(QStringLiteral("color: #F44336;"));
        f->addWidget(error);
    }

    auto* saveButton = new QPushButton(icon(QStringLiteral("save"), 20, AppTheme::onPrimary()),
                                       norix::tr(QStringLiteral("Save expense")), form);
    saveButton->setObjectName(QStringLiteral("expense-save"));
    saveButton->setMinimumHeight(46);
    // Without expense accounts there is nothing to choose, so saving stays off both after a failed
    // options load and with an empty list.
    saveButton->setEnabled(!state_.busy && !state_.expenseAccounts.empty());
    connect(saveButton, &QPushButton::clicked, this,
            [this] { startDetached(save(), QStringLiteral("expense save")); });
    f->addWidget(saveButton);
    if (state_.busy) {
        auto* busy = new BusyIndicator(form);
        busy->setColor(AppTheme::primary());
        f->addWidget(busy, 0, Qt::AlignCenter);
    }
    auto* hint = purchasing::label(
        form, QStringLiteral("expense-offline-note"),
        norix::tr(QStringLiteral("No internet? You can still save. It is sent by itself later.")));
    hint->setProperty("role", QStringLiteral("muted"));
    f->addWidget(hint);
    col->addStretch(1);

    if (!focusKey.isEmpty())
        if (auto* w = content_->findChild<QWidget*>(focusKey)) w->setFocus();
}

QCoro::Task<> ExpenseScreen::load() {
    auto alive = stillShown(this);
    const std::optional<Json> options = co_await Expenses::loadOptions();
    if (!alive) co_return;
    state_.loading = false;
    if (!options) {
        // The form is still built, with empty boxes, this message and the save button off.
        state_.error =
            norix::tr(QStringLiteral("Connect to the internet once to load the expense list."));
        buildView();
        co_return;
    }
    state_.expenseAccounts = accountsOf(*options, "expense_accounts");
    state_.paidFrom = accountsOf(*options, "paid_from");
    // The source of the money is preset to the first account, while what it was spent on is left
    // for the user to pick. If that account has no readable id, nothing is preset and save() asks
    // for it.
    if (!state_.paidFromId && !state_.paidFrom.empty())
        state_.paidFromId = wholeId(field(state_.paidFrom.front(), "id"));
    buildView();
}

QCoro::Task<> ExpenseScreen::save() {
    if (state_.busy) co_return;
    const std::optional<double> amount = readAmount(state_.amountText);
    std::optional<QString> problem;
    // Only the first problem is told, in the order of the form. Text that gives no amount and an
    // amount below 1, such as 0.5, get the same message; with 500 entered, the check moves on to
    // the accounts.
    if (!amount || *amount < 1)
        problem = norix::tr(QStringLiteral("Enter the amount spent."));
    else if (!state_.expenseAccountId)
        problem = norix::tr(QStringLiteral("Choose what the money was spent on."));
    else if (!state_.paidFromId)
        problem = norix::tr(QStringLiteral("Choose where the money came from."));
    if (problem) {
        state_.error = problem;
        buildView();
        co_return;
    }

    ExpenseRecord record;
    record.clientRef = state_.clientRef;
    record.amount = *amount;
    record.expenseAccountId = *state_.expenseAccountId;
    record.paidFromAccountId = *state_.paidFromId;
    record.note = state_.noteText.trimmed();
    record.date = Expenses::today();
    const QString summary = Expenses::summary(
        ExpenseScreenState::name(state_.expenseAccounts, state_.expenseAccountId), *amount);

    auto alive = stillShown(this);
    // Made before the wait, while the page surely exists, so that the outcome can still be told if
    // the page is closed meanwhile.
    const OutcomeReport report(this);
    state_.error.reset();
    // There is no wait between the busy test at the top and this line, so a second click cannot
    // start another save of the same expense.
    state_.busy = true;
    buildView();

    // Three outcomes: true when the expense was sent, false when it was queued on the device, and
    // empty when an exception left it neither, with failure holding the text to show.
    std::optional<bool> sent;
    std::optional<QString> failure;
    try {
        sent = co_await OfflineActions::sendOrQueue(record.toJson(), QStringLiteral("expense"),
                                                    QStringLiteral("/expenses"), summary);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        // Neither sent nor kept on the device (the secure store refused the
        // write): the form stays, with its reference, for another try.
        failure = norix::tr(QStringLiteral("Could not save. Try again."));
    }
    const QString told =
        sent ? norix::tr(
                   *sent ? QStringLiteral("Expense saved.")
                         : QStringLiteral(
                               "Saved on this phone. It will be sent when the internet is back."))
             : QString();
    // With the page gone no member may be touched, so the outcome goes to the main window and the
    // method ends.
    if (!alive) {
        if (sent) report.showOnMainWindow(told);
        co_return;
    }
    state_.busy = false;
    // The entries and clientRef stay as they are, so another try sends the same expense under the
    // same reference.
    if (failure) {
        state_.error = failure;
        buildView();
        co_return;
    }
    report.show(told);
    // Ready for the next expense. paidFromId is kept on purpose, so several expenses paid from one
    // account need it chosen once.
    state_.amountText.clear();
    state_.noteText.clear();
    state_.expenseAccountId.reset();
    // Without a new reference the next expense would carry that of the one just handed over.
    state_.clientRef = OfflineSales::newRef();
    buildView();
}

}  // namespace norix
