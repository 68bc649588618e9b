/*
 * Wraps items into rows with one routine, arrange(), that both measures and places. Qt asks
 * heightForWidth() for the height at a width and calls setGeometry() to place the items; sharing
 * the routine keeps the two in agreement. The layout owns the items in its list until takeAt()
 * hands one to the caller, who must then delete it.
 */
#include "app/widgets/flow_layout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace norix {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

int FlowLayout::gap() const {
    // Zero is a valid gap; only a negative value means that none was set.
    const int own = spacing();
    if (own >= 0) return own;
    // Like the box layouts: the style's spacing between widgets.
    const QWidget* owner = parentWidget();
    const int styled =
        owner ? owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner)
              : -1;
    return styled >= 0 ? styled : 6;
}

// As narrow as the widest item: every item keeps its whole width.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The hint covers the widest and the tallest item, not a full row; the height of wrapped rows
// comes from heightForWidth().
QSize FlowLayout::sizeHint() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Take three items of 60x30, a gap of 6, a width of 140 and no margins: the third would end at 132
// + 60 = 192, so it wraps, and the height is 30 + 6 + 30 = 66. Centred, the first row uses 132 - 6
// = 126 and starts at 7.
int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int space = gap();
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // The items of the row being filled, placed once its width is known.
    QList<std::pair<QLayoutItem*, QSize>> row;
    const auto placeRow = [&] {
        if (place && !row.isEmpty()) {
            const int used = x - space - area.x();
            int at = area.x() + (centred_ ? std::max(0, (area.width() - used) / 2) : 0);
            for (const auto& [item, hint] : row) {
                item->setGeometry(QRect(QPoint(at, y), hint));
                at += hint.width() + space;
            }
        }
        row.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        // The first item of a row never wraps, so one wider than the area gets a row to itself
        // with no empty row above it.
        if (x > area.x() && x + hint.width() > area.x() + area.width()) {
            // This has to come before x and y change, as placeRow reads both.
            placeRow();
            x = area.x();
            y += rowHeight + space;
            rowHeight = 0;
        }
        row.append({item, hint});
        x += hint.width() + space;
        rowHeight = std::max(rowHeight, hint.height());
    }
    placeRow();
    const QMargins m = contentsMargins();
    return y + rowHeight - rect.y() + m.bottom();
}

}  // namespace norix
