/*
 * Shows the sales history as a filtered list and opens an invoice's details, from which goods can
 * be returned, a quotation sold or a receipt printed. loadSales() fills state_ and buildView()
 * makes the page from it, so a change of state shows only after a rebuild. The model points into
 * state_.invoices and must be reset after that list is replaced. A row press runs
 * showInvoiceDetails(), which waits for the dialog and then carries out the chosen action. After a
 * wait the coroutines check that the screen is still shown before using it again.
 */
#include "app/screens/records/sales_screen.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "app/screens/placeholder_screens.h"
#include "app/screens/records/new_return_dialog.h"
#include "app/screens/records/record_views.h"
#include "app/screens/records/returns_screen.h"
#include "app/screens/selling/pos_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/records/sales_records.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/printer_service.h"
#include "app/services/selling/receipt_record.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

using records::kKeyRole;

std::vector<int> SalesScreenState::visibleRows() const {
    return visibleInvoiceRows(invoices, filter);
}

// Returns copies, which stay valid after the next load, unlike the indexes from visibleRows().
std::vector<Json> SalesScreenState::visibleInvoices() const {
    std::vector<Json> rows;
    for (int i : visibleRows()) rows.push_back(invoices[static_cast<std::size_t>(i)]);
    return rows;
}

// The visible invoices; rows are painted by the delegate, never one widget
// each, so a large shop's history stays light.
class InvoiceListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    // The model only borrows the list, which must outlive it or be replaced by another reset. rows
    // holds indexes into that same list and is not checked against its size later, so both have to
    // be passed together.
    void reset(const Json* invoices, std::vector<int> rows) {
        beginResetModel();
        invoices_ = invoices;
        rows_ = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // Gives a shared null when no list is set or the row is out of range, so callers need no check
    // of their own.
    const Json& invoice(int row) const {
        static const Json none;
        if (!invoices_ || row < 0 || row >= rowCount()) return none;
        return (*invoices_)[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])];
    }
    // The key role gives what rowOf() matches on, such as "invoice-42" for id 42.
    QVariant data(const QModelIndex& index, int role) const override {
        const Json& inv = invoice(index.row());
        if (role == kKeyRole) return QStringLiteral("invoice-") + toText(inv, "id");
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return trf(QStringLiteral("Invoice #:v1"), {toText(inv, "invoice_number")});
        return {};
    }

  private:
    const Json* invoices_ = nullptr;
    std::vector<int> rows_;
};

namespace {

class InvoiceDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The index is ignored: all rows have one height, which setUniformItemSizes() on the list
    // depends on. With a font 16 high that is 16 * 3 + 20 = 68.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.fontMetrics.height() * 3 + 20};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* model = static_cast<const InvoiceListModel*>(index.model());
        const Json& inv = model->invoice(index.row());
        p->save();
        const QRect r = option.rect.adjusted(16, 6, -16, -6);
        const QPalette& pal = option.palette;
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, pal.color(QPalette::AlternateBase));
        p->setPen(pal.color(QPalette::Midlight));
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics fm(bold);
        const QString amount = tsh(field(inv, "total"));
        // The right column is as wide as the amount but at least 90, plus 8. An amount 60 wide
        // gives 98, one 130 wide gives 138, and the left column is elided to what remains.
        const int rightWidth = std::max(fm.horizontalAdvance(amount), 90) + 8;
        const QRect left(r.left(), r.top(), r.width() - rightWidth, r.height());
        const QRect right(r.right() - rightWidth, r.top(), rightWidth, r.height());
        const int line = fm.height() + 4;

        p->setFont(bold);
        p->setPen(pal.color(QPalette::Text));
        p->drawText(
            QRect(left.left(), left.top(), left.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
            fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, left.width()));
        p->drawText(QRect(right.left(), right.top(), right.width(), line),
                    Qt::AlignRight | Qt::AlignVCenter, amount);

        p->setFont(option.font);
        p->setPen(pal.color(QPalette::PlaceholderText));
        const QString subtitle =
            eatTime(field(inv, "created_at")) + QStringLiteral(" - ") + invoiceCustomer(inv);
        p->drawText(QRect(left.left(), left.top() + line, left.width(), line),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(subtitle, Qt::ElideRight, left.width()));

        QFont small = option.font;
        small.setPointSize(9);
        p->setFont(small);
        p->setPen(records::toneColour(invoiceStatusTone(inv)));
        p->drawText(
            QRect(right.left(), right.top() + line, right.width(), line),
            Qt::AlignRight | Qt::AlignVCenter,
            QFontMetrics(small).elidedText(invoiceStatusWord(inv), Qt::ElideRight, right.width()));
        p->restore();
    }
};

// None is the starting value and also what remains when the dialog is dismissed without a button,
// so closing it by key or window frame runs no action.
enum class DetailsAction { None, Return, MakeSale, Print };

QLabel* grey(QWidget* parent, const QString& key, const QString& text) {
    QLabel* l = records::plainLabel(parent, key, text);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // HexArgb keeps the border colour's transparency, which the plain name() would drop.
    line->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::border().name(QColor::HexArgb)));
    return line;
}

// The details of one invoice; the buttons only name the action, which the
// screen runs once the dialog is gone.
QDialog* detailsDialog(QWidget* parent, const Json& inv, DetailsAction* chosen) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("invoice-details"));
    dialog->setWindowTitle(trf(QStringLiteral("Invoice #:v1"), {toText(inv, "invoice_number")}));
    dialog->setMinimumSize(480, 360);
    auto* outer = new QVBoxLayout(dialog);
    auto* title =
        records::plainLabel(dialog, QStringLiteral("invoice-title"), dialog->windowTitle());
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setBold(true);
    title->setFont(tf);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The labels wrap to the width of the resizable body, so only vertical scrolling is needed.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 12, 0);
    col->addWidget(grey(body, QStringLiteral("invoice-date"),
                        trf(QStringLiteral("Date: :v1"), {eatTime(field(inv, "created_at"))})));
    col->addWidget(grey(body, QStringLiteral("invoice-customer"),
                        trf(QStringLiteral("Customer: :v1"), {invoiceCustomer(inv)})));
    col->addWidget(divider(body));
    auto* itemsTitle = records::plainLabel(body, QStringLiteral("invoice-items-title"),
                                           norix::tr(QStringLiteral("Items:")));
    QFont bf = itemsTitle->font();
    bf.setBold(true);
    itemsTitle->setFont(bf);
    col->addWidget(itemsTitle);
    int n = 0;
    for (const Json& item : listOf(inv, "items"))
        col->addWidget(grey(body, QStringLiteral("invoice-item-") + QString::number(n++),
                            invoiceItemText(item)));
    col->addWidget(divider(body));
    auto* totalRow = new QHBoxLayout;
    auto* totalLabel = records::plainLabel(body, QStringLiteral("invoice-total-label"),
                                           norix::tr(QStringLiteral("Total:")));
    totalLabel->setFont(bf);
    auto* total =
        records::plainLabel(body, QStringLiteral("invoice-total"), tsh(field(inv, "total")));
    total->setFont(bf);
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalRow->addWidget(totalLabel);
    totalRow->addWidget(total);
    col->addLayout(totalRow);
    col->addWidget(grey(body, QStringLiteral("invoice-vat"),
                        trf(QStringLiteral("VAT (18%) incl.: :v1"), {tsh(field(inv, "tax"))})));
    // A quotation shows its validity, if it has one, and no balance even when the record holds
    // one. Other invoices show a balance only above zero: 5000 still due gives the orange line, 0
    // gives none.
    if (field(inv, "invoice_type") == "proforma") {
        if (isPresent(inv, "valid_until"))
            col->addWidget(
                grey(body, QStringLiteral("invoice-valid-until"),
                     trf(QStringLiteral("Valid until :v1"), {toText(inv, "valid_until")})));
    } else if (toNum(inv, "balance_due") > 0) {
        auto* due = records::plainLabel(
            body, QStringLiteral("invoice-balance"),
            trf(QStringLiteral("Balance due: :v1"), {tsh(field(inv, "balance_due"))}));
        due->setStyleSheet(
            QStringLiteral("color: %1;").arg(records::toneColour(Tone::Orange).name()));
        col->addWidget(due);
    }
    col->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // add itself may capture by reference, as it is used only inside this function. The click
    // handler runs after the function has returned, so it copies the dialog, the chosen pointer
    // and the action. The value behind chosen must therefore live as long as the buttons can be
    // pressed.
    auto add = [&](const char* key, const QString& text, DetailsAction action, bool filled) {
        auto* b = new QPushButton(norix::tr(text), dialog);
        b->setObjectName(QString::fromLatin1(key));
        if (filled) b->setDefault(true);
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, chosen, action] {
            *chosen = action;
            dialog->done(action == DetailsAction::None ? QDialog::Rejected : QDialog::Accepted);
        });
        buttons->addWidget(b);
    };
    add("invoice-close", QStringLiteral("Close"), DetailsAction::None, false);
    // The invoice and the user's permission are both passed in, and a button that is not offered
    // is not created at all.
    if (offersReturn(inv, Session::can(QStringLiteral("returns.create"))))
        add("invoice-return", QStringLiteral("Return goods"), DetailsAction::Return, false);
    if (offersMakeSale(inv, Session::can(QStringLiteral("sales.checkout"))))
        add("invoice-make-sale", QStringLiteral("Make sale"), DetailsAction::MakeSale, true);
    add("invoice-print", QStringLiteral("Print Receipt"), DetailsAction::Print, true);
    outer->addLayout(buttons);
    return dialog;
}

// Where the reprint goes to the till's receipt printer. The receipt model
// and printers belong to selling at the till; until they are linked here
// nothing prints, and the screen says so rather than pretending.
QCoro::Task<bool> printReceiptRecord(Json record) {
    ReceiptRecord receipt = std::move(record);
    // The answer of the print service goes back unchanged; printReceipt() turns false into the
    // message the user sees.
    const bool printed = co_await PrinterService::printReceipt(std::move(receipt));
    co_return printed;
}

}  // namespace

// model_ exists before the body runs because buildView() resets it or gives it to the list.
// loadSales() runs at once up to its first wait, so the busy page is already in place when the
// constructor ends.
SalesScreen::SalesScreen(QWidget* parent) : QWidget(parent), model_(new InvoiceListModel(this)) {
    setObjectName(QStringLiteral("SalesScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(loadSales(), QStringLiteral("sales load"));
}

SalesScreen::~SalesScreen() = default;

// Builds one of four pages from state_: busy, error, empty or list. list_ is set only for the
// last. The old content is hidden now and deleted later, because a filter chip or the refresh
// button inside it may be the very sender whose click led here; deleting it directly would destroy
// the button during its own signal.
void SalesScreen::buildView() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    list_ = nullptr;
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar =
        new PageBar(content_, QStringLiteral("sales"), norix::tr(QStringLiteral("Sales History")));
    bar->setObjectName(QStringLiteral("sales-app-bar"));
    // Either permission opens the way to the returns: one for those who raise them, one for those
    // who decide on them.
    if (Session::can(QStringLiteral("returns.create")) ||
        Session::can(QStringLiteral("returns.approve"))) {
        QToolButton* returns =
            bar->addAction(QStringLiteral("assignment_return"),
                           norix::tr(QStringLiteral("Returns")), QStringLiteral("sales-returns"));
        connect(returns, &QToolButton::clicked, this, [this] {
            if (Navigator* nav = Navigator::of(this)) nav->push(new ReturnsScreen());
        });
    }
    QToolButton* refresh =
        bar->addAction(QStringLiteral("refresh"), QString(), QStringLiteral("sales-refresh"));
    // The button is built before the page splits by state, so F5 works on the busy, error and
    // empty pages too. Pressed during a load it starts another, and the earlier answer is dropped.
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(loadSales(), QStringLiteral("sales load")); });
    col->addWidget(bar);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("sales-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }

    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(16, 8, 16, 8);
    const struct {
        const char* value;
        const char* label;
    } filters[] = {
        {"all", "All"}, {"cash", "Cash"}, {"credit", "Credit"}, {"proforma", "Quotations"}};
    for (const auto& f : filters) {
        auto* chip = new QPushButton(norix::tr(QString::fromLatin1(f.label)), content_);
        const QString value = QString::fromLatin1(f.value);
        chip->setObjectName(QStringLiteral("sales-filter-") + value);
        chip->setCheckable(true);
        // A click toggles the chip by itself, but chooseFilter() leads to a rebuild that sets the
        // chips from state_.filter. Pressing the active filter therefore leaves it checked, and no
        // button group is needed to keep one chip on.
        chip->setChecked(state_.filter == value);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(chip, &QPushButton::clicked, this, [this, value] { chooseFilter(value); });
        chips->addWidget(chip, 1);
    }
    col->addLayout(chips);

    const std::vector<int> rows = state_.visibleRows();
    // An error takes the place of the list even if invoices from an earlier load are still in
    // state_. The model is emptied here and on the empty page, so rowOf() finds no row that is not
    // on screen.
    if (state_.error) {
        auto* error = records::plainLabel(content_, QStringLiteral("sales-error"), *state_.error);
        error->setAlignment(Qt::AlignCenter);
        error->setStyleSheet(
            QStringLiteral("color: %1;").arg(records::toneColour(Tone::Red).name()));
        col->addWidget(error, 1);
        model_->reset(nullptr, {});
        return;
    }
    if (rows.empty()) {
        // Shown in English in both languages.
        auto* empty = records::plainLabel(content_, QStringLiteral("sales-empty"),
                                          QStringLiteral("No sales yet"));
        empty->setAlignment(Qt::AlignCenter);
        QFont ef = empty->font();
        ef.setPointSizeF(ef.pointSizeF() * 1.3);
        empty->setFont(ef);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
        col->addWidget(empty, 1);
        model_->reset(nullptr, {});
        return;
    }
    // The model gets the address of state_.invoices, not a copy. rows was computed above from the
    // same list and filter, so the indexes fit.
    model_->reset(&state_.invoices, rows);
    list_ = new QListView(content_);
    list_->setObjectName(QStringLiteral("sales-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setModel(model_);
    list_->setItemDelegate(new InvoiceDelegate(list_));
    // One press may arrive both here and as an activation below; detailsOpen_ lets only the first
    // open a dialog. The invoice is copied into the coroutine, so a later load cannot pull it
    // away.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        startDetached(showInvoiceDetails(model_->invoice(index.row())),
                      QStringLiteral("invoice details"));
    });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
        startDetached(showInvoiceDetails(model_->invoice(index.row())),
                      QStringLiteral("invoice details"));
    });
    col->addWidget(list_, 1);
}

// Returns an invalid index when the key belongs to no visible row, for example an invoice the
// current filter hides.
QModelIndex SalesScreen::rowOf(const QString& key) const {
    const QModelIndexList found =
        model_->match(model_->index(0, 0), kKeyRole, key, 1, Qt::MatchExactly);
    return found.isEmpty() ? QModelIndex() : found.first();
}

// Quotations are fetched by a request of their own, so entering or leaving "proforma" reloads, and
// so does pressing it again. From "all" to "cash" the invoices already loaded are only filtered
// anew. The old filter must be read before it is overwritten.
void SalesScreen::chooseFilter(const QString& filter) {
    const QString before = state_.filter;
    state_.filter = filter;
    if (filter == QLatin1String("proforma") || before == QLatin1String("proforma")) {
        startDetached(loadSales(), QStringLiteral("sales load"));
        return;
    }
    buildView();
}

QCoro::Task<> SalesScreen::loadSales() {
    // Only the latest of overlapping loads applies its answer: an older
    // answer for another filter must never fill this one.
    const int generation = ++loadGeneration_;
    // The busy page is drawn before the request goes out. A load that was overtaken returns
    // without touching loading, so the newest one alone ends the busy page.
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json answer;
    try {
        std::optional<QString> type;
        // Only quotations are asked for by type. The other filters send none and pick their rows
        // from the answer in visibleRows().
        if (state_.filter == QLatin1String("proforma")) type = QStringLiteral("proforma");
        answer = co_await ApiService::getInvoices(type);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // alive comes first, since loadGeneration_ belongs to a screen that may be gone.
    if (!alive || generation != loadGeneration_) co_return;
    if (!failure) {
        const Json& rows = field(answer, "data");
        // An answer without a list under "data" counts as a failure even though the call did not
        // throw. Its own message is shown if it has one, else a fixed text, and the earlier
        // invoices stay in state_.
        if (rows.is_array()) {
            state_.invoices = rows;
        } else {
            const Json& message = field(answer, "message");
            failure = message.is_null() ? QStringLiteral("Could not load sales") : toText(message);
        }
    }
    state_.error = failure;
    state_.loading = false;
    buildView();
}

// Takes the invoice by value because the dialog can stay open across a reload. The follow-up
// actions run here, after the wait, and not in the button handlers.
QCoro::Task<> SalesScreen::showInvoiceDetails(Json invoice) {
    // A double click reports both a click and an activation: one dialog.
    if (detailsOpen_) co_return;
    detailsOpen_ = true;
    auto alive = stillShown(this);
    // The dialog's buttons write through this raw pointer, so the value is kept by the waiting
    // coroutine and read only after the dialog has ended.
    auto chosen = std::make_shared<DetailsAction>(DetailsAction::None);
    QDialog* dialog = detailsDialog(this, invoice, chosen.get());
    // The callback holds a QPointer instead of this: if the screen is destroyed first, the pointer
    // turns null and the flag is left alone.
    QPointer<SalesScreen> self(this);
    std::function<void(int)> finished = [self](int) {
        if (self) self->detailsOpen_ = false;
    };
    co_await awaitDialog(dialog, finished);
    if (!alive) co_return;
    switch (*chosen) {
        case DetailsAction::Return:
            co_await returnGoods(invoice);
            break;
        case DetailsAction::MakeSale:
            co_await makeSale(invoice);
            break;
        case DetailsAction::Print:
            co_await printReceipt(invoice);
            break;
        case DetailsAction::None:
            break;
    }
}

// Loads a quotation into the till's cart and opens the till. The id and the lines are both worked
// out before the cart is touched, so a quotation that yields neither leaves it as it was.
QCoro::Task<> SalesScreen::makeSale(Json invoice) {
    const std::optional<qint64> id = wholeId(field(invoice, "id"));
    CartLines lines = quotationCartLines(invoice);
    // Nothing to sell, or no quotation to credit: the till's cart stays.
    if (!id || lines.empty()) co_return;
    // The quotation's lines replace the till's: a new sale with new
    // references, for the customer the till already had.
    const std::optional<qint64> customer = CartStore::customerId();
    CartStore::clear();
    CartStore::customerId() = customer;
    for (CartLine& line : lines) CartStore::items().push_back(std::move(line));
    CartStore::quoteId() = id;
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new PosScreen());
    // Waits until the till page is left, whichever way that happens; the list is reloaded without
    // asking whether the sale was made.
    co_await route.result();
    // The quotation just sold must no longer offer "Make sale".
    if (alive) co_await loadSales();
}

// Anything but Accepted ends quietly, as does a screen gone in the meantime. After an accepted
// return a new ReturnsScreen is pushed, which loads its list when constructed and so asks for it
// after the back-end took the return.
QCoro::Task<> SalesScreen::returnGoods(Json invoice) {
    auto alive = stillShown(this);
    auto* dialog = new NewReturnDialog(invoice, this);
    const int result = co_await awaitDialog(dialog);
    if (!alive || result != QDialog::Accepted) co_return;
    toast(this, norix::tr(QStringLiteral("Return sent for approval.")));
    if (Navigator* nav = Navigator::of(this)) nav->push(new ReturnsScreen());
}

// The first toast appears before the wait, as printing can take a while. Success adds no message,
// and a failure is reported only while the screen is still shown.
QCoro::Task<> SalesScreen::printReceipt(Json invoice) {
    auto alive = stillShown(this);
    toast(this, norix::tr(QStringLiteral("Printing receipt...")));
    const bool printed = co_await printReceiptRecord(receiptRecordOf(invoice));
    if (!alive || printed) co_return;
    toast(this,
          norix::tr(QStringLiteral("Could not print. Check the printer is on and connected.")),
          true);
}

}  // namespace norix
