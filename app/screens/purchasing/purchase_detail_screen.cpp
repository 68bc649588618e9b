/*
 * Shows one purchase order and carries out its approval and the receipt of its goods. What the
 * page shows comes from state_: load(), approve() and receive() change it and buildView() draws
 * the page anew, while the input fields write what the user types straight back into it. Each of
 * the three waits for the back-end and checks that the screen still exists before it touches a
 * member again. A receipt goes out under state_.token, and load() compares received quantities to
 * find out whether an unanswered one was booked after all.
 */
#include "app/screens/purchasing/purchase_detail_screen.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/purchasing/purchasing_views.h"
#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/purchasing/purchase_orders.h"
#include "app/services/purchasing/supplier_calls.h"
#include "app/services/readable_colours.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

// A 2xx answer that could not be read as an object: the back-end took the
// request, so it counts as accepted, never as a failure to try again.
bool acceptedUnread(const ApiException& e) {
    return e.status() >= 200 && e.status() <= 299;
}

// Without a note number the text is just the stock message, so the empty object that receive()
// puts in for an unreadable answer works here too.
QString receiptText(const Json& reply) {
    const QString note = toText(reply, "grn_no");
    const QString updated = norix::tr(QStringLiteral("Stock updated"));
    return note.isEmpty() ? updated : note + QStringLiteral(" · ") + updated;
}

// The focused field and its cursor, put back after a rebuild so a reload
// never takes the field the user is typing in.
struct FocusKeep {
    // Empty when no field inside the content had the focus; cursor stays -1 when the focused
    // widget is not a line edit.
    QString key;
    int cursor = -1;
    // Has to run before the old content is replaced. On the first build root is null and the
    // result restores nothing.
    static FocusKeep of(QWidget* root) {
        FocusKeep k;
        QWidget* f = root ? root->focusWidget() : nullptr;
        if (f && root->isAncestorOf(f)) {
            k.key = f->objectName();
            if (auto* edit = qobject_cast<QLineEdit*>(f)) k.cursor = edit->cursorPosition();
        }
        return k;
    }
    // Finds the new field by its object name, so a field keeps its focus only if it gets the same
    // name in each build. When the name is gone or the widget is disabled, the focus is left
    // alone.
    void restore(QWidget* root) const {
        if (key.isEmpty() || !root) return;
        auto* w = root->findChild<QWidget*>(key);
        if (!w || !w->isEnabled()) return;
        w->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(w); edit && cursor >= 0)
            edit->setCursorPosition(cursor);
    }
};

}  // namespace

PurchaseDetailScreen::PurchaseDetailScreen(qint64 orderId, QWidget* parent)
    : QWidget(parent), orderId_(orderId) {
    setObjectName(QStringLiteral("PurchaseDetailScreen"));
    // The first receipt needs a reference before anything is sent; later ones get theirs when a
    // receipt is accepted or found to be booked.
    state_.token = OfflineSales::newRef();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    auto* refresh = new QAction(this);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this, [this] {
        // A reload during an approval or receipt could bring the order as it
        // was before it.
        if (state_.busy) return;
        startDetached(load(), QStringLiteral("purchase order load"));
    });
    addAction(refresh);
    // Draws the loading indicator at once, as there is no order yet; load() replaces it when it
    // ends.
    buildView();
    startDetached(load(), QStringLiteral("purchase order load"));
}

PurchaseDetailScreen::~PurchaseDetailScreen() = default;

// Both buildView() and receive() ask this, so a receipt cannot start in a state in which the page
// would not offer it.
bool PurchaseDetailScreen::showsReceiving() const {
    return state_.order && po::canReceive(*state_.order) &&
           Session::can(QStringLiteral("inventory.receive")) && !state_.awaitingReload;
}

// Throws the whole content away and builds it again from state_. Whatever must outlive a rebuild,
// such as typed text, has to be in state_ beforehand; focus and cursor are carried over by
// FocusKeep.
void PurchaseDetailScreen::buildView() {
    const FocusKeep focus = FocusKeep::of(content_);
    if (content_) {
        content_->hide();
        // A rebuild can start inside a signal of a widget in the old content, as when a click on
        // Approve leads to setBusy(). Deleting that widget at once would pull it away from under
        // its own signal, so it is hidden now and deleted later.
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("po-detail"));
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    const Json none;
    const Json& order = state_.order ? *state_.order : none;
    const QString number = toText(order, "po_no");
    auto* bar = new PageBar(content_, QStringLiteral("po"),
                            number.isEmpty() ? norix::tr(QStringLiteral("Purchase")) : number, {},
                            QStringLiteral("po-back"));
    // An approval or a receipt on its way keeps its page against a stray key.
    bar->setBusy([this] { return state_.busy; });
    col->addWidget(bar);

    // Until a first load succeeds the page is only the bar with an error or the loading indicator.
    // Once there is an order, a later error appears above its lines instead and the order stays
    // visible.
    if (!state_.order) {
        if (state_.error) {
            auto* error = purchasing::label(content_, QStringLiteral("po-error"), *state_.error);
            error->setAlignment(Qt::AlignCenter);
            col->addWidget(error, 1);
        } else {
            auto* busy = new BusyIndicator(content_);
            busy->setObjectName(QStringLiteral("po-loading"));
            busy->setColor(AppTheme::primary());
            col->addStretch(1);
            col->addWidget(busy, 0, Qt::AlignCenter);
            col->addStretch(1);
        }
        return;
    }

    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    auto* body = new QVBoxLayout(page);
    body->setContentsMargins(24, 16, 24, 24);
    body->setSpacing(10);
    scroll->setWidget(page);
    col->addWidget(scroll, 1);

    auto* supplier =
        purchasing::label(page, QStringLiteral("po-supplier"), toText(order, "supplier"));
    QFont bold = supplier->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    supplier->setFont(bold);
    body->addWidget(supplier);
    const QString status = toText(order, "status");
    auto* statusLine = purchasing::label(
        page, QStringLiteral("po-status"),
        norix::tr(QStringLiteral("Status")) + QStringLiteral(": ") + norix::tr(status) +
            QStringLiteral(" · TSh ") + po::n(toNum(order, "total")));
    statusLine->setStyleSheet(QStringLiteral("color: %1;").arg(po::statusColour(status).name()));
    body->addWidget(statusLine);
    if (state_.error) {
        auto* error = purchasing::label(page, QStringLiteral("po-error"), *state_.error);
        error->setStyleSheet(QStringLiteral("color: #F44336;"));
        body->addWidget(error);
    }

    // Asked once, so the quantity fields of the lines and the receive section below appear or stay
    // away together.
    const bool receiving = showsReceiving();
    for (const Json& line : listOf(order, "items")) {
        auto* card = new QFrame(page);
        card->setProperty("role", QStringLiteral("card"));
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(16, 12, 16, 12);
        c->setSpacing(6);
        auto* name = purchasing::label(card, {}, purchasing::nameOf(line));
        QFont nf = name->font();
        nf.setBold(true);
        name->setFont(nf);
        c->addWidget(name);
        const QString unit = toText(line, "unit");
        auto* figures =
            purchasing::label(card, {},
                              norix::tr(QStringLiteral("Ordered")) + QStringLiteral(": ") +
                                  po::n(toNum(line, "qty_ordered")) + QStringLiteral(" ") + unit +
                                  QStringLiteral(" · ") + norix::tr(QStringLiteral("Received")) +
                                  QStringLiteral(": ") + po::n(toNum(line, "qty_received")) +
                                  QStringLiteral(" · TSh ") + po::n(toNum(line, "unit_cost")));
        figures->setProperty("role", QStringLiteral("muted"));
        c->addWidget(figures);
        const std::optional<qint64> lineId = wholeId(field(line, "id"));
        // load() fills arrived for lines with a whole id. A line without such an entry is listed
        // without a field.
        if (receiving && lineId && state_.arrived.count(*lineId)) {
            auto* fieldRow = new QHBoxLayout;
            auto* caption = purchasing::label(card, {}, norix::tr(QStringLiteral("Arrived now")));
            fieldRow->addWidget(caption);
            auto* edit = new QLineEdit(card);
            // The line id makes the name stable, as in "qty-42", which is how FocusKeep finds the
            // same field after a rebuild.
            edit->setObjectName(QStringLiteral("qty-%1").arg(*lineId));
            edit->setText(state_.arrived[*lineId]);
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            edit->setMaximumWidth(160);
            // Read-only and not disabled: FocusKeep skips disabled widgets, so the field would
            // lose its focus while a request is on its way.
            edit->setReadOnly(state_.busy);
            const qint64 id = *lineId;
            // textEdited comes from the user's typing and not from setText(), so filling the field
            // during a build does not mark the line as edited. The text goes into state_ without a
            // rebuild.
            connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                state_.arrived[id] = text;
                edited_.insert(id);
            });
            fieldRow->addWidget(edit);
            fieldRow->addWidget(purchasing::label(card, {}, unit));
            fieldRow->addStretch(1);
            c->addLayout(fieldRow);
            const Json& factorValue = field(line, "conversion_factor");
            // A null factor counts as 1, and for 1 no conversion is shown. With a factor of 12 the
            // line reads like "1 carton = 12 pcs".
            const double factor = factorValue.is_null() ? 1.0 : toNum(factorValue);
            if (factor != 1.0) {
                auto* conversion = purchasing::label(
                    card, {},
                    QStringLiteral("1 ") + unit + QStringLiteral(" = ") + po::n(factor) +
                        QStringLiteral(" ") + toText(line, "base_unit"));
                conversion->setProperty("role", QStringLiteral("muted"));
                c->addWidget(conversion);
            }
        }
        body->addWidget(card);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    if (po::canRepeat(order)) {
        auto* again = new QPushButton(icon(QStringLiteral("replay"), 18, readablePrimary()),
                                      norix::tr(QStringLiteral("Buy this again")), page);
        again->setObjectName(QStringLiteral("po-repeat"));
        again->setProperty("variant", QStringLiteral("outlined"));
        again->setEnabled(!state_.busy);
        connect(again, &QPushButton::clicked, this, [this] {
            if (!state_.order) return;
            const Json copy = *state_.order;
            QWidget* self = this;
            startDetached(po::repeat(self, copy), QStringLiteral("purchase order repeat"));
        });
        actions->addWidget(again);
    }
    if (po::isApprovable(order) && Session::can(QStringLiteral("purchase.approve"))) {
        auto* approveButton =
            new QPushButton(icon(QStringLiteral("check"), 18, AppTheme::onPrimary()),
                            norix::tr(QStringLiteral("Approve")), page);
        approveButton->setObjectName(QStringLiteral("po-approve"));
        approveButton->setEnabled(!state_.busy);
        connect(approveButton, &QPushButton::clicked, this,
                [this] { startDetached(approve(), QStringLiteral("purchase order approval")); });
        actions->addWidget(approveButton);
    }
    actions->addStretch(1);
    body->addLayout(actions);

    if (receiving) {
        auto* section = new QFrame(page);
        section->setProperty("role", QStringLiteral("card"));
        auto* s = new QVBoxLayout(section);
        s->setContentsMargins(16, 12, 16, 12);
        s->setSpacing(8);
        s->addWidget(purchasing::label(section, {}, norix::tr(QStringLiteral("Shop / warehouse"))));
        auto* shops = new QComboBox(section);
        shops->setObjectName(QStringLiteral("po-shop"));
        // Shops without a whole id are left out, so a row in the box need not match its place in
        // stores. The id therefore travels as item data.
        for (const Json& shop : listOf(state_.stores)) {
            const std::optional<qint64> id = wholeId(field(shop, "id"));
            if (!id) continue;
            shops->addItem(purchasing::nameOf(shop), QVariant::fromValue(*id));
            if (state_.shopId == *id) shops->setCurrentIndex(shops->count() - 1);
        }
        // A combo box selects its first item by itself when that is added. With no shop chosen
        // this is undone, or the box would show a shop that state_ does not hold.
        if (!state_.shopId) shops->setCurrentIndex(-1);
        shops->setEnabled(!state_.busy);
        // activated is sent for a choice by the user, not for the setCurrentIndex() calls above.
        connect(shops, &QComboBox::activated, this, [this, shops](int index) {
            state_.shopId = shops->itemData(index).value<qint64>();
        });
        s->addWidget(shops);
        s->addWidget(
            purchasing::label(section, {}, norix::tr(QStringLiteral("Supplier invoice number"))));
        auto* invoice = new QLineEdit(section);
        invoice->setObjectName(QStringLiteral("po-invoice"));
        invoice->setText(state_.invoiceNo);
        invoice->setReadOnly(state_.busy);
        connect(invoice, &QLineEdit::textEdited, this,
                [this](const QString& text) { state_.invoiceNo = text; });
        s->addWidget(invoice);
        auto* receiveButton =
            new QPushButton(icon(QStringLiteral("inventory"), 18, AppTheme::onPrimary()),
                            norix::tr(QStringLiteral("Receive Stock")), section);
        receiveButton->setObjectName(QStringLiteral("po-receive"));
        receiveButton->setEnabled(!state_.busy && state_.shopId.has_value());
        receiveButton->setMinimumHeight(42);
        connect(receiveButton, &QPushButton::clicked, this,
                [this] { startDetached(receive(), QStringLiteral("purchase order receipt")); });
        s->addWidget(receiveButton);
        if (state_.busy) {
            auto* busy = new BusyIndicator(section);
            busy->setColor(AppTheme::primary());
            s->addWidget(busy, 0, Qt::AlignCenter);
        }
        body->addWidget(section);
    }
    body->addStretch(1);
    // Comes last because the fields must exist before one of them can take the focus.
    focus.restore(content_);
}

// Buttons and fields take their enabled or read-only state while they are built, so a changed busy
// flag shows only after a rebuild.
void PurchaseDetailScreen::setBusy(bool busy) {
    state_.busy = busy;
    buildView();
}

// Fetches the order, then the shops, and applies both in one go after a single check. Several
// loads may overlap: a newer one raises the generation, and the older one then ends without
// changing anything.
QCoro::Task<> PurchaseDetailScreen::load() {
    const int generation = ++loadGeneration_;
    const int actionsAtStart = actionsAnswered_;
    auto alive = stillShown(this);
    std::optional<Json> order;
    std::optional<QString> failure;
    try {
        order = co_await PurchaseOrdersApi::order(orderId_);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection());
    }
    Json stores = Json::array();
    if (order) {
        try {
            const Json reply = co_await PurchaseOrdersApi::stores();
            const Json& list = field(reply, "data");
            if (list.is_array()) stores = list;
        } catch (const std::exception&) {
            // No shops: the drop-down stays empty and nothing can be received.
        }
    }
    // alive is tested first, since the other two conditions read members of a screen that may be
    // gone. If an approval is answered while a load is waiting, actionsAnswered_ goes from 0 to 1,
    // the load still holds 0 and its order is dropped, as is its failure.
    if (!alive || generation != loadGeneration_ || actionsAnswered_ != actionsAtStart) co_return;
    // A failed load keeps the earlier order and the typed texts. awaitingReload is also left as it
    // is, so after an accepted receipt the receive section stays hidden until a load succeeds.
    if (failure) {
        state_.error = failure;
        buildView();
        co_return;
    }
    state_.order = order->is_object() ? *order : Json::object();
    state_.stores = stores;
    state_.error.reset();
    state_.awaitingReload = false;
    // Runs after the new order is in state_, which it reads, and before the quantities are filled
    // in below, as it may clear them.
    takeBookedReceipt();
    // A shop already chosen survives reloads. Otherwise the user's own branch is taken, or the
    // first shop with a usable id: with shops 3, 5 and 8, branch 5 gives 5 and branch 9 gives 3.
    if (!state_.shopId) {
        const std::optional<qint64> branch = wholeId(field(Session::user().value(), "branch_id"));
        std::optional<qint64> first;
        for (const Json& shop : listOf(stores)) {
            const std::optional<qint64> id = wholeId(field(shop, "id"));
            if (!id) continue;
            if (!first) first = id;
            if (branch && *id == *branch) state_.shopId = id;
        }
        if (!state_.shopId) state_.shopId = first;
    }
    // Only an empty field takes the order's reference, so a number the user typed is not
    // overwritten.
    if (state_.invoiceNo.isEmpty()) state_.invoiceNo = toText(*state_.order, "reference");
    // If a line had 10 open and a reload says 6, an untouched field changes to 6, while a field in
    // which the user typed 4 still says 4.
    for (const Json& line : listOf(*state_.order, "items")) {
        const std::optional<qint64> id = wholeId(field(line, "id"));
        if (!id) continue;
        // A field the user has not touched follows the order's open quantity.
        if (!state_.arrived.count(*id) || !edited_.contains(*id))
            state_.arrived[*id] = po::openQuantityText(line);
    }
    buildView();
}

void PurchaseDetailScreen::takeBookedReceipt() {
    if (!state_.unanswered || !state_.order) return;
    const UnansweredReceipt tried = *state_.unanswered;
    // The record belongs to a receipt under an earlier token and says nothing about the current
    // one.
    if (tried.token != state_.token) {
        state_.unanswered.reset();
        return;
    }
    // Goods received since the attempt: it was booked. The next receipt is
    // another one and goes under a new token, never swallowed as a repeat.
    bool moved = false;
    for (const Json& line : listOf(*state_.order, "items")) {
        const auto before = tried.receivedBefore.find(toText(line, "id"));
        // A line that was not in the order at the time of the attempt has no quantity to compare
        // with.
        if (before == tried.receivedBefore.end()) continue;
        // The margin keeps rounding in the doubles from counting as goods: from 4, a value of
        // 4.00003 is no change, 4.5 is one.
        if (toNum(line, "qty_received") > before->second + 0.00005) moved = true;
    }
    // Nothing has arrived so far, which does not prove that the receipt failed. Record and token
    // stay, so a retry still goes under the same reference.
    if (!moved) return;
    state_.unanswered.reset();
    state_.token = OfflineSales::newRef();
    // Every field follows the new open quantities.
    state_.arrived.clear();
    edited_.clear();
    toast(this, norix::tr(QStringLiteral("The last receipt was recorded.")));
}

QCoro::Task<> PurchaseDetailScreen::approve() {
    if (state_.busy) co_return;
    auto alive = stillShown(this);
    state_.error.reset();
    setBusy(true);
    // Three outcomes are told apart below: an object in reply is the new order, failure holds a
    // text to show, and neither means accepted but unreadable.
    std::optional<Json> reply;
    std::optional<QString> failure;
    try {
        reply = co_await PurchaseOrdersApi::approve(orderId_);
    } catch (const ApiException& e) {
        if (!acceptedUnread(e)) failure = e.message();
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection());
    }
    if (!alive) co_return;
    // Counted after a failure as well, so a load that began before this answer is dropped in both
    // cases.
    ++actionsAnswered_;
    if (failure)
        state_.error = failure;
    else if (reply && reply->is_object())
        state_.order = *reply;
    setBusy(false);
    // Approved without the order in the answer: the order as it stands now.
    if (!failure && !(reply && reply->is_object())) co_await load();
}

// Asks the user first, then sends the quantities, and ends in one of three ways: accepted,
// refused, or unknown. An unknown outcome is remembered so that a later load can settle it.
QCoro::Task<> PurchaseDetailScreen::receive() {
    if (state_.busy || !state_.shopId || !showsReceiving()) co_return;
    auto alive = stillShown(this);
    DialogRequest ask;
    ask.title = norix::tr(QStringLiteral("Receive goods"));
    ask.message = norix::tr(
        QStringLiteral("Stock, the supplier's bill and your accounts are updated together."));
    ask.confirmLabel = norix::tr(QStringLiteral("Receive Stock"));
    ask.cancelLabel = norix::tr(QStringLiteral("Cancel"));
    ask.confirmKey = QStringLiteral("receive-confirm");
    const bool confirmed = co_await confirmRequest(this, std::move(ask));
    // The dialog may stay open for a while. Meanwhile the screen can close or another action can
    // begin, so the conditions are tested again before anything is sent.
    if (!alive || !confirmed || state_.busy || !state_.shopId) co_return;

    // Made while the screen still exists, because the result may have to be told after it has
    // closed.
    const OutcomeReport report(this);
    const QString token = state_.token;
    const Json body = po::receiveBody(*state_.shopId, state_.invoiceNo, token, state_.arrived);
    // Taken before the request goes out: it is the baseline against which takeBookedReceipt()
    // looks for growth.
    std::map<QString, double> receivedBefore;
    for (const Json& line : listOf(*state_.order, "items"))
        receivedBefore[toText(line, "id")] = toNum(line, "qty_received");
    state_.error.reset();
    setBusy(true);
    std::optional<Json> reply;
    std::optional<QString> failure;
    bool unknown = false;
    try {
        reply = co_await PurchaseOrdersApi::receive(orderId_, body);
    } catch (const ApiException& e) {
        // Received, though the note number could not be read: the token must
        // be renewed and the old open quantities never offered again.
        if (acceptedUnread(e)) {
            reply = Json::object();
        } else {
            failure = e.message();
            // Stays false for a clear refusal, where nothing can have been booked and there is
            // nothing to look for later.
            unknown = outcomeUnknown(e);
        }
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection());
        unknown = outcomeUnknown(e);
    }
    // From here on only local variables may be used if the screen is gone, hence the report and
    // the reply and no member.
    if (!alive) {
        // Booked after the screen was closed: still told, on the window.
        if (reply) report.show(receiptText(*reply));
        co_return;
    }
    ++actionsAnswered_;
    // When several tries under one token go unanswered, the quantities from before the first one
    // are kept, so goods booked by whichever try still show as growth. A clear refusal drops the
    // record.
    if (failure) {
        // The token stays: a retry is recognised as the same receipt, and a
        // reload that shows the goods received tells that it was booked.
        if (!unknown)
            state_.unanswered.reset();
        else if (!state_.unanswered || state_.unanswered->token != token)
            state_.unanswered = UnansweredReceipt{token, std::move(receivedBefore)};
        state_.error = failure;
        setBusy(false);
        co_return;
    }
    report.show(receiptText(*reply));
    state_.unanswered.reset();
    state_.token = OfflineSales::newRef();
    state_.arrived.clear();
    edited_.clear();
    // Set before the rebuild: the page is drawn without the receive section, and receive() returns
    // at once, until load() has succeeded. Should the load below fail, F5 can bring the section
    // back.
    state_.awaitingReload = true;
    state_.busy = false;
    buildView();
    co_await load();
}

}  // namespace norix
