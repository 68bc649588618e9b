/*
 * Shows the purchase orders as a list of painted cards and keeps that list current. load() fetches
 * the orders, hands one shared array to both state_ and the model, and has buildView() make the
 * page body anew from that state: spinner, error, empty note or list. Rows have no widgets of
 * their own: the delegate paints the card, chip and repeat glyph, tests clicks against the same
 * rectangles, and calls back into the screen. Opening an order or recording a purchase ends in
 * another load(), and repeating one does so when it was saved.
 */
#include "app/screens/purchasing/purchases_screen.h"

#include <QAbstractListModel>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/purchasing/open_quick_purchase.h"
#include "app/screens/purchasing/purchase_detail_screen.h"
#include "app/screens/purchasing/purchasing_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {
// Side of the square repeat button in pixels; painting, clicks, the tool tip and pointOf() get it
// through repeatRect().
constexpr int kRepeatSize = 36;

// The card is the row less 16 pixels at each side and 5 above and below, so two neighbouring cards
// stand 10 apart. Painting and hit testing both start from here; a margin changed elsewhere would
// make clicks miss what is drawn.
QRect cardRect(const QRect& row) {
    return row.adjusted(16, 5, -16, -5);
}
// Sits 8 pixels inside the card's right edge, centred on its height. A row at 0,0 of 400 by 80 has
// a card from x 16 to 383 and a centre y of 39, so the button starts at 339,21 and is 36 square.
QRect repeatRect(const QRect& row) {
    const QRect c = cardRect(row);
    return {c.right() - 8 - kRepeatSize, c.center().y() - kRepeatSize / 2, kRepeatSize,
            kRepeatSize};
}

}  // namespace

// Null or anything but an array is stored as null, so the other methods can take a non-null rows_
// as an array. The swap happens inside a model reset because all indexes into the old rows become
// invalid.
void PurchaseOrderListModel::setRows(std::shared_ptr<const Json> rows) {
    beginResetModel();
    rows_ = rows && rows->is_array() ? std::move(rows) : nullptr;
    endResetModel();
}

// A valid parent has no children, as Qt expects of a flat list.
int PurchaseOrderListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
}

// A row out of range yields a shared empty value, so callers need no check of their own. The
// reference otherwise points into rows_ and holds only while that array lives; copy the record if
// it must outlast the next setRows().
const Json& PurchaseOrderListModel::record(int row) const {
    static const Json none;
    if (row < 0 || row >= rowCount()) return none;
    return (*rows_)[static_cast<std::size_t>(row)];
}

// The key role is what pointOf() searches by. Other roles stay empty because the delegate reads
// the whole record through record() and paints from that.
QVariant PurchaseOrderListModel::data(const QModelIndex& index, int role) const {
    const Json& r = record(index.row());
    if (role == PurchaseOrderListModel::kKeyRole) return QStringLiteral("po-") + toText(r, "id");
    if (role == Qt::DisplayRole) return po::orderTitle(r);
    return {};
}

// Gives code outside this file the same rectangle that painting and clicks use.
QRect PurchaseOrderDelegate::repeatButtonRect(const QRect& row) {
    return repeatRect(row);
}

// Room for two text lines, the card's margins and its padding. A font height of 18 gives 80: the
// card is 70 high, its inside 50, and two lines of 22 fit when the bold font is equally high.
// Changing the insets in cardRect() or paint() means changing the 44 as well.
QSize PurchaseOrderDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex&) const {
    return {option.rect.width(), option.fontMetrics.height() * 2 + 44};
}

// The row is laid out from the right: the repeat button if there is one, then the status chip, and
// the texts get the width that is left.
void PurchaseOrderDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The cast is unchecked, so the view must be given PurchaseOrderListModel itself; a proxy
    // model in between would break it here and in the two event handlers.
    const auto* model = static_cast<const PurchaseOrderListModel*>(index.model());
    const Json& order = model->record(index.row());
    // The view uses one painter for many rows, so the pen, font and render hint set below are
    // undone by the restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect c = cardRect(option.rect);
    QPainterPath card;
    card.addRoundedRect(QRectF(c), 10, 10);
    // The theme's own card colours: the view's palette under a style sheet
    // with a transparent background has a black base.
    const bool hovered = option.state & QStyle::State_MouseOver;
    p->fillPath(card, hovered ? AppTheme::panel2() : AppTheme::panel());
    p->setPen(AppTheme::border());
    p->drawPath(card);

    const bool repeatable = po::canRepeat(order);
    QRect inner = c.adjusted(16, 10, -16, -10);
    // Keeps the chip 8 pixels clear of the button. An order that can't be repeated leaves no gap,
    // and its chip moves out to the card's padding.
    if (repeatable) inner.setRight(repeatRect(option.rect).left() - 8);

    // The status chip at the end of the row, before the repeat button.
    const QString status = toText(order, "status");
    const QString word = norix::tr(status);
    QFont chipFont = option.font;
    chipFont.setBold(true);
    chipFont.setPointSizeF(chipFont.pointSizeF() * 0.9);
    const QFontMetrics cfm(chipFont);
    // Measured with the smaller bold chip font, plus 10 pixels on either side: a word 60 wide
    // makes a chip of 80. The translated word is measured, so the chip fits the language in use.
    const int chipW = cfm.horizontalAdvance(word) + 20;
    const int chipH = cfm.height() + 8;
    const QRect chip(inner.right() - chipW, c.center().y() - chipH / 2, chipW, chipH);
    const QColor colour = PurchasesScreenState::color(status);
    QColor tint = colour;
    // The same colour at 18 percent fills the pill behind the full-strength word, so one status
    // colour serves both.
    tint.setAlphaF(0.18);
    QPainterPath pill;
    // A radius of half the height makes the ends fully round.
    pill.addRoundedRect(QRectF(chip), chipH / 2.0, chipH / 2.0);
    p->fillPath(pill, tint);
    p->setFont(chipFont);
    p->setPen(colour);
    p->drawText(chip, Qt::AlignCenter, word);

    const int textRight = chip.left() - 12;
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics bfm(bold);
    const int line = bfm.height() + 4;
    p->setFont(bold);
    p->setPen(AppTheme::text());
    // A wider chip leaves less for both texts, which are then cut with an ellipsis instead of
    // running under it.
    const int width = textRight - inner.left();
    p->drawText(QRect(inner.left(), inner.top(), width, line), Qt::AlignLeft | Qt::AlignVCenter,
                bfm.elidedText(po::orderTitle(order), Qt::ElideRight, width));
    p->setFont(option.font);
    p->setPen(AppTheme::muted());
    const QString subtitle =
        toText(order, "supplier") + QStringLiteral(" · TSh ") + po::n(toNum(order, "total"));
    p->drawText(QRect(inner.left(), inner.top() + line, width, line),
                Qt::AlignLeft | Qt::AlignVCenter,
                option.fontMetrics.elidedText(subtitle, Qt::ElideRight, width));

    if (repeatable) {
        const QRect r = repeatRect(option.rect);
        // The glyph is made for the pixel ratio of the device painted on, to stay sharp on scaled
        // screens. It is 22 wide, hence the 11 taken off to centre it.
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        const QPixmap glyph = iconPixmap(QStringLiteral("replay"), 22, readablePrimary(), dpr);
        p->drawPixmap(r.center().x() - 11, r.center().y() - 11, glyph);
    }
    p->restore();
}

// A release inside the card counts as the click; other events go to the base class. A release in
// the margin around the card is left unhandled.
bool PurchaseOrderDelegate::editorEvent(QEvent* event, QAbstractItemModel* abstractModel,
                                        const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, abstractModel, option, index);
    const auto* model = static_cast<PurchaseOrderListModel*>(abstractModel);
    // Copied rather than referenced, so the order stays usable even if a callback leads to new
    // rows in the model.
    const Json order = model->record(index.row());
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (!cardRect(option.rect).contains(at)) return false;
    // Tested before opening, because the button lies within the card. Where the order can't be
    // repeated no button is drawn, and the same spot opens the order.
    if (po::canRepeat(order) && repeatRect(option.rect).contains(at)) {
        if (onRepeat) onRepeat(order);
        return true;
    }
    if (onOpen) onOpen(order);
    return true;
}

// The model supplies no tool tip text, so the text is put on the view itself just before the base
// class handles the event.
bool PurchaseOrderDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    const auto* model = static_cast<const PurchaseOrderListModel*>(index.model());
    if (po::canRepeat(model->record(index.row())) &&
        repeatRect(option.rect).contains(event->pos())) {
        view->setToolTip(norix::tr(QStringLiteral("Buy this again")));
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    // Cleared anywhere else, or the button's tip would linger over the rest of the list.
    view->setToolTip({});
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Just the order's id is handed over, as the repeat argument. The result is whether that screen
// reported a saved purchase, which repeatRow() uses to decide on a reload.
QCoro::Task<bool> po::repeat(QWidget* context, PurchaseOrderRecord order) {
    QuickPurchaseArgs args;
    args.repeat = toText(order, "id");
    const bool saved = co_await openQuickPurchase(context, std::move(args));
    co_return saved;
}

// The model is made once and belongs to the screen, so it outlives the list views that buildView()
// replaces.
PurchasesScreen::PurchasesScreen(QWidget* parent)
    : QWidget(parent), model_(new PurchaseOrderListModel(this)) {
    setObjectName(QStringLiteral("PurchasesScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    auto* refresh = new QAction(this);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 reloads while the focus is on this screen or a widget inside it, and leaves other screens
    // alone.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this,
            [this] { startDetached(load(), QStringLiteral("purchase orders load")); });
    addAction(refresh);
    // Must come before load(): loading starts out true, so the first load() takes the spinner as
    // already drawn and doesn't build the view itself.
    buildView();
    startDetached(load(), QStringLiteral("purchase orders load"));
}

PurchasesScreen::~PurchasesScreen() = default;

void PurchasesScreen::buildView() {
    // The list belongs to the body about to be renewed. The pointer is set again only in the
    // branch that shows orders, so pointOf() finds null in the other states.
    list_ = nullptr;
    QVBoxLayout* col = renewPageBody(this, column_, content_, QStringLiteral("purchases"));

    auto* bar =
        new PageBar(content_, QStringLiteral("purchases"), norix::tr(QStringLiteral("Purchases")));
    QToolButton* refresh =
        bar->addAction(QStringLiteral("refresh"), norix::tr(QStringLiteral("Refresh")),
                       QStringLiteral("purchases-refresh"));
    connect(refresh, &QToolButton::clicked, this,
            [this] { startDetached(load(), QStringLiteral("purchase orders load")); });
    col->addWidget(bar);

    // Loading wins over an error, and an error over the rows. After a failed refresh the earlier
    // orders are still in state_.rows, but the error is shown in their place. rows itself is never
    // null: it starts as an empty array and load() replaces it with a new one.
    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("purchases-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
    } else if (state_.error) {
        auto* error = purchasing::label(content_, QStringLiteral("purchases-error"), *state_.error);
        error->setAlignment(Qt::AlignCenter);
        col->addWidget(error, 1);
    } else if (state_.rows->empty()) {
        auto* empty = purchasing::label(content_, QStringLiteral("purchases-empty"),
                                        norix::tr(QStringLiteral("No purchases yet.")), false);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
        col->addWidget(empty, 1);
    } else {
        list_ = new QListView(content_);
        list_->setObjectName(QStringLiteral("purchases-list"));
        list_->setFrameShape(QFrame::NoFrame);
        list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        list_->setMouseTracking(true);
        // Holds because sizeHint() depends on the width and font and not on the order. The view
        // can then measure one row for a long list; rows of differing height would need this
        // removed.
        list_->setUniformItemSizes(true);
        list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list_->setModel(model_);
        // Owned by the list and gone with it. The callbacks capture the screen, which is safe to
        // do because the list sits inside it.
        auto* delegate = new PurchaseOrderDelegate(list_);
        delegate->onOpen = [this](const Json& order) {
            // An order without a whole-number id can't be opened, so a click on it does nothing.
            if (const std::optional<qint64> id = wholeId(field(order, "id")))
                startDetached(openOrder(*id), QStringLiteral("purchase order detail"));
        };
        delegate->onRepeat = [this](const Json& order) {
            startDetached(repeatRow(order), QStringLiteral("purchase order repeat"));
        };
        list_->setItemDelegate(delegate);
        col->addWidget(list_, 1);
    }

    // Stands outside the branches above, so a user with this right can record a purchase while the
    // orders load or after loading failed.
    if (Session::can(QStringLiteral("purchase.create"))) {
        auto* record =
            new QPushButton(icon(QStringLiteral("add_shopping_cart"), 20, AppTheme::onPrimary()),
                            norix::tr(QStringLiteral("Record Purchase")), content_);
        record->setObjectName(QStringLiteral("record-purchase"));
        record->setProperty("role", QStringLiteral("fab"));
        record->setMinimumHeight(44);
        connect(record, &QPushButton::clicked, this,
                [this] { startDetached(recordPurchase(), QStringLiteral("record purchase")); });
        auto* fabRow = new QHBoxLayout;
        fabRow->setContentsMargins(16, 8, 16, 16);
        fabRow->addStretch(1);
        fabRow->addWidget(record);
        col->addLayout(fabRow);
    }
}

// Runs for the first display, for F5 and the refresh button, and after a visit to another screen;
// several runs can overlap.
QCoro::Task<> PurchasesScreen::load() {
    // Each run takes the next number and compares it after the wait. If run 4 is still waiting
    // when run 5 starts, the answer to 4 finds 5 here and is dropped.
    const int generation = ++loadGeneration_;
    auto alive = stillShown(this);
    // The spinner is already on the page when a load is running or the screen is new, so the body
    // is rebuilt only when something else was showing.
    const bool wasShowing = !state_.loading;
    state_.loading = true;
    state_.error.reset();
    if (wasShowing) buildView();
    // A failure is kept as text and acted on after the check below, so an outdated run can't put
    // up its error either.
    std::optional<QString> failure;
    Json reply;
    try {
        reply = co_await PurchaseOrdersApi::list();
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection());
    }
    // Only the newest load speaks: an older answer arriving late would put
    // back the orders as they were before an approval or receipt.
    if (!alive || generation != loadGeneration_) co_return;
    state_.loading = false;
    if (failure) {
        state_.error = failure;
    } else {
        // State and model share this one array. The model is filled before buildView() attaches a
        // list to it, and a failed load leaves both as they were.
        state_.rows = std::make_shared<const Json>(po::orderRows(std::move(reply)));
        model_->setRows(state_.rows);
    }
    buildView();
}

// Uses the navigator around this screen, or else the current one; without either the order is not
// opened. The route's result is ignored: the list reloads after the visit whatever happened there.
QCoro::Task<> PurchasesScreen::openOrder(qint64 id) {
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new PurchaseDetailScreen(id));
    QCoro::Task<QVariant> closing = route.result();
    co_await std::move(closing);
    // The screen may have been destroyed while the order was open, so no member may be touched
    // before this check.
    if (!alive) co_return;
    co_await load();
}

// Unlike recordPurchase(), reloads only when a purchase was saved; leaving without saving keeps
// the list and its scroll position.
QCoro::Task<> PurchasesScreen::repeatRow(Json order) {
    auto alive = stillShown(this);
    const bool saved = co_await po::repeat(this, std::move(order));
    if (!alive || !saved) co_return;
    co_await load();
}

QCoro::Task<> PurchasesScreen::recordPurchase() {
    auto alive = stillShown(this);
    co_await openQuickPurchase(this, {});
    if (!alive) co_return;
    co_await load();
}

// Turns an element key into a point inside the list's viewport. Without a list, or with a key that
// matches no row, there is no point.
std::optional<QPoint> PurchasesScreen::pointOf(const QString& key) const {
    if (!list_ || list_->isHidden()) return std::nullopt;
    QString rowKey = key;
    const bool repeatButton = key.startsWith(QStringLiteral("repeat-"));
    // The prefix is 7 characters long, so "repeat-12" becomes "po-12", the form the model stores
    // under kKeyRole.
    if (repeatButton) rowKey = QStringLiteral("po-") + key.mid(7);
    const QModelIndexList found = model_->match(
        model_->index(0, 0), PurchaseOrderListModel::kKeyRole, rowKey, 1, Qt::MatchExactly);
    if (found.isEmpty()) return std::nullopt;
    const QRect rect = list_->visualRect(found.first());
    if (repeatButton) {
        // No button is painted for such an order, so there is no point to give.
        if (!po::canRepeat(model_->record(found.first().row()))) return std::nullopt;
        return repeatRect(rect).center();
    }
    // Measured from the card's top left corner, near the title and away from the repeat button. A
    // row at 0,0 has its card at 16,5 and gives 40,21.
    return cardRect(rect).topLeft() + QPoint(24, 16);
}

}  // namespace norix
