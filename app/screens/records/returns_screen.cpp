/*
 * Lists returns and lets a permitted user approve or reject a pending one with buttons painted
 * inside its row. load() fetches the list into state_, setSearch() turns the search text into row
 * indexes for the model, and the delegate paints those rows. A press on a painted button goes
 * through editorEvent() to decide(), whose accepted status overlays the record until a later load
 * brings the back-end's own. The model holds only indexes into state_.returns, so it must be reset
 * once that list is replaced.
 */
#include "app/screens/records/returns_screen.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <exception>

#include "app/screens/records/record_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/records/returns_api.h"
#include "app/services/records/sales_records.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

using records::kKeyRole;

// Gives indexes into returns, in the list's own order. The stored texts are already lower-cased,
// so only the needle is lowered: "Ma" looks for "ma" anywhere in a text. An empty needle keeps
// every row; otherwise a row without a search text is left out, not read past the end.
std::vector<int> ReturnsScreenState::visibleRows() const {
    std::vector<int> rows;
    const QString needle = search.toLower();
    const Json& list = listOf(returns);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (needle.isEmpty() || (i < searchTexts.size() && searchTexts[i].contains(needle)))
            rows.push_back(static_cast<int>(i));
    return rows;
}

// Maps view rows to indexes in the screen's list: with rows_ {2, 5}, row 1 is returns[5]. It
// copies no records, so rows_ is valid only for the list it was computed from.
class ReturnListModel : public QAbstractListModel {
  public:
    explicit ReturnListModel(ReturnsScreen* screen) : QAbstractListModel(screen), screen_(screen) {}

    void reset(std::vector<int> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    void refresh() {
        if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // The reference points into state_.returns, or to a shared null for a row out of range. It
    // dangles once the list is replaced, so code that waits needs a copy.
    const Json& record(int row) const {
        static const Json none;
        if (row < 0 || row >= rowCount()) return none;
        return listOf(screen_->state()
                          .returns)[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])];
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const Json& r = record(index.row());
        if (role == kKeyRole) return QStringLiteral("return-") + toText(r, "id");
        if (role == Qt::DisplayRole) return toText(fieldAt(r, {"product", "name"}));
        return {};
    }
    ReturnsScreen* screen() const { return screen_; }

  private:
    ReturnsScreen* screen_;
    std::vector<int> rows_;
};

namespace {

constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 30;

QRect cardRect(const QRect& row) {
    return row.adjusted(16, 6, -16, -6);
}
// Painting, pressing and pointOf() share this rectangle, so they agree on where the button is. For
// a row of 400 by 128 at 0,0 the card ends at x 383 and y 121, which puts the button's left at 383
// - 12 - 96 = 275 and its top at 121 - 10 - 30 = 81.
QRect approveRect(const QRect& row) {
    const QRect c = cardRect(row);
    return {c.right() - 12 - kButtonWidth, c.bottom() - 10 - kButtonHeight, kButtonWidth,
            kButtonHeight};
}
QRect rejectRect(const QRect& row) {
    return approveRect(row).translated(-(kButtonWidth + 8), 0);
}

// Expects the record from shownRecord(), not the raw one: a return just approved may still be
// pending in the loaded list, and its buttons must already be gone.
bool showsButtons(const Json& shown) {
    return returnIsPending(shown) && Session::can(QStringLiteral("returns.approve"));
}

class ReturnDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height depends on the shown status: with a font 16 high a row takes 16 * 3 + 40 = 88, or
    // 128 with buttons. That is why decide() resets the model after a decision.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const ReturnListModel*>(index.model());
        const Json shown = model->screen()->shownRecord(model->record(index.row()));
        const int lines = option.fontMetrics.height() * 3 + 40;
        return {option.rect.width(), lines + (showsButtons(shown) ? kButtonHeight + 10 : 0)};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* model = static_cast<const ReturnListModel*>(index.model());
        const Json& raw = model->record(index.row());
        const Json shown = model->screen()->shownRecord(raw);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect c = cardRect(option.rect);
        QPainterPath path;
        path.addRoundedRect(QRectF(c), 10, 10);
        // The theme's card, whatever the list's own palette holds: a list
        // styled transparent gives its items a transparent (drawn black) base.
        const QColor text = AppTheme::text();
        const QColor muted = AppTheme::muted();
        p->fillPath(path, AppTheme::panel());
        p->setPen(AppTheme::border());
        p->drawPath(path);

        const QRect inner = c.adjusted(14, 10, -14, -10);
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bfm(bold);
        const int line = bfm.height() + 4;
        const QString label = norix::tr(returnStatusLabel(shown));
        // The status is measured first; the product name gets what is left of the line and is
        // elided before it reaches the label.
        const int labelWidth = bfm.horizontalAdvance(label) + 8;
        p->setFont(bold);
        p->setPen(text);
        p->drawText(QRect(inner.left(), inner.top(), inner.width() - labelWidth, line),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    bfm.elidedText(toText(fieldAt(raw, {"product", "name"})), Qt::ElideRight,
                                   inner.width() - labelWidth - 8));
        p->setPen(readableTone(records::toneColour(returnStatusTone(shown))));
        p->drawText(QRect(inner.right() - labelWidth, inner.top(), labelWidth, line),
                    Qt::AlignRight | Qt::AlignVCenter, label);

        p->setFont(option.font);
        p->setPen(text);
        p->drawText(
            QRect(inner.left(), inner.top() + line, inner.width(), line),
            Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(returnAmountLine(raw), Qt::ElideRight, inner.width()));
        QFont small = option.font;
        small.setPointSize(9);
        p->setFont(small);
        p->setPen(muted);
        p->drawText(QRect(inner.left(), inner.top() + 2 * line, inner.width(), line),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(small).elidedText(
                        returnMetaLine(raw, norix::tr(QStringLiteral("Walk-in Customer"))),
                        Qt::ElideRight, inner.width()));

        if (showsButtons(shown)) {
            // A row under decision keeps its buttons, only muted. editorEvent() still takes a
            // press on them, and decide() is what ignores it.
            const bool busy = model->screen()->inFlight(toText(raw, "id"));
            const QColor red = readableTone(records::toneColour(Tone::Red));
            p->setFont(bold);
            const QRect reject = rejectRect(option.rect);
            p->setPen(busy ? muted : red);
            p->drawText(reject, Qt::AlignCenter, norix::tr(QStringLiteral("Reject")));
            const QRect approve = approveRect(option.rect);
            QPainterPath pill;
            pill.addRoundedRect(QRectF(approve), 15, 15);
            p->fillPath(pill, busy ? AppTheme::panel2() : AppTheme::primary());
            p->setPen(busy ? muted : AppTheme::onPrimary());
            p->drawText(approve, Qt::AlignCenter, norix::tr(QStringLiteral("Approve")));
        }
        p->restore();
    }

    // The buttons are not widgets, so a mouse release is tested against their rectangles. It
    // counts as handled only when it hits one of them on a row that shows them.
    bool editorEvent(QEvent* event, QAbstractItemModel* abstractModel,
                     const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease)
            return QStyledItemDelegate::editorEvent(event, abstractModel, option, index);
        auto* model = static_cast<ReturnListModel*>(abstractModel);
        const Json raw = model->record(index.row());
        ReturnsScreen* screen = model->screen();
        if (!showsButtons(screen->shownRecord(raw))) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        QString action;
        if (approveRect(option.rect).contains(at)) action = QStringLiteral("approve");
        if (rejectRect(option.rect).contains(at)) action = QStringLiteral("reject");
        if (action.isEmpty()) return false;
        startDetached(screen->decide(raw, action), QStringLiteral("return decision"));
        return true;
    }
};

}  // namespace

// buildView() comes before load() because load() runs at once up to its first wait and rebuilds
// the page when the first answer arrives.
ReturnsScreen::ReturnsScreen(QWidget* parent) : QWidget(parent), model_(new ReturnListModel(this)) {
    setObjectName(QStringLiteral("ReturnsScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("returns load"));
}

ReturnsScreen::~ReturnsScreen() = default;

// Makes the page anew from state_, which holds what must survive a rebuild. The old content is
// hidden now but deleted later, from the event loop. list_ stays null while loading, and
// setSearch() and pointOf() rely on that.
void ReturnsScreen::buildView() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    list_ = nullptr;
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("returns-screen"));
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar =
        new PageBar(content_, QStringLiteral("returns"), norix::tr(QStringLiteral("Returns")));
    // While a decision on a return is on its way the page stays.
    bar->setBusy([this] { return !inFlight_.isEmpty(); });
    col->addWidget(bar);

    searchField_ = new QLineEdit(content_);
    searchField_->setObjectName(QStringLiteral("returns-search"));
    searchField_->setPlaceholderText(norix::tr(QStringLiteral("Search returns...")));
    searchField_->setClearButtonEnabled(true);
    // Set before textChanged is connected, so restoring the text does not call setSearch() on a
    // half-built page.
    searchField_->setText(state_.search);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 8);
    auto* glass = new QLabel(content_);
    glass->setPixmap(
        iconPixmap(QStringLiteral("search"), 20, AppTheme::muted(), devicePixelRatioF()));
    searchRow->addWidget(glass);
    searchRow->addWidget(searchField_, 1);
    col->addLayout(searchRow);
    connect(searchField_, &QLineEdit::textChanged, this, &ReturnsScreen::setSearch);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("returns-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    list_ = new QListView(content_);
    list_->setObjectName(QStringLiteral("returns-list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A view owns neither its model nor its delegate. The model belongs to the screen and outlives
    // a rebuilt list; the delegate is made the list's child and goes with it.
    list_->setModel(model_);
    list_->setItemDelegate(new ReturnDelegate(list_));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* refresh = new QAction(list_);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QAction::triggered, this,
            [this] { startDetached(load(), QStringLiteral("returns load")); });
    content_->addAction(refresh);
    col->addWidget(list_, 1);
    auto* empty = records::plainLabel(content_, QStringLiteral("returns-empty"), {});
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    col->addWidget(empty, 1);
    setSearch(state_.search);
}

// Also called with unchanged text, to refill the model after new data. Without a list only the
// text is kept, and buildView() applies it later. When no row is visible a label replaces the
// list, showing the load error if there is one.
void ReturnsScreen::setSearch(const QString& text) {
    state_.search = text;
    if (!list_) return;
    const std::vector<int> rows = state_.visibleRows();
    const bool none = rows.empty();
    model_->reset(rows);
    list_->setVisible(!none);
    // Looked up under content_, not under the screen, where an old content awaiting deletion may
    // still hold a label of the same name.
    if (auto* empty = content_->findChild<QLabel*>(QStringLiteral("returns-empty"))) {
        empty->setVisible(none);
        empty->setText(
            state_.error
                ? *state_.error
                : norix::tr(QStringLiteral(
                      "No returns yet. Open a sale under Sales and press \"Return goods\".")));
    }
}

// Replaces the list and its search texts together, since visibleRows() pairs them by index.
// Anything but an array becomes an empty list.
void ReturnsScreen::applyList(const Json& list) {
    state_.returns = list.is_array() ? list : Json::array();
    state_.searchTexts.clear();
    state_.searchTexts.reserve(state_.returns.size());
    for (const Json& r : state_.returns) state_.searchTexts.push_back(returnSearchText(r));
}

// Applies its answer only if no later load has started. loading is not set again here, so a
// refresh leaves the current rows on screen while it waits, and a failed one keeps them and
// records the error.
QCoro::Task<> ReturnsScreen::load() {
    const int generation = ++loadGeneration_;
    auto alive = stillShown(this);
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await ReturnsApi::list();
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // alive is tested first, because loadGeneration_ must not be read once the screen is gone.
    if (!alive || generation != loadGeneration_) co_return;
    const bool wasLoading = state_.loading;
    state_.loading = false;
    if (failure) {
        state_.error = failure;
    } else {
        applyList(listOf(answer, "data"));
        state_.error.reset();
        // A list loaded after a decision shows the back-end's own status.
        for (auto it = decided_.begin(); it != decided_.end();) {
            if (generation >= it->fromGeneration) {
                inFlight_.remove(it.key());
                it = decided_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (wasLoading)
        buildView();
    else
        setSearch(state_.search);
}

// The row is taken by value, as the list it came from may be replaced during the wait. After
// success the id stays in inFlight_ until load() applies a list requested later; a failure removes
// it at once, so the buttons work again.
QCoro::Task<> ReturnsScreen::decide(Json row, QString action) {
    const QString id = toText(row, "id");
    if (inFlight_.contains(id)) co_return;
    inFlight_.insert(id);
    model_->refresh();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        co_await ReturnsApi::decide(id, action);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!alive) co_return;
    if (failure) {
        inFlight_.remove(id);
        model_->refresh();
        toast(this, *failure, true);
        co_return;
    }
    // With loadGeneration_ at 3, fromGeneration is 4, the number the load() below takes. An answer
    // to load 3, requested before the decision was accepted, cannot bring the old status back.
    decided_.insert(id, Decided{action == QLatin1String("approve") ? QStringLiteral("approved")
                                                                   : QStringLiteral("rejected"),
                                loadGeneration_ + 1});
    // Rows change height when their buttons go.
    model_->reset(state_.visibleRows());
    co_await load();
}

// Changes the status in a copy only, so state_.returns keeps what the back-end sent.
Json ReturnsScreen::shownRecord(const Json& record) const {
    const auto it = decided_.constFind(toText(record, "id"));
    if (it == decided_.cend()) return record;
    Json shown = record;
    shown["status"] = jsonText(it->status);
    return shown;
}

// The model knows only plain row keys, so a button key is cut back to one first:
// "return-approve-17" loses 15 characters and is looked up as "return-17".
std::optional<QPoint> ReturnsScreen::pointOf(const QString& key) const {
    if (!list_ || list_->isHidden()) return std::nullopt;
    QString rowKey = key;
    int button = 0;
    if (key.startsWith(QStringLiteral("return-approve-"))) {
        rowKey = QStringLiteral("return-") + key.mid(15);
        button = 1;
    } else if (key.startsWith(QStringLiteral("return-reject-"))) {
        rowKey = QStringLiteral("return-") + key.mid(14);
        button = 2;
    }
    const QModelIndexList found =
        model_->match(model_->index(0, 0), kKeyRole, rowKey, 1, Qt::MatchExactly);
    if (found.isEmpty()) return std::nullopt;
    const QRect rect = list_->visualRect(found.first());
    if (button != 0 && !showsButtons(shownRecord(model_->record(found.first().row()))))
        return std::nullopt;
    if (button == 1) return approveRect(rect).center();
    if (button == 2) return rejectRect(rect).center();
    return rect.center();
}

}  // namespace norix
