/*
 * Loads the customers from the server, or from the local catalogue when no list arrives, keeps
 * them in state_ and builds the screen from it. buildView makes the widgets anew around one
 * lasting model, and refilter puts the rows matching the search into that model. A click on a row
 * opens the details or, on its pay button, a payment dialog whose presses run submitPayment. A
 * payment that was sent reloads the list, while a queued one lowers the balance in the rows held
 * here. Work that waits on the network checks that the screen still lives before it touches any
 * widget again.
 */
#include "app/screens/selling/customers_screen.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "app/screens/selling/customer_list.h"
#include "app/services/amounts.h"
#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_database.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/readable_colours.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/services/whatsapp.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"
#include "app/widgets/whatsapp_send.h"

namespace norix {

namespace {

const QColor kRed = QColor(0xFFF44336u);

// Plain text format keeps a customer's name or a server message from being read as markup: "<b>"
// shows as those three characters. The key becomes the object name, by which refilter later finds
// the "customers-empty" label.
QLabel* plain(QWidget* parent, const QString& key, const QString& text = {}) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// name() gives the colour as "#rrggbb", so kRed becomes "color: #f44336;".
QString css(const QColor& c) {
    return QStringLiteral("color: %1;").arg(c.name());
}

// The customer's "id" as one path segment.
QString idSegment(const Json& customer) {
    // Percent encoding keeps a slash or a question mark in the id from changing the path: "a/b"
    // becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(toText(customer, "id")));
}

QString orNa(const Json& customer, std::string_view key) {
    const QString text = toText(customer, key);
    return text.isEmpty() ? QStringLiteral("N/A") : text;
}

}  // namespace

// --- the payment dialog ---

PaymentDialog::PaymentDialog(const Json& customer, QWidget* parent)
    : QDialog(parent), clientRef_(OfflineSales::newRef()) {
    // clientRef_ is already made in the initialiser list, so one opening of the dialog has one
    // reference however often "Pay" is pressed after a refusal.
    setObjectName(QStringLiteral("payment-dialog"));
    setWindowTitle(trf(QStringLiteral("Payment - :v1"), {toText(customer, "name")}));
    setMinimumWidth(380);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    auto* title = plain(this, QStringLiteral("payment-title"), windowTitle());
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    tf.setBold(true);
    title->setFont(tf);
    col->addWidget(title);
    col->addWidget(plain(
        this, QStringLiteral("payment-balance"),
        trf(QStringLiteral("Current Balance: TSh :v1"), {qty(Json(customerBalance(customer)))})));
    amount_ = new QLineEdit(this);
    amount_->setObjectName(QStringLiteral("payment-amount"));
    amount_->setPlaceholderText(norix::tr(QStringLiteral("Amount (TZS)")));
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    col->addWidget(amount_);
    error_ = plain(this, QStringLiteral("payment-error"));
    error_->setStyleSheet(css(kRed));
    error_->setWordWrap(true);
    // Hidden until showError gets a text, so that an empty label takes no room in the column.
    error_->hide();
    col->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(norix::tr(QStringLiteral("Cancel")), this);
    cancel_->setObjectName(QStringLiteral("payment-cancel"));
    cancel_->setFlat(true);
    pay_ = new QPushButton(norix::tr(QStringLiteral("Pay")), this);
    pay_->setObjectName(QStringLiteral("payment-pay"));
    pay_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(pay_);
    col->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &PaymentDialog::reject);
    connect(pay_, &QPushButton::clicked, this, [this] {
        // The disabled button already stops clicks during a send, but Enter in the read-only field
        // can still arrive. Both handlers therefore test sending_ themselves.
        if (!sending_) Q_EMIT payPressed();
    });
    connect(amount_, &QLineEdit::returnPressed, this, [this] {
        if (!sending_) Q_EMIT payPressed();
    });
}

// submitPayment calls this once a payment was sent or queued. After a refusal the old reference
// must stay, so that the next press repeats the same payment under the same reference.
void PaymentDialog::renewRef() {
    clientRef_ = OfflineSales::newRef();
}

QString PaymentDialog::amountText() const {
    return amount_->text();
}

// Locks and unlocks the dialog as a whole. sending_ also guards reject and closeEvent, so every
// call with true needs a later call with false, or the dialog can't be closed by its user.
void PaymentDialog::setSending(bool sending) {
    sending_ = sending;
    pay_->setEnabled(!sending);
    cancel_->setEnabled(!sending);
    amount_->setReadOnly(sending);
}

void PaymentDialog::showError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

// Cancel and Escape both arrive here. While a payment is under way they do nothing, so its outcome
// still has a dialog to be shown in.
void PaymentDialog::reject() {
    if (sending_) return;
    QDialog::reject();
}

// Covers closing through the window frame. Ignoring the event keeps the window open, as reject
// does for the keyboard and the button.
void PaymentDialog::closeEvent(QCloseEvent* event) {
    if (sending_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// --- the screen ---

CustomersScreen::CustomersScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    // The model belongs to the screen and not to content_, so it outlives each rebuild. It must
    // exist before buildView, which hands it to the list and fills it through refilter.
    model_ = new CustomerListModel(this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    // state_.loading is still true when the view is first built, so the busy indicator shows until
    // this load ends.
    startDetached(loadCustomers(), QStringLiteral("customers load"));
}

// Tries the server, then the local catalogue, and writes to state_ only at the end. A refresh
// leaves state_.loading alone, so the rows already listed stay visible while it runs.
QCoro::Task<> CustomersScreen::loadCustomers() {
    // Each call takes a new generation. If a refresh starts while an older load is waiting, the
    // older one fails the isLatest check below and can't overwrite newer rows.
    const int generation = loads_.start();
    const bool first = !loadedOnce_;
    auto alive = stillShown(this);
    std::optional<Json> rows;
    std::optional<QString> answerError;
    try {
        // Only loads begun before any has finished get the limit, 15 seconds passed on as 15000
        // milliseconds. Later ones pass no limit of their own.
        std::optional<std::chrono::milliseconds> limit;
        if (first)
            limit = ApiService::limitFor(
                std::chrono::duration_cast<std::chrono::milliseconds>(kFirstLoadLimit));
        const Json answer = co_await ApiService::getCustomers(limit);
        // An answer whose "data" is null counts as an empty list. Any other value that is not an
        // array leaves rows unset, which sends the load on to the local catalogue.
        const Json& listed = field(answer, "data");
        if (listed.is_null())
            rows = Json::array();
        else if (listed.is_array())
            rows = listed;
    } catch (const ApiException& e) {
        // An answer from the server that reports an error is kept for the red line above the list.
        // Without an answer the local rows appear with no error text.
        if (e.answered()) answerError = e.message();
    } catch (const std::exception& e) {
        qInfo().noquote() << "customers: no list from the server:" << failureText(e);
    }
    if (!rows) {
        try {
            rows = co_await OfflineDatabase::getCustomers();
        } catch (const std::exception& e) {
            qInfo().noquote() << "customers: local catalogue unreadable:" << failureText(e);
            // With neither source readable the screen still leaves its loading state, showing an
            // empty list.
            rows = Json::array();
        }
    }
    // Both awaits may have outlasted the screen, so alive is tested before any member is read.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.customers = rows->is_array() ? *rows : Json::array();
    // Assigned even when empty, so a load without an error answer removes the message of an
    // earlier one.
    state_.error = answerError;
    state_.loading = false;
    loadedOnce_ = true;
    buildView();
}

// Matches the search anywhere in the name or the phone, ignoring case: "ann" finds "Joanna". An
// empty search gives back every row.
Json CustomersScreen::filteredCustomers() const {
    const QString needle = state_.search.toLower();
    if (needle.isEmpty()) return state_.customers;
    Json out = Json::array();
    for (const Json& c : state_.customers) {
        if (toText(c, "name").toLower().contains(needle) ||
            toText(c, "phone").toLower().contains(needle))
            out.push_back(c);
    }
    return out;
}

// Call this after each change to state_.search or to the rows in state_.customers. It swaps the
// list and the "No customers found" label, and it copes with a view that has neither, as while
// loading.
void CustomersScreen::refilter() {
    const Json rows = filteredCustomers();
    model_->setRows(rows);
    const bool none = rows.empty();
    if (list_) list_->setVisible(!none);
    if (auto* empty =
            content_ ? content_->findChild<QLabel*>(QStringLiteral("customers-empty")) : nullptr)
        empty->setVisible(none);
}

// Replaces all widgets under column_ with new ones drawn from state_. Anything that must survive a
// rebuild, such as the search text, has to live in state_ or in the model.
void CustomersScreen::buildView() {
    if (content_) {
        // Hidden at once so that old and new content never show together. deleteLater lets a
        // handler of an old widget that is still running finish before the widget goes.
        content_->hide();
        content_->deleteLater();
    }
    // The old list goes with its content. Until a new one is made below, null tells refilter and
    // callers of listView() that there is none.
    list_ = nullptr;
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar =
        new PageBar(content_, QStringLiteral("customers"), norix::tr(QStringLiteral("Customers")));
    QToolButton* add =
        bar->addAction(QStringLiteral("person_add"), QString(), QStringLiteral("customers-add"));
    connect(add, &QToolButton::clicked, this, [this] { addCustomer(); });
    QToolButton* refresh =
        bar->addAction(QStringLiteral("refresh"), QString(), QStringLiteral("customers-refresh"));
    refresh->setShortcut(QKeySequence::Refresh);
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(loadCustomers(), QStringLiteral("customers load")); });
    col->addWidget(bar);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("customers-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 0);
    body->setSpacing(8);
    auto* search = new QLineEdit(content_);
    search->setObjectName(QStringLiteral("customers-search"));
    search->setPlaceholderText(norix::tr(QStringLiteral("Search customers...")));
    search->setClearButtonEnabled(true);
    // Set before textChanged is connected, so restoring the text after a rebuild doesn't run
    // refilter while the new list is still missing.
    search->setText(state_.search);
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.search = text;
        refilter();
    });
    body->addWidget(search);
    if (state_.error) {
        auto* error = plain(content_, QStringLiteral("customers-error"), *state_.error);
        error->setStyleSheet(css(kRed));
        error->setWordWrap(true);
        body->addWidget(error);
    }
    col->addLayout(body);

    auto* empty =
        plain(content_, QStringLiteral("customers-empty"), QStringLiteral("No customers found"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(css(AppTheme::muted()));
    col->addWidget(empty, 1);

    list_ = new QListView(content_);
    list_->setObjectName(QStringLiteral("customers-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(
        QStringLiteral("QListView { background: %1; }").arg(AppTheme::panel().name()));
    list_->setMouseTracking(true);
    // Lets the view measure one row and use that size for the rest, which keeps long lists quick.
    // It holds only as long as every row has the same height.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setModel(model_);
    auto* delegate = new CustomerRowDelegate(
        [this](int r) {
            // The delegate reports a bare row number, so it is checked against the model before
            // rowAt is called.
            if (r >= 0 && r < model_->rowCount()) recordPayment(model_->rowAt(r));
        },
        list_);
    list_->setItemDelegate(delegate);
    connect(list_, &QListView::clicked, this, [this, delegate](const QModelIndex& index) {
        // The pay button opened the payment; the details would be a second
        // dialog over it.
        if (delegate->lastClickPaid()) return;
        if (index.isValid()) showCustomerDetails(model_->rowAt(index.row()));
    });
    col->addWidget(list_, 1);
    // Last, because it shows either the list or the empty label, and both must exist by now.
    refilter();
}

// The buttons' handlers hold their own copies of the customer, since the reference may point into
// model rows that a load replaces while the dialog is open.
void CustomersScreen::showCustomerDetails(const Json& customer) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("customer-details"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(toText(customer, "name"));
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    auto* title = plain(dialog, QStringLiteral("details-title"), toText(customer, "name"));
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.25);
    tf.setBold(true);
    title->setFont(tf);
    col->addWidget(title);
    const double balance = customerBalance(customer);
    auto line = [&](const char* key, const QString& text) {
        col->addWidget(plain(dialog, QString::fromLatin1(key), text));
    };
    line("details-phone", trf(QStringLiteral("Phone: :v1"), {orNa(customer, "phone")}));
    line("details-email", trf(QStringLiteral("Email: :v1"), {orNa(customer, "email")}));
    line("details-tin", trf(QStringLiteral("TIN: :v1"), {orNa(customer, "tin")}));
    auto* divider = new QFrame(dialog);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);
    line("details-limit",
         trf(QStringLiteral("Credit Limit: :v1"), {tsh(Json(toNum(customer, "credit_limit")))}));
    line("details-owes", trf(QStringLiteral("Owes: :v1"), {tsh(Json(balance))}));
    line("details-vrn", trf(QStringLiteral("VRN: :v1"), {orNa(customer, "vrn")}));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Recording a payment is the main action; the rest are outlined, Close
    // is text.
    auto button = [&](const char* key, const QString& text, ButtonRole role) {
        auto* b = roleButton(role, text, dialog);
        b->setObjectName(QString::fromLatin1(key));
        // The theme's minimum width lets a layout squeeze a button below its
        // label; on a narrow screen the dialog grows instead of cutting it.
        b->ensurePolished();
        // Taken after ensurePolished, because the style sheet's font and padding count in the size
        // hint.
        b->setMinimumWidth(b->sizeHint().width());
        buttons->addWidget(b);
        return b;
    };
    QPushButton* close =
        button("details-close", norix::tr(QStringLiteral("Close")), ButtonRole::Quiet);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // Reminders are offered only to a customer who owes something. The SMS button below also needs
    // the permission to collect payments.
    if (amountAbove(balance, 0)) {
        QPushButton* remind =
            button("details-remind", norix::tr(QStringLiteral("Remind")), ButtonRole::Other);
        remind->setIcon(icon(QStringLiteral("chat"), 18, readableText(QColor(0xFF2E7D32u))));
        // The icon was added after button() had fixed the minimum width, so the width is measured
        // again to leave room for it.
        remind->setMinimumWidth(remind->sizeHint().width());
        // The handler's context is the screen, which outlives this dialog, so the dialog is
        // watched by a pointer that turns null when it is deleted.
        QPointer<QDialog> details(dialog);
        connect(remind, &QPushButton::clicked, this, [details, customer, balance] {
            if (!details) return;
            const QString phone = toText(customer, "phone");
            std::optional<QString> suggested;
            if (!phone.isEmpty()) suggested = phone;
            // Over the details, which stay open beneath.
            startDetached(
                sendViaWhatsApp(details, debtReminder(toText(customer, "name"), Json(balance)),
                                norix::tr(QStringLiteral("Remind on WhatsApp")), suggested),
                QStringLiteral("customer reminder by chat"));
        });
    }
    if (amountAbove(balance, 0) && Session::can(QStringLiteral("customers.collect_payment"))) {
        QPushButton* sms = button("details-sms", norix::tr(QStringLiteral("Send reminder SMS")),
                                  ButtonRole::Other);
        connect(sms, &QPushButton::clicked, this, [this, customer] {
            startDetached(sendSmsReminder(customer), QStringLiteral("customer reminder"));
        });
    }
    QPushButton* pay =
        button("details-pay", norix::tr(QStringLiteral("Record Payment")), ButtonRole::Main);
    connect(pay, &QPushButton::clicked, this, [this, dialog, customer] {
        // The details close first, so the payment dialog doesn't open on top of them.
        dialog->close();
        recordPayment(customer);
    });
    col->addLayout(buttons);
    dialog->open();
}

void CustomersScreen::recordPayment(const Json& customer) {
    // One payment dialog at a time. payment_ turns null by itself once the closed dialog is
    // deleted, which lets the next payment start.
    if (payment_) return;
    auto* dialog = new PaymentDialog(customer, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    payment_ = dialog;
    QPointer<PaymentDialog> guarded(dialog);
    connect(dialog, &PaymentDialog::payPressed, this, [this, guarded, customer] {
        startDetached(submitPayment(guarded, customer), QStringLiteral("customer payment"));
    });
    dialog->open();
}

// Takes the customer by value, because the coroutine goes on after the handler that started it has
// returned. A refused payment leaves the dialog open with its amount, ready for another press.
QCoro::Task<> CustomersScreen::submitPayment(QPointer<PaymentDialog> dialog, Json customer) {
    if (!dialog || dialog->sending()) co_return;
    const std::optional<double> amount = readAmount(dialog->amountText());
    // Text that is no number, infinity, NaN, zero and negative amounts all stop here. NaN compares
    // false with everything, so the negated test catches it too.
    if (!amount || !std::isfinite(*amount) || !(*amount > 0)) {
        dialog->showError(norix::tr(QStringLiteral("Enter an amount above zero.")));
        co_return;
    }
    dialog->showError({});
    // Must come before the await: from here on another press returns at the first line instead of
    // sending a second payment.
    dialog->setSending(true);
    // Kept as the raw JSON value and not as text, because lowerListedBalance compares it with the
    // ids of the listed rows.
    const Json id = field(customer, "id");
    Json body = Json::object();
    body["amount"] = *amount;
    body["method"] = "cash";
    body["client_ref"] = dialog->clientRef().toStdString();
    const QString path =
        QStringLiteral("/customers/") + idSegment(customer) + QStringLiteral("/payments");
    const QString summary = norix::tr(QStringLiteral("Payment")) + QStringLiteral(": ") +
                            toText(customer, "name") + QStringLiteral(" · ") + tsh(Json(*amount));
    auto alive = stillShown(this);

    // Three outcomes: true means sent, false means kept in the queue, and unset means that a catch
    // below has filled refusal.
    std::optional<bool> sent;
    std::optional<QString> refusal;
    try {
        sent = co_await OfflineActions::sendOrQueue(body, QStringLiteral("debt_payment"), path,
                                                    summary);
    } catch (const ApiException& e) {
        refusal = e.message();
    } catch (const std::exception& e) {
        // Neither sent nor kept on the device.
        qWarning().noquote() << "customer payment not saved:" << failureText(e);
        refusal = norix::tr(QStringLiteral("Could not save. Try again."));
    }
    if (!alive || !dialog) co_return;
    // Unlocked before the outcome is shown, so after a refusal the amount can be corrected and the
    // dialog closed.
    dialog->setSending(false);
    if (refusal) {
        dialog->showError(*refusal);
        co_return;
    }
    dialog->renewRef();
    dialog->accept();
    // Both catches set refusal, which returned above, so sent holds a value here.
    if (*sent) {
        toast(this, norix::tr(QStringLiteral("Payment recorded successfully")));
        co_await loadCustomers();
        co_return;
    }
    toast(this, norix::tr(QStringLiteral(
                    "Saved on this phone. It will be sent when the internet is back.")));
    // There is no new balance from the server to load, so the listed one is lowered by hand.
    lowerListedBalance(id, *amount);
}

// Changes only the rows held in state_, and the next load replaces them.
void CustomersScreen::lowerListedBalance(const Json& id, double amount) {
    for (Json& c : state_.customers) {
        if (!c.is_object() || field(c, "id") != id) continue;
        // Never below zero: 5000 owed less 2000 leaves 3000, while a payment of 7000 leaves 0.
        const double lowered = std::max(0.0, customerBalance(c) - amount);
        // Both fields are written, because customerBalance prefers "outstanding_balance" and falls
        // back to "balance".
        c["outstanding_balance"] = lowered;
        c["balance"] = lowered;
    }
    refilter();
}

// Asks first, then posts. The screen may go away during either wait, so alive is checked after
// each.
QCoro::Task<> CustomersScreen::sendSmsReminder(Json customer) {
    auto alive = stillShown(this);
    const bool confirmed = co_await confirmDialog(
        this, norix::tr(QStringLiteral("Send reminder SMS")),
        norix::tr(QStringLiteral("Send a reminder SMS to this customer?")),
        norix::tr(QStringLiteral("Send reminder SMS")), norix::tr(QStringLiteral("Cancel")));
    if (!alive || !confirmed) co_return;
    const QString path =
        QStringLiteral("/customers/") + idSegment(customer) + QStringLiteral("/debt-reminder");
    std::optional<QString> failure;
    bool done = false;
    try {
        co_await ApiService::request(QStringLiteral("POST"), path);
        // Reached only when the request did not throw, so the success message can't appear after a
        // failure.
        done = true;
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    if (done) toast(this, norix::tr(QStringLiteral("Reminder sent.")));
    if (failure) toast(this, *failure, true);
}

}  // namespace norix
