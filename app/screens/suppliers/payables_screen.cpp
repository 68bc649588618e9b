/*
 * Shows what is owed to suppliers, and takes a payment to one of them. Both screens draw
 * themselves whole from state_: a load or a payment changes state_ and then calls buildView(),
 * which replaces the page. Picking a row in the list pushes the supplier screen, and the list
 * loads again when that screen is left. In the supplier screen pay() confirms, sends, marks the
 * view stale and reloads, while load() also settles an earlier try that got no answer. A finished
 * payment is announced through SupplierChanges::payables(), to which the list subscribes, so it
 * reloads even if the paying screen is gone.
 */
#include "app/screens/suppliers/payables_screen.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/suppliers/supplier_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/purchasing/suppliers_api.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/toast.h"

namespace norix {

using suppliers::plainLabel;

namespace {

QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

// The leading FF is the alpha byte. QColor::fromRgba reads it, so without it the error text would
// be fully transparent.
constexpr QRgb kRed = 0xFFDC2626;

// Swaps the old page for an empty one and updates the caller's pointer through the reference. The
// old page is deleted later, not at once, because a rebuild can run inside a signal of one of its
// own widgets: the pay button's click reaches buildView() before the handler returns.
QWidget* freshPage(QWidget* owner, QWidget*& page, QVBoxLayout* column, const QString& key) {
    if (page) {
        page->hide();
        // Until the event loop deletes the old page, its widgets still exist under the owner.
        // Emptying their names, nested ones included, keeps a lookup by element key from finding
        // an old widget instead of its replacement.
        page->setObjectName(QString());
        for (QWidget* w : page->findChildren<QWidget*>()) w->setObjectName(QString());
        page->deleteLater();
    }
    page = new QWidget(owner);
    page->setObjectName(key);
    column->addWidget(page);
    return page;
}

// The action belongs to the page, so it goes with it on a rebuild and F5 shortcuts do not pile up;
// Qt runs neither of two matching shortcuts. The owner is the context of the connection, which
// ends the callback when the screen is destroyed.
void addRefreshKey(QWidget* page, QObject* owner, std::function<void()> run) {
    auto* refresh = new QAction(page);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(refresh, &QAction::triggered, owner, std::move(run));
    page->addAction(refresh);
}

// Equal stretches above and below share the spare height, which keeps the widget in the middle at
// any window size.
QWidget* centred(QWidget* page, QVBoxLayout* col, QWidget* w) {
    col->addStretch(1);
    col->addWidget(w, 0, Qt::AlignCenter);
    col->addStretch(1);
    Q_UNUSED(page);
    return w;
}

BusyIndicator* busyMark(QWidget* parent, const QString& key) {
    auto* busy = new BusyIndicator(parent);
    busy->setObjectName(key);
    busy->setColor(AppTheme::primary());
    return busy;
}

}  // namespace

// --- The list ---

PayablesScreen::PayablesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PayablesScreen"));
    // The column must exist before buildView(), which puts the page into it. That first build has
    // neither reply nor error, so it shows the busy mark until load() ends.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
    startDetached(load(), QStringLiteral("payables load"));
    // A payment that ended after its screen closed still shows here.
    SupplierChanges::payables().subscribe(
        this, [this](int) { startDetached(load(), QStringLiteral("payables load")); });
}

void PayablesScreen::buildView() {
    QWidget* page = freshPage(this, page_, column_, QStringLiteral("payables-screen"));
    // The old list is about to be deleted with its page. The early returns below leave this null,
    // so list() gives a list only when one is on show.
    list_ = nullptr;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    auto* bar =
        new suppliers::PageBar(page, T("What we owe suppliers"), QStringLiteral("payables-title"));
    QToolButton* refresh =
        bar->addAction(QStringLiteral("refresh"), T("Refresh"), QStringLiteral("payables-refresh"));
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(load(), QStringLiteral("payables load")); });
    col->addWidget(bar);
    addRefreshKey(page, this, [this] { startDetached(load(), QStringLiteral("payables load")); });

    // An error goes before any reply still held, so a failed refresh replaces the list with its
    // message. The reply stays in state_, and the next load that succeeds clears the error.
    if (state_.error) {
        auto* l = plainLabel(page, QStringLiteral("payables-error"), *state_.error);
        l->setAlignment(Qt::AlignCenter);
        col->addWidget(l, 1);
        return;
    }
    // Only the time before the first answer comes here. A later refresh leaves the current list
    // up, as load() does not rebuild until it has a result.
    if (!state_.reply) {
        centred(page, col, busyMark(page, QStringLiteral("payables-loading")));
        return;
    }
    const Json& reply = *state_.reply;
    auto* total = new QFrame(page);
    total->setObjectName(QStringLiteral("payables-total-card"));
    // The selector names the card, so the border and background are not passed on to the labels
    // inside it. HexArgb keeps the transparency of the border colour, which a plain name() would
    // drop.
    total->setStyleSheet(
        QStringLiteral("#payables-total-card { background: %1; border: 1px "
                       "solid %2; border-radius: 10px; }")
            .arg(AppTheme::panel().name(), AppTheme::border().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(total);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(plainLabel(total, {}, T("Total owed"), 0, true), 1);
    row->addWidget(plainLabel(total, QStringLiteral("payables-total"),
                              QStringLiteral("TSh ") + wholeGrouped(toNum(reply, "total")), 0,
                              true));
    auto* totalRow = new QHBoxLayout;
    totalRow->setContentsMargins(16, 4, 16, 4);
    totalRow->addWidget(total);
    col->addLayout(totalRow);

    const Json& rows = listOf(reply, "rows");
    if (rows.empty()) {
        auto* none = plainLabel(page, QStringLiteral("payables-empty"),
                                T("You owe no supplier anything."), 0, false, AppTheme::muted());
        none->setAlignment(Qt::AlignCenter);
        col->addWidget(none, 1);
        return;
    }
    list_ = new RowList(page, QStringLiteral("payables-list"));
    std::vector<ListRow> shown;
    // One row is added per entry, in the order of the reply and with none skipped. The click
    // handler below depends on this to get from a row to its supplier.
    for (const Json& r : rows) {
        ListRow item;
        item.key = QStringLiteral("supplier-") + toText(r, "supplier_id");
        item.title = toText(r, "name");
        const Json& ageing = field(r, "ageing");
        item.subtitle = billsAreLate(ageing) ? T("Some bills are late") : T("Not yet due");
        item.trailing = QStringLiteral("TSh ") + wholeGrouped(toNum(ageing, "total"));
        shown.push_back(std::move(item));
    }
    list_->setRows(std::move(shown));
    // The index counts into the reply: row 2 is the third entry of "rows". The two stay in step
    // because load() stores a reply and rebuilds the list without waiting in between. An index
    // outside the reply is ignored.
    connect(list_, &RowList::rowClicked, this, [this](int index) {
        if (!state_.reply) return;
        const Json& all = listOf(*state_.reply, "rows");
        if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return;
        const qint64 id = toInt(all[static_cast<std::size_t>(index)], "supplier_id");
        startDetached(openSupplier(id), QStringLiteral("supplier payable"));
    });
    col->addWidget(list_, 1);
}

QCoro::Task<> PayablesScreen::load() {
    const int generation = loads_.start();
    // Taken before the wait, since the screen can be closed while the request runs. The check
    // below tests it first, so loads_ is not read from a destroyed screen.
    auto alive = stillShown(this);
    // A failure is kept as text instead of being shown in the handler, so that good and bad
    // answers pass the same check for a closed screen or a newer load.
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await SuppliersApi::payables();
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection(), FallbackFor::NoConnection);
    }
    if (!alive || !loads_.isLatest(generation)) co_return;
    if (failure) {
        state_.error = failure;
    } else {
        state_.reply = answer;
        state_.error.reset();
    }
    buildView();
}

// Waits until the supplier screen is left, then reloads whatever it returned, because bills and
// balances may have changed even without a payment from here.
QCoro::Task<> PayablesScreen::openSupplier(qint64 supplierId) {
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new SupplierPayableScreen(supplierId));
    const QVariant done = co_await route.result();
    Q_UNUSED(done);
    if (alive) co_await load();
}

// --- One supplier ---

SupplierPayableScreen::SupplierPayableScreen(qint64 supplierId, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SupplierPayableScreen"));
    state_.supplierId = supplierId;
    state_.clientRef = OfflineSales::newRef();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
    startDetached(load(), QStringLiteral("supplier payable load"));
}

// Draws one of four views: a busy mark, an error alone when nothing was ever loaded, the bills
// with a stale notice, or the bills with the amount owed. The payment form is added to the last of
// these for users who may pay. Whatever must outlive a rebuild has to be in state_, since the
// widgets do not.
void SupplierPayableScreen::buildView() {
    QWidget* page = freshPage(this, page_, column_, QStringLiteral("supplier-payable"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    const QString name =
        state_.reply ? toText(fieldAt(*state_.reply, {"supplier", "name"})) : QString();
    col->addWidget(new suppliers::PageBar(page, name.isEmpty() ? T("Supplier") : name,
                                          QStringLiteral("payable-title")));
    // F5 does nothing during a payment, from the confirmation to the end of the reload that pay()
    // makes itself.
    addRefreshKey(page, this, [this] {
        if (!state_.busy) startDetached(load(), QStringLiteral("supplier payable load"));
    });

    if (!state_.reply) {
        if (state_.error) {
            auto* l = plainLabel(page, QStringLiteral("payable-error"), *state_.error);
            l->setAlignment(Qt::AlignCenter);
            col->addWidget(l, 1);
        } else {
            centred(page, col, busyMark(page, QStringLiteral("payable-loading")));
        }
        return;
    }
    const Json& reply = *state_.reply;
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 4, 16, 12);
    body->setSpacing(8);
    if (state_.stale) {
        // The amount owed before the payment must not be paid again: it
        // stays hidden until a load after the payment succeeds.
        body->addWidget(plainLabel(page, QStringLiteral("payable-stale"),
                                   state_.error.value_or(T("No connection")), 0, false,
                                   AppTheme::muted()));
    } else {
        body->addWidget(plainLabel(page, QStringLiteral("supplier-owed"),
                                   T("We owe") + QStringLiteral(": TSh ") +
                                       wholeGrouped(toNum(fieldAt(reply, {"ageing", "total"}))),
                                   18, true));
    }
    body->addWidget(plainLabel(page, {}, T("Bills"), 0, false, AppTheme::muted()));
    col->addLayout(body);

    auto* bills = new RowList(page, QStringLiteral("bills-list"));
    std::vector<ListRow> rows;
    for (const Json& b : listOf(reply, "bills")) {
        ListRow row;
        row.key = QStringLiteral("bill-") + toText(b, "id");
        // A bill without a reference is shown by its id: bill 42 becomes "#42".
        row.title = isPresent(b, "reference") ? toText(b, "reference")
                                              : QStringLiteral("#") + toText(b, "id");
        row.subtitle = T("due") + QLatin1Char(' ') + toText(b, "due_date");
        row.trailing = wholeGrouped(toNum(b, "amount")) + QStringLiteral(" · ") +
                       norix::tr(toText(b, "status"));
        row.compact = true;
        rows.push_back(std::move(row));
    }
    bills->setRows(std::move(rows));
    col->addWidget(bills, 1);

    // The form is the last part of the page, so returning here leaves a complete view that can
    // only be read.
    if (!Session::can(QStringLiteral("bookkeeping.manage")) || state_.stale) return;
    auto* form = new QFrame(page);
    form->setObjectName(QStringLiteral("pay-form"));
    form->setFrameShape(QFrame::NoFrame);
    auto* fcol = new QVBoxLayout(form);
    fcol->setContentsMargins(16, 0, 16, 16);
    // The theme's divider: the border colour with its transparency (a colour
    // name alone would drop it and draw a hard line).
    auto* divider = new QFrame(form);
    divider->setObjectName(QStringLiteral("pay-divider"));
    divider->setProperty("role", QStringLiteral("divider"));
    divider->setFixedHeight(1);
    fcol->addWidget(divider);
    fcol->addWidget(plainLabel(form, {}, T("Pay this supplier"), 0, true));
    // With a reply on show, the error may come from a refused amount, a failed payment or a failed
    // reload; all of them appear here above the fields.
    if (state_.error)
        fcol->addWidget(plainLabel(form, QStringLiteral("pay-error"), *state_.error, 0, false,
                                   QColor::fromRgba(kRed)));
    auto* fields = new QHBoxLayout;
    auto* amount = new QLineEdit(form);
    amount->setObjectName(QStringLiteral("pay-amount"));
    amount->setPlaceholderText(T("Amount"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The text typed so far comes back from state_, because each rebuild makes new fields. It is
    // set before the signal is connected, so filling the field does not count as typing.
    amount->setText(state_.amount);
    amount->setEnabled(!state_.busy);
    connect(amount, &QLineEdit::textChanged, this, [this](const QString& t) { state_.amount = t; });
    auto* method = new QComboBox(form);
    method->setObjectName(QStringLiteral("pay-method"));
    method->setToolTip(T("Method"));
    QStringList methods;
    for (const Json& m : listOf(reply, "methods")) methods << toText(m);
    // "cash" is the starting choice whether or not the back-end lists it.
    if (!methods.contains(QStringLiteral("cash"))) methods.prepend(QStringLiteral("cash"));
    // A method chosen earlier stays on offer even if a newer reply no longer lists it, so a reload
    // cannot silently change the choice. With "bank" listed and "cash" chosen, the box holds cash,
    // then bank.
    if (!methods.contains(state_.method)) methods.prepend(state_.method);
    // The label is for reading; the item data holds the back-end's own word, which is what
    // state_.method keeps and pay() sends.
    for (const QString& m : methods) method->addItem(payMethodLabel(m), m);
    // findData gives -1 when nothing matches, and the max turns that into the first entry. This
    // comes before the connection below, so restoring the choice does not write to state_.
    method->setCurrentIndex(std::max(0, method->findData(state_.method)));
    method->setEnabled(!state_.busy);
    connect(method, &QComboBox::currentIndexChanged, this, [this, method](int) {
        const QString chosen = method->currentData().toString();
        state_.method = chosen.isEmpty() ? QStringLiteral("cash") : chosen;
    });
    auto* reference = new QLineEdit(form);
    reference->setObjectName(QStringLiteral("pay-reference"));
    reference->setPlaceholderText(T("Transaction / slip number"));
    reference->setText(state_.reference);
    reference->setEnabled(!state_.busy);
    connect(reference, &QLineEdit::textChanged, this,
            [this](const QString& t) { state_.reference = t; });
    auto* go = new QPushButton(T("Record payment"), form);
    go->setObjectName(QStringLiteral("pay-go"));
    go->setEnabled(!state_.busy);
    go->setDefault(true);
    connect(go, &QPushButton::clicked, this,
            [this] { startDetached(pay(), QStringLiteral("supplier payment")); });
    fields->addWidget(amount, 2);
    fields->addWidget(method, 1);
    fields->addWidget(reference, 2);
    fields->addWidget(go);
    fcol->addLayout(fields);
    col->addWidget(form);
}

// Also gives false when the screen closed or a newer load took over, since this answer was then
// dropped. A failure leaves the old reply in place, so the bills stay readable.
QCoro::Task<bool> SupplierPayableScreen::load() {
    const int generation = loads_.start();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await SuppliersApi::payable(state_.supplierId);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection(), FallbackFor::NoConnection);
    }
    if (!alive || !loads_.isLatest(generation)) co_return false;
    if (failure) {
        state_.error = failure;
    } else {
        // The order matters here: the error is cleared while stale still tells that it belongs to
        // the reload, and takeBookedPayment() needs the new balance in place. It all comes before
        // buildView(), so an emptied form is drawn at once.
        state_.reply = answer;
        // The error of a reload after a payment goes with the stale view.
        if (state_.stale) state_.error.reset();
        state_.stale = false;
        takeBookedPayment();
    }
    buildView();
    co_return !failure;
}

void SupplierPayableScreen::takeBookedPayment() {
    if (!state_.unanswered || !state_.reply) return;
    // A copy, because the optional it comes from may be reset below.
    const UnansweredPayment tried = *state_.unanswered;
    // A try under another reference says nothing about the current one, so it is dropped without
    // looking at the balance.
    if (tried.token != state_.clientRef) {
        state_.unanswered.reset();
        return;
    }
    // Owing less than before the attempt: it was booked. The next payment is
    // another one and goes under a new reference, never swallowed as a repeat.
    const double owed = toNum(fieldAt(*state_.reply, {"ageing", "total"}));
    // Half a hundredth of slack keeps rounding from passing as a payment. With 50000 owed before,
    // 30000 now means it was booked, while 49999.998 does not. If the balance is equal or higher,
    // the try and its reference are kept, and a retry still goes out as the same payment.
    if (!(owed < tried.owedBefore - 0.005)) return;
    state_.unanswered.reset();
    state_.clientRef = OfflineSales::newRef();
    state_.amount.clear();
    state_.reference.clear();
    state_.error.reset();
    toast(this, T("The last payment was recorded."));
    SupplierChanges::note(SupplierChanges::payables());
}

namespace {

// Only builds the dialog; awaitDialog() in pay() waits for its result. Enter confirms, as that
// button is the default, and Escape counts as Cancel in Qt.
QDialog* confirmPayment(QWidget* parent, const QString& message) {
    auto* d = new QDialog(parent);
    d->setObjectName(QStringLiteral("pay-dialog"));
    d->setWindowTitle(T("Record this payment?"));
    auto* col = new QVBoxLayout(d);
    col->addWidget(plainLabel(d, QStringLiteral("pay-dialog-title"), T("Record this payment?"),
                              AppTheme::kBodyPoints * 1.3, true));
    col->addWidget(plainLabel(d, QStringLiteral("pay-message"), message));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(T("Cancel"), d);
    cancel->setObjectName(QStringLiteral("pay-cancel"));
    auto* confirm = new QPushButton(T("Record payment"), d);
    confirm->setObjectName(QStringLiteral("pay-confirm"));
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, d, &QDialog::accept);
    return d;
}

}  // namespace

// Runs one payment from the check of the amount to the reload. The screen may close at either wait
// before the reload: during the confirmation nothing has been sent and it just ends, but after
// sending the outcome still has to be told.
QCoro::Task<> SupplierPayableScreen::pay() {
    if (state_.busy) co_return;
    const std::optional<double> amount = readPayAmount(state_.amount);
    if (!amount) {
        // Returns before busy is set, so the form stays open for a correction with the text as
        // typed.
        state_.error = T("Enter an amount above zero.");
        buildView();
        co_return;
    }
    const QString method = state_.method.isEmpty() ? QStringLiteral("cash") : state_.method;
    auto alive = stillShown(this);
    state_.busy = true;  // one confirmation, one payment
    buildView();
    const QString message =
        QStringLiteral("TSh ") + sentAmountText(*amount) + QStringLiteral(" · ") + method.toUpper();
    const int answer = co_await awaitDialog(confirmPayment(this, message));
    if (!alive) co_return;
    if (answer != QDialog::Accepted) {
        state_.busy = false;
        buildView();
        co_return;
    }
    // Cleared only after the confirmation, so cancelling leaves the earlier message in view.
    state_.error.reset();
    buildView();
    // The reference, the report and the balance are taken while the screen surely exists. They are
    // locals of the coroutine, so they outlast the screen if it closes during the request.
    const QString token = state_.clientRef;
    const OutcomeReport report(this);
    const double owedBefore =
        state_.reply ? toNum(fieldAt(*state_.reply, {"ageing", "total"})) : 0.0;
    std::optional<QString> failure;
    bool unknown = false;
    try {
        QCoro::Task<> paying =
            SuppliersApi::pay(state_.supplierId, *amount, method, state_.reference, token);
        co_await std::move(paying);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection(), FallbackFor::NoConnection);
        unknown = outcomeUnknown(e);
    }
    // The list reloads once the payment has ended, whatever became of this
    // screen.
    SupplierChanges::note(SupplierChanges::payables());
    // From here no member may be touched; the outcome goes out through the report made earlier.
    if (!alive) {
        report.show(failure ? *failure : T("Payment recorded."), failure.has_value());
        co_return;
    }
    // When a retry also gets no answer, the balance from the first try is kept. If 50000 was owed
    // and the first try did book 20000, a reload before the retry could show 30000, and comparing
    // with that would hide the booking.
    if (failure) {
        // The reference stays, so a retry cannot book the payment twice; a
        // reload that shows the balance moved tells that it was booked.
        if (!unknown)
            state_.unanswered.reset();
        else if (!state_.unanswered || state_.unanswered->token != token)
            state_.unanswered = UnansweredPayment{token, owedBefore};
        state_.error = failure;
        state_.busy = false;
        buildView();
        co_return;
    }
    // The payment is settled, so the next one needs its own reference; under the old one it could
    // be taken for a repeat.
    state_.unanswered.reset();
    state_.clientRef = OfflineSales::newRef();
    state_.amount.clear();
    state_.reference.clear();
    // Set before load(), which clears it only on success. If the reload fails, the old balance and
    // the form stay hidden until a later refresh works.
    state_.stale = true;
    toast(this, T("Payment recorded."));
    const bool reloaded = co_await load();
    Q_UNUSED(reloaded);
    if (!alive) co_return;
    // Busy is held through the reload, so the form cannot be used until that has ended; the last
    // rebuild enables its fields again.
    state_.busy = false;
    buildView();
}

}  // namespace norix
