/*
 * Draws a scrolling list of cards and turns clicks into row or action callbacks. The model and the
 * delegate store no rows: both ask CardList::contentOf(), which calls the owner's callbacks, so
 * the owner must call resetRows() or refreshRows() after its data changes. rightParts() is the
 * geometry that painting and hit testing share; paint(), mouseReleaseEvent() and actionPoint()
 * have to give it the same row, content and font, or clicks would miss what is drawn.
 */
#include "app/screens/staff/staff_cards.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/services/app_theme.h"
#include "app/services/readable_colours.h"

namespace norix::staff {

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kChipHeight = 24;

// The margins between neighbouring cards are part of the row: a row of 400 by 80 holds a card of
// 368 by 72.
QRect cardRect(const QRect& row) {
    return row.adjusted(16, 4, -16, -4);
}
// Card margin and padding together take 2 * (4 + 10) = 28 pixels of height, the amount sizeHint()
// adds. Change them together.
QRect innerRect(const QRect& row) {
    return cardRect(row).adjusted(14, 10, -14, -10);
}

QFont boldOf(QFont f) {
    f.setBold(true);
    return f;
}

QFont smallOf(QFont f) {
    f.setPointSizeF(f.pointSizeF() * 0.9);
    return f;
}

// Where a card's right-hand parts go: the chip on top, the actions under it.
struct RightParts {
    QRect chip;
    std::vector<QRect> actions;
    int left = 0;  // the left edge of all of them
};

// Centres the chip and the row of actions as one block at the right edge, with 4 pixels between
// them when both exist. With neither, `left` is the inner right edge.
RightParts rightParts(const QRect& row, const CardContent& c, const QFont& font) {
    RightParts parts;
    const QRect in = innerRect(row);
    const QFontMetrics chipFm(boldOf(font));
    const QFontMetrics smallFm(smallOf(font));
    const int actionHeight = smallFm.height() + 8;
    int height = 0;
    if (c.chip) height += kChipHeight;
    if (!c.actions.empty()) height += (c.chip ? 4 : 0) + actionHeight;
    int y = in.center().y() - height / 2;
    parts.left = in.right();
    if (c.chip) {
        const int w = chipFm.horizontalAdvance(c.chip->first) + 20;
        parts.chip = QRect(in.right() - w, y, w, kChipHeight);
        parts.left = std::min(parts.left, parts.chip.left());
        y += kChipHeight + 4;
    }
    int x = in.right();
    // Goes from the last action to the first because the row is aligned to the right. Inserting at
    // the front keeps actions[i] in step with c.actions[i], which the callers rely on.
    for (auto it = c.actions.rbegin(); it != c.actions.rend(); ++it) {
        const int w = smallFm.horizontalAdvance(it->text) + 16;
        parts.actions.insert(parts.actions.begin(), QRect(x - w, y, w, actionHeight));
        x -= w + 6;
    }
    // The loop steps one gap too far, hence the + 6. With the right edge at 300 and widths 60 and
    // 40, the actions start at 194 and 260, x ends at 188, and 188 + 6 is the left edge.
    if (!c.actions.empty()) parts.left = std::min(parts.left, x + 6);
    return parts;
}

}  // namespace

class CardModel : public QAbstractListModel {
  public:
    explicit CardModel(CardList* list) : QAbstractListModel(list), list_(list) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // The list is flat, so a valid parent has no children. A list whose source has not been
        // set yet counts as empty.
        return parent.isValid() || !list_->count_ ? 0 : list_->count_();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == kKeyRole) return list_->contentOf(index.row()).key;
        if (role == Qt::DisplayRole) return list_->contentOf(index.row()).title;
        return {};
    }
    // There is nothing to change between the two calls; the reset itself makes the view ask for
    // the row count again.
    void resetAll() {
        beginResetModel();
        endResetModel();
    }
    void refreshAll() {
        // The test avoids asking for index -1 in an empty list. This signal does not announce
        // added or removed rows; that takes resetAll().
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
    }

  private:
    CardList* list_;
};

class CardDelegate : public QStyledItemDelegate {
  public:
    explicit CardDelegate(CardList* list) : QStyledItemDelegate(list), list_(list) {}

    // The tallest of the three columns decides. With a line of 20 pixels, a title and two lines
    // need 60; a chip and actions in a small font of height 14 need 24 + 4 + 14 + 8 = 50, so the
    // row becomes 60 + 28 = 88 high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CardContent c = list_->contentOf(index.row());
        const int line = option.fontMetrics.height() + 4;
        const int left = (1 + static_cast<int>(c.lines.size())) * line;
        const int trailing = static_cast<int>(c.trailing.size()) * line;
        int right = 0;
        if (c.chip) right += kChipHeight;
        if (!c.actions.empty()) right += 4 + QFontMetrics(smallOf(option.font)).height() + 8;
        return {list_->viewport()->width(), std::max({left, trailing, right}) + 28};
    }

    // Works from right to left: chip and actions first, then the trailing texts, and the title and
    // lines get the width that remains. `right` carries that limit from step to step.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const CardContent c = list_->contentOf(index.row());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = cardRect(option.rect);
        QPainterPath path;
        path.addRoundedRect(QRectF(card), 10, 10);
        p->fillPath(path, AppTheme::panel());
        p->setPen(AppTheme::border());
        p->drawPath(path);

        const QRect in = innerRect(option.rect);
        const RightParts parts = rightParts(option.rect, c, option.font);
        int right = parts.left - 10;
        if (c.chip) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(parts.chip), kChipHeight / 2.0, kChipHeight / 2.0);
            QColor tint = c.chip->second;
            tint.setAlphaF(0.18F);
            p->fillPath(pill, tint);
            p->setFont(boldOf(option.font));
            p->setPen(c.chip->second);
            p->drawText(parts.chip, Qt::AlignCenter, c.chip->first);
        }
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            const CardAction& a = c.actions[i];
            QFont f = smallOf(option.font);
            f.setUnderline(a.underline);
            p->setFont(f);
            QColor colour = a.colour.isValid() ? a.colour : AppTheme::primary();
            // Comes after the choice above, so a disabled action is muted even if it has a colour
            // of its own.
            if (!a.enabled) colour = AppTheme::muted();
            p->setPen(colour);
            p->drawText(parts.actions[i], Qt::AlignCenter, a.text);
        }

        const int line = option.fontMetrics.height() + 4;
        const QFont bold = boldOf(option.font);
        const QFontMetrics bfm(bold);
        if (!c.trailing.empty()) {
            int w = 0;
            // Measured in bold for all of them, because the first is drawn bold and they share one
            // column.
            for (const auto& t : c.trailing) w = std::max(w, bfm.horizontalAdvance(t.first));
            const int top = in.center().y() - static_cast<int>(c.trailing.size()) * line / 2;
            for (std::size_t i = 0; i < c.trailing.size(); ++i) {
                const auto& [text, colour] = c.trailing[i];
                p->setFont(i == 0 ? bold : option.font);
                p->setPen(colour.isValid() ? colour
                                           : (i == 0 ? AppTheme::text() : AppTheme::muted()));
                p->drawText(QRect(right - w, top + static_cast<int>(i) * line, w, line),
                            Qt::AlignRight | Qt::AlignVCenter, text);
            }
            right -= w + 12;
        }

        // On a narrow list the right-hand parts can use up the whole card; a negative width is cut
        // to zero.
        const int width = std::max(0, right - in.left());
        const int total = (1 + static_cast<int>(c.lines.size())) * line;
        int y = in.center().y() - total / 2;
        p->setFont(c.boldTitle ? bold : option.font);
        p->setPen(AppTheme::text());
        // The metrics must belong to the font the title is drawn in, otherwise the shortened text
        // would not fit its width.
        const QFontMetrics tfm(c.boldTitle ? bold : option.font);
        p->drawText(QRect(in.left(), y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                    tfm.elidedText(c.title, Qt::ElideRight, width));
        p->setFont(option.font);
        for (const auto& [text, colour] : c.lines) {
            y += line;
            p->setPen(colour.isValid() ? colour : AppTheme::muted());
            p->drawText(QRect(in.left(), y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                        option.fontMetrics.elidedText(text, Qt::ElideRight, width));
        }
        p->restore();
    }

  private:
    CardList* list_;
};

CardList::CardList(QWidget* parent) : QListView(parent) {
    // Model and delegate are children of the list, which deletes them with itself.
    model_ = new CardModel(this);
    setModel(model_);
    setItemDelegate(new CardDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Cards differ in their number of lines, so the view must measure each row and not reuse the
    // first height.
    setUniformItemSizes(false);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// The callbacks are kept and called later for layout, painting and clicks, so whatever they
// capture must live as long as the list uses them.
void CardList::setSource(std::function<int()> count, Source content) {
    count_ = std::move(count);
    content_ = std::move(content);
    resetRows();
}

void CardList::resetRows() {
    static_cast<CardModel*>(model_)->resetAll();
}

// For changed contents with an unchanged number of rows. The new layout is needed because a card
// may have become taller or shorter.
void CardList::refreshRows() {
    static_cast<CardModel*>(model_)->refreshAll();
    doItemsLayout();
}

int CardList::rows() const {
    return count_ ? count_() : 0;
}

// Asks for the current count on each call, so a row the view still remembers after the data has
// shrunk yields an empty card and does not reach the source.
CardContent CardList::contentOf(int row) const {
    if (!content_ || row < 0 || row >= rows()) return {};
    return content_(row);
}

// Builds the content of each row until one matches, so the cost grows with the list. With
// duplicate keys the first row wins.
int CardList::rowOf(const QString& key) const {
    for (int i = 0; i < rows(); ++i)
        if (contentOf(i).key == key) return i;
    return -1;
}

// Scrolls first, because visualRect() depends on the scroll position. The point is in viewport
// coordinates, 40 pixels in from the row's left edge and so inside the card.
std::optional<QPoint> CardList::rowPoint(const QString& key) {
    const int row = rowOf(key);
    if (row < 0) return std::nullopt;
    const QModelIndex index = model_->index(row, 0);
    scrollTo(index);
    const QRect r = visualRect(index);
    return QPoint(r.left() + 40, r.center().y());
}

std::optional<QPoint> CardList::actionPoint(const QString& key, const QString& action) {
    const int row = rowOf(key);
    if (row < 0) return std::nullopt;
    const QModelIndex index = model_->index(row, 0);
    scrollTo(index);
    const CardContent c = contentOf(row);
    const RightParts parts = rightParts(visualRect(index), c, font());
    // A disabled action is found as well; an unknown key gives no point.
    for (std::size_t i = 0; i < c.actions.size(); ++i)
        if (c.actions[i].key == action) return parts.actions[i].center();
    return std::nullopt;
}

// Actions take precedence over the row. A click on a disabled action ends here too, so it does not
// open the card beneath it. Anywhere else in the row, the margin around the card included, counts
// as a click on the row.
void CardList::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) return;
    const int row = index.row();
    const CardContent c = contentOf(row);
    const RightParts parts = rightParts(visualRect(index), c, font());
    for (std::size_t i = 0; i < c.actions.size(); ++i) {
        if (!parts.actions[i].contains(at)) continue;
        if (c.actions[i].enabled && onAction) onAction(row, c.actions[i].key);
        return;
    }
    if (onRow) onRow(row);
}

QColor green() {
    return readableTone(QColor(0x4E, 0xCC, 0xA3));
}
QColor orange() {
    return readableTone(QColor(0xF5, 0x9E, 0x0B));
}
QColor red() {
    return readableTone(QColor(0xE5, 0x48, 0x4D));
}
QColor grey() {
    return readableTone(QColor(0x8A, 0x94, 0xA6));
}
QColor lightBlue() {
    return readableTone(QColor(0x4F, 0xC3, 0xF7));
}

}  // namespace norix::staff
