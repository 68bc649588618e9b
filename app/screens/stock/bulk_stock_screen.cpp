/*
 * Shows the products of one shop as an editable list and turns the typed quantities into a single
 * stock change. The constructor builds a waiting page and starts load(), which stores the sheet in
 * state_ and rebuilds the page from it. Edits land in state_.typed under the product id, so they
 * outlive searching and rebuilding. save() reads them back through changes(), asks for
 * confirmation, then posts the rows or queues them when the back-end is out of reach, and settles
 * the sent rows. Flags and counters keep loads and saves from crossing, and after a suspension the
 * code tests whether the screen still exists before touching its members.
 */
#include "app/screens/stock/bulk_stock_screen.h"

#include <QAbstractListModel>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/scanning/scan_screen.h"
#include "app/screens/stock/stock_cards.h"
#include "app/screens/stock/stock_parts.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/feature_access.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/stock/stock_figures.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

using stock::CardContent;
using stock::CardList;

namespace {

// Decodes as UTF-8 because some of the literals, such as the dot between stock and sku, are not
// plain ASCII.
QString S(const char* text) {
    return QString::fromUtf8(text);
}

// The confirm list: one line per change, the name and "current → after".
class ConfirmModel : public QAbstractListModel {
  public:
    // The rows are fixed once the model is made, so it has no change signals to send.
    ConfirmModel(std::vector<StockChangeRow> rows, QObject* parent)
        : QAbstractListModel(parent), rows_(std::move(rows)) {}
    // A list has no children: with three rows the root answers 3 and a row asked as a parent
    // answers 0.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // The name comes under DisplayRole and the figures under UserRole, which ConfirmDelegate reads
    // separately. A current stock of 12 with 20 afterwards gives the two numbers joined by the
    // arrow.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const StockChangeRow& r = rows_[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return r.name;
        if (role == Qt::UserRole)
            return stock::n(r.current) + QStringLiteral(" → ") + stock::n(r.after);
        return {};
    }

  private:
    std::vector<StockChangeRow> rows_;
};

// Paints a row as the name on the left and the figures in bold on the right. When space is short
// the name is elided and the figures stay whole, because they are what the user has to check.
class ConfirmDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The height depends only on the font, not on the row, which is what the view's uniform item
    // sizes rely on. A font 16 pixels high gives rows of 30.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), option.fontMetrics.height() + 14};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view's painter goes on to other rows, so the pen and font set here are put back by
        // restore().
        p->save();
        const QRect r = option.rect.adjusted(8, 0, -8, 0);
        QFont bold = option.font;
        bold.setBold(true);
        const QString figures = index.data(Qt::UserRole).toString();
        // Measured in the bold font the figures are drawn with, plus a gap of 8. In a row with 504
        // usable pixels, figures 90 wide give 98, which leaves 406 for the name.
        const int w = QFontMetrics(bold).horizontalAdvance(figures) + 8;
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(
            r.adjusted(0, 0, -w, 0), Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, r.width() - w));
        p->setFont(bold);
        p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, figures);
        p->setPen(AppTheme::border());
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->restore();
    }
};

}  // namespace

BulkStockScreen::BulkStockScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BulkStockScreen"));
    // The reference exists before the first save and is replaced only once a change was sent or
    // queued, so a repeated attempt after a failure carries the same one.
    state_.ref = OfflineSales::newRef();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    // Without a shop no warehouse_id is sent; the picker's shop is then taken from the sheet that
    // comes back.
    startDetached(load(std::nullopt), QStringLiteral("bulk stock load"));
}

BulkStockScreen::~BulkStockScreen() = default;

// Builds the page from state_ in one of three forms: failure panel, waiting indicator or the full
// editor. The previous widgets are given up on each call, so whatever must survive a rebuild has
// to be in state_ and not only in a widget.
void BulkStockScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("bulk-screen"));
    // Cleared before the early returns below, which leave without making these widgets.
    // updateHeader(), refilter(), setMode() and setTyped() test them for null.
    list_ = nullptr;
    shopPicker_ = nullptr;
    errorLabel_ = nullptr;
    retry_ = nullptr;
    saveButton_ = nullptr;
    setButton_ = nullptr;
    changeButton_ = nullptr;
    // A named local, so it lives until the function returns, on the early returns as well.
    const stock::ShowWhenBuilt built(content_);

    auto* bar = new PageBar(content_, S("bulk"), norix::tr(S("Bulk Edit Stock")));
    // Asked through a callback, so the bar gets the value of the moment and not the one at build
    // time.
    bar->setBusy([this] { return state_.busy; });
    col->addWidget(bar);
    QHBoxLayout* actions = bar->actions();
    if (canScanDocuments()) {
        auto* scan = stock::iconButton(content_, S("bulk-scan"), S("document_scanner"),
                                       norix::tr(S("Scan Document")));
        connect(scan, &QToolButton::clicked, this, [this] {
            // Falls back to the current navigator when the screen sits in none; with neither, the
            // click does nothing.
            Navigator* nav = Navigator::of(this);
            if (!nav) nav = Navigator::current();
            if (nav) nav->push(new ScanScreen());
        });
        actions->addWidget(scan);
    }

    // A failed first load sets both texts. They have to be empty for the waiting indicator to
    // appear.
    if (!state_.sheet) {
        if (state_.error || state_.firstLoadFailure) {
            const QString text = state_.error ? *state_.error : *state_.firstLoadFailure;
            col->addWidget(failurePanel(content_, S("bulk-failure"), text,
                                        [this] {
                                            // Both texts go before the rebuild, otherwise the same
                                            // failure panel would be drawn again instead of the
                                            // waiting indicator.
                                            state_.error.reset();
                                            state_.firstLoadFailure.reset();
                                            buildView();
                                            startDetached(load(state_.shopId),
                                                          QStringLiteral("bulk stock load"));
                                        }),
                           1);
            return;
        }
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("bulk-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    // Valid only while this sheet is in place. The callbacks below outlive this function and
    // therefore go through state_.sheet instead.
    const BulkStockSheet& sheet = *state_.sheet;

    auto* header = new QWidget(content_);
    auto* grid = new QVBoxLayout(header);
    grid->setContentsMargins(16, 0, 16, 8);
    grid->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->addWidget(
        stock::plainLabel(header, S("bulk-shop-label"), norix::tr(S("Shop / warehouse"))));
    shopPicker_ = new QComboBox(header);
    shopPicker_->setObjectName(S("bulk-shop"));
    shopPicker_->setMinimumWidth(220);
    // The shop id travels as item data, by which updateHeader() finds the entry and the activated
    // handler learns what was picked.
    for (const auto& [id, name] : sheet.shops) shopPicker_->addItem(name, QVariant::fromValue(id));
    top->addWidget(shopPicker_);
    top->addSpacing(16);
    auto* search = new QLineEdit(header);
    search->setObjectName(S("bulk-search"));
    search->setPlaceholderText(norix::tr(S("Search")));
    search->setClearButtonEnabled(true);
    // Filled in before textChanged is connected further down, so restoring the text does not run
    // setSearch(); the refilter() at the end applies it.
    search->setText(state_.search);
    top->addWidget(stock::searchBox(header, search), 1);
    grid->addLayout(top);

    auto* second = new QHBoxLayout;
    second->setSpacing(0);
    setButton_ =
        stock::segment(header, S("bulk-mode-set"), norix::tr(S("Set stock quantity")), true);
    changeButton_ =
        stock::segment(header, S("bulk-mode-change"), norix::tr(S("Add / Reduce")), false);
    // A button group is exclusive by default, so checking one mode unchecks the other.
    auto* modes = new QButtonGroup(header);
    for (QPushButton* b : {setButton_, changeButton_}) {
        modes->addButton(b);
        second->addWidget(b);
    }
    (state_.mode == QLatin1String("set") ? setButton_ : changeButton_)->setChecked(true);
    second->addSpacing(24);
    second->addWidget(stock::plainLabel(header, S("bulk-reason-label"), norix::tr(S("Reason"))));
    second->addSpacing(8);
    auto* reason = new QLineEdit(header);
    reason->setObjectName(S("bulk-reason"));
    reason->setPlaceholderText(norix::tr(S("Reason")));
    reason->setText(state_.reason);
    second->addWidget(reason, 1);
    grid->addLayout(second);

    auto* errorRow = new QHBoxLayout;
    errorLabel_ = stock::plainLabel(header, S("bulk-error"), {}, stock::red());
    errorLabel_->setWordWrap(true);
    errorRow->addWidget(errorLabel_, 1);
    retry_ = new QPushButton(norix::tr(S("Try again")), header);
    retry_->setObjectName(S("bulk-retry"));
    errorRow->addWidget(retry_);
    grid->addLayout(errorRow);
    col->addWidget(header);

    list_ = new CardList(content_);
    list_->setObjectName(S("bulk-list"));
    // The list asks for its rows through these two callbacks. A row number is a position in
    // shown_, which in turn holds a position in the sheet: with shown_ = {4, 9}, row 1 is
    // products[9].
    list_->setSource(
        [this] { return static_cast<int>(shown_.size()); },
        [this](int row) {
            CardContent c;
            // Without a sheet there is nothing to look up, so an empty card is returned.
            if (!state_.sheet) return c;
            const BulkProduct& p =
                state_.sheet
                    ->products[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])];
            c.key = S("bulk-") + QString::number(p.id);
            c.title = p.name;
            QString sub = norix::tr(S("Current Stock")) + S(": ") + stock::n(p.current);
            if (!p.sku.isEmpty()) sub += S("  ·  ") + p.sku;
            c.lines.emplace_back(sub, QColor());
            CardContent::Field f;
            // A product with nothing typed has no entry, and value() then gives an empty text.
            f.text = state_.typed.value(p.id);
            // The hint depends on the mode, which is one reason why setMode() has to refresh the
            // rows.
            f.placeholder =
                state_.mode == QLatin1String("set") ? norix::tr(S("New Stock")) : S("+10 / -4");
            f.width = 150;
            c.field = f;
            return c;
        });
    // Stores the text by product id, since a row number stops being valid with the next search. It
    // writes to the map directly rather than through setTyped(), so the list is not refreshed in
    // the middle of typing.
    list_->onEdited = [this](int row, const QString& text) {
        if (row < 0 || row >= static_cast<int>(shown_.size()) || !state_.sheet) return;
        state_.typed[state_.sheet
                         ->products[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])]
                         .id] = text;
    };
    col->addWidget(list_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 12);
    saveButton_ = stock::primaryButton(content_, S("bulk-save"), norix::tr(S("Save All Changes")));
    bottom->addWidget(saveButton_);
    col->addLayout(bottom);

    // activated comes only from the user's choice, not from setCurrentIndex(), so updateHeader()
    // can move the selection without starting a load.
    connect(shopPicker_, &QComboBox::activated, this, [this](int index) {
        if (!shopPicker_) return;
        chooseShop(shopPicker_->itemData(index).toLongLong());
    });
    connect(search, &QLineEdit::textChanged, this, &BulkStockScreen::setSearch);
    connect(setButton_, &QPushButton::clicked, this, [this] { setMode(S("set")); });
    connect(changeButton_, &QPushButton::clicked, this, [this] { setMode(S("change")); });
    connect(reason, &QLineEdit::textChanged, this, [this](const QString& t) { state_.reason = t; });
    connect(saveButton_, &QPushButton::clicked, this,
            [this] { startDetached(save(), QStringLiteral("bulk stock save")); });
    connect(retry_, &QPushButton::clicked, this,
            [this] { startDetached(load(state_.shopId), QStringLiteral("bulk stock load")); });
    // The search starts afresh for the sheet now shown, and refilter() must follow because shown_
    // may still hold positions in the previous sheet.
    search_.reset();
    refilter();
    // Comes last because it fills in what the new widgets were made without: the selected shop,
    // the error text and which buttons can be used.
    updateHeader();
}

// Brings the existing header in line with state_ without a rebuild, which leaves the list and its
// fields alone. It may run while the waiting or failure page is up, hence the null tests.
void BulkStockScreen::updateHeader() {
    if (shopPicker_) {
        // A shop that is unknown or not among the entries gives -1, which leaves the picker with
        // no selection.
        const int at =
            state_.shopId ? shopPicker_->findData(QVariant::fromValue(*state_.shopId)) : -1;
        const QSignalBlocker block(shopPicker_);
        shopPicker_->setCurrentIndex(at);
        // No other shop while a change is being sent.
        shopPicker_->setEnabled(!state_.busy);
    }
    if (errorLabel_) {
        errorLabel_->setText(state_.error.value_or(QString()));
        errorLabel_->setVisible(state_.error.has_value());
    }
    // Offered only when the message comes from a failed load. Input errors and failed saves set
    // lastLoadFailed_ to false, since loading again is no answer to them.
    if (retry_)
        retry_->setVisible(state_.error.has_value() && !state_.busy && loadsRunning_ == 0 &&
                           lastLoadFailed_);
    // saveRunning_ is not considered here: while the confirm list is open the button stays
    // enabled, and save() itself turns a second call away.
    if (saveButton_) saveButton_->setEnabled(!state_.busy && loadsRunning_ == 0);
}

// Works out which products the search leaves. It has to run after a change of sheet or search
// text, because shown_ holds positions in the sheet and old ones could lie past the end of a
// shorter one. The number of rows may change, so the list is reset and not just refreshed.
void BulkStockScreen::refilter() {
    if (!state_.sheet) {
        shown_.clear();
    } else {
        shown_ = search_.filter(*state_.sheet, state_.search);
    }
    if (list_) list_->resetRows();
}

// Narrows only what is displayed. changes() gets the whole sheet and no search text, so values
// typed in rows now hidden still count towards the save.
void BulkStockScreen::setSearch(const QString& text) {
    state_.search = text;
    refilter();
}

// A mode other than "change" is taken as "set". Typed texts stay and take on the new meaning: with
// 4 in stock, a typed 10 stands for 10 under "set" and for 14 under "change".
void BulkStockScreen::setMode(const QString& mode) {
    state_.mode = mode == QLatin1String("change") ? mode : S("set");
    // Needed when the mode is set from code; after a click the button is checked already.
    if (setButton_) setButton_->setChecked(state_.mode == QLatin1String("set"));
    if (changeButton_) changeButton_->setChecked(state_.mode == QLatin1String("change"));
    if (list_) list_->refreshRows();
}

// Enters a value from code. The list draws its fields from state_.typed, so it must be refreshed
// to show it.
void BulkStockScreen::setTyped(qint64 id, const QString& text) {
    state_.typed[id] = text;
    if (list_) list_->refreshRows();
}

// The picker moves to the new shop at once, while the old rows stay until the reply arrives. A
// successful load then drops the typed values, as they belong to the shop that was left.
void BulkStockScreen::chooseShop(qint64 id) {
    if (state_.busy) return;
    state_.shopId = id;
    startDetached(load(id), QStringLiteral("bulk stock load"));
}

// Worked out anew on each call from the sheet, the typed texts and the mode. The namespace is
// spelled out because this method hides the free function of the same name.
std::vector<StockChangeRow> BulkStockScreen::changes() const {
    if (!state_.sheet) return {};
    return norix::changes(*state_.sheet, state_.typed, state_.mode);
}

// Fetches a sheet and rebuilds the page from it. Loads may overlap, and only the newest may change
// what is shown: if load 1 answers after load 2 was started, its generation no longer matches and
// its reply is dropped. loadsRunning_ goes from 2 to 1 then, so Save stays disabled until load 2
// is over.
QCoro::Task<> BulkStockScreen::load(std::optional<qint64> shop, bool keepTyped) {
    const int generation = ++generation_;
    ++loadsRunning_;
    updateHeader();
    // Taken before the first suspension and tested after it, since the user can leave the screen
    // while the request is running.
    auto alive = stillShown(this);
    std::optional<QueryValues> query;
    if (shop) {
        QueryValues q;
        q.insert(S("warehouse_id"), QString::number(*shop));
        query = q;
    }
    Json reply;
    // The failure is kept as text and handled after the try, so that one test for the vanished
    // screen covers both outcomes.
    std::optional<QString> failure;
    try {
        reply =
            co_await ApiService::request(S("GET"), S("/inventory/bulk-stock"), std::nullopt, query);
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::couldNotLoad());
    }
    if (!alive) co_return;
    // Counted down for outdated replies too; otherwise Save would remain disabled for good.
    --loadsRunning_;
    // An older reply never replaces a newer one.
    if (generation != generation_) {
        updateHeader();
        co_return;
    }
    lastLoadFailed_ = failure.has_value();
    if (failure) {
        // The rows shown stay, and so does the shop they belong to.
        state_.error = failure;
        // Without a sheet the whole page turns into the failure panel. With one, only the header
        // changes and the typed values stay.
        if (!state_.sheet) {
            state_.firstLoadFailure = failure;
            buildView();
        } else {
            state_.shopId = state_.sheet->shopId;
            updateHeader();
        }
        co_return;
    }
    // The caller's keepTyped is what vouches for the shop being the same; the ids are not compared
    // here. It is read before the sheet is replaced.
    const bool sameShop = state_.sheet && keepTyped;
    state_.sheet = BulkStockSheet::read(reply, shop);
    state_.shopId = state_.sheet->shopId;
    // Values typed for one shop must not be applied to the stock of another, and the product id
    // they are kept under does not tell shops apart.
    if (!sameShop) state_.typed.clear();
    state_.error.reset();
    state_.firstLoadFailure.reset();
    buildView();
}

// Builds the dialog without showing it. Its result carries the answer: Accepted for the confirm
// button, Rejected for Back and also for Escape.
QDialog* makeStockConfirmDialog(QWidget* parent, std::vector<StockChangeRow> rows) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(S("bulk-confirm"));
    dialog->setWindowTitle(norix::tr(S("Please confirm these changes")));
    dialog->resize(520, 460);
    QVBoxLayout* col = dialogColumn(dialog, 8);
    auto* title = stock::plainLabel(dialog, S("bulk-confirm-title"),
                                    norix::tr(S("Please confirm these changes")));
    QFont f = title->font();
    f.setBold(true);
    // Relative to the label's own size: 10 points become 12.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    col->addWidget(title);
    auto* view = new QListView(dialog);
    view->setObjectName(S("bulk-confirm-list"));
    view->setUniformItemSizes(true);
    // setModel() and setItemDelegate() do not take ownership, so the view is given as parent to
    // both and deletes them with itself.
    view->setModel(new ConfirmModel(std::move(rows), view));
    view->setItemDelegate(new ConfirmDelegate(view));
    view->setSelectionMode(QAbstractItemView::NoSelection);
    col->addWidget(view, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* back = new QPushButton(norix::tr(S("Back")), dialog);
    setButtonRole(back, ButtonRole::Quiet);
    back->setObjectName(S("bulk-confirm-back"));
    auto* yes =
        stock::primaryButton(dialog, S("bulk-confirm-save"), norix::tr(S("Confirm and save")));
    buttons->addWidget(back);
    buttons->addWidget(yes);
    col->addLayout(buttons);
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

// Suspends the save until the dialog is closed. Only an explicit confirmation gives true.
QCoro::Task<bool> BulkStockScreen::confirm(std::vector<StockChangeRow> rows) {
    QDialog* dialog = makeStockConfirmDialog(this, std::move(rows));
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

// Brings the sheet up to date from the sent rows without asking the back-end. A typed value goes
// only if it still equals the text that was sent: with "10" sent and "12" typed meanwhile, the
// "12" stays for the next save.
void BulkStockScreen::settle(const std::vector<StockChangeRow>& rows, const TypedValues& sent) {
    if (!state_.sheet) return;
    for (const StockChangeRow& r : rows) {
        const int at = state_.sheet->indexOf(r.id);
        // A product no longer in the sheet gives a negative position and is passed over.
        if (at >= 0) state_.sheet->products[static_cast<std::size_t>(at)].current = r.after;
        const auto it = state_.typed.constFind(r.id);
        if (it != state_.typed.cend() && *it == sent.value(r.id)) state_.typed.remove(r.id);
    }
}

namespace {
// Clears a flag when the save ends, however it ends, unless the screen went.
class RunningMark {
  public:
    // The flag must be a member of the owner, because the owner's life is what decides whether it
    // may still be written.
    RunningMark(QObject* owner, bool& flag) : owner_(owner), flag_(flag) { flag_ = true; }
    // The QPointer is null once the screen is destroyed. The flag was part of the screen, so
    // writing it then would touch freed memory.
    ~RunningMark() {
        if (owner_) flag_ = false;
    }
    // A copy would clear the flag at its own end, while the save was still running.
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

  private:
    QPointer<QObject> owner_;
    bool& flag_;
};
}  // namespace

// Checks the rows, asks for confirmation, sends or queues them and then settles the sheet.
// Everything sent is copied into locals first, because the user can go on typing, change the mode
// or leave the screen during the suspensions.
QCoro::Task<> BulkStockScreen::save() {
    if (saveRunning_ || state_.busy || loadsRunning_ > 0 || !state_.sheet) co_return;
    // Set only after the guard above, so that a call turned away there does not clear the flag of
    // the save already running.
    const RunningMark running(this, saveRunning_);
    auto alive = stillShown(this);
    std::vector<StockChangeRow> rows = changes();
    if (rows.empty()) {
        state_.error = norix::tr(S("Enter at least one new quantity first."));
        // Marks the message as not coming from a load, which keeps the "Try again" button hidden.
        lastLoadFailed_ = false;
        updateHeader();
        co_return;
    }
    for (const StockChangeRow& r : rows) {
        // One such row stops the whole save before the confirm list appears: 4 in stock with a
        // change of -10 would give -6.
        if (r.after < 0) {
            state_.error = norix::tr(S("Below zero is not possible:")) + S(" ") + r.name;
            lastLoadFailed_ = false;
            updateHeader();
            co_return;
        }
    }
    // The sheet, mode and shop the rows were read from; the shop is the one
    // whose rows are shown, whatever the picker was set to since.
    const std::optional<qint64> shop = state_.sheet->shopId;
    const QString mode = state_.mode;
    const QString reason = state_.reason;
    // The texts as they were when the rows were made; settle() compares them with the current ones
    // to spot later edits.
    TypedValues sent;
    for (const StockChangeRow& r : rows) sent.insert(r.id, state_.typed.value(r.id));

    const bool yes = co_await confirm(rows);
    if (!alive || !yes) co_return;
    // The screen stayed usable while the confirm list was open, so the conditions are tested
    // again. If another shop's sheet has arrived, the confirmed rows no longer match it and
    // nothing is sent.
    if (state_.busy || loadsRunning_ > 0 || !state_.sheet || state_.sheet->shopId != shop)
        co_return;

    // From here until the outcome is known, chooseShop() refuses, and updateHeader() locks the
    // picker and the Save button.
    state_.busy = true;
    state_.error.reset();
    updateHeader();
    // Made while the screen still exists, as it is also needed to report the outcome after the
    // screen has gone.
    const OutcomeReport told(this);
    const QString ref = state_.ref;
    std::optional<QString> failure;
    std::optional<StockPost> outcome;
    try {
        outcome = co_await StockApi::post(bulkStockBody(shop, mode, reason, ref, rows));
        // The queued copy carries the same reference, shop, mode and rows as the attempt that did
        // not get through. If queueing throws, the save counts as failed although an outcome is
        // set.
        if (outcome->outcome == StockPost::Outcome::Offline) {
            co_await StockApi::enqueue(queuedStockBody(shop, mode, reason, ref, rows),
                                       stockChangeSummary(rows));
        }
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::couldNotSave());
    }
    const QString keptText =
        norix::tr(S("Saved on this phone. It will be sent when the internet is back."));
    // Inside, failure has to be tested first: when the post threw, outcome is empty and must not
    // be read.
    if (!alive) {
        // The screen was left while the change was on its way: its outcome
        // still shows on the window.
        if (failure)
            told.show(*failure, true);
        else if (outcome->outcome == StockPost::Outcome::Offline)
            told.show(keptText);
        else if (!outcome->message.isEmpty())
            told.show(outcome->message);
        co_return;
    }
    if (failure) {
        // Refused, or neither sent nor kept: everything stays for another try
        // under the same reference.
        state_.busy = false;
        state_.error = failure;
        lastLoadFailed_ = false;
        updateHeader();
        co_return;
    }
    // Sent or kept: a new reference for the next change, and the rows show
    // their new stock at once so that nothing invites a second save.
    state_.ref = OfflineSales::newRef();
    // Runs before the reload and also for a queued change, which gets no reload.
    settle(rows, sent);
    if (list_) list_->refreshRows();
    if (outcome->outcome == StockPost::Outcome::Accepted) {
        if (!outcome->message.isEmpty()) told.show(outcome->message);
        // Cleared before load(), which raises loadsRunning_ before it first suspends, so Save goes
        // from one lock straight to the other.
        state_.busy = false;
        updateHeader();
        // Asks for the shop that was saved and keeps what was typed while the change was on its
        // way. saveRunning_ stays set until this reload is over.
        co_await load(shop, true);
        co_return;
    }
    // No reload here: the back-end does not have the change yet, so the settled rows are the
    // better figures.
    told.show(keptText);
    state_.busy = false;
    updateHeader();
}

}  // namespace norix
