/*
 * Keeps a flat list of card rows and paints them without a widget per row. Rows enter through the
 * model, and the delegate reads each one straight from there to measure its height and then draw
 * it. Measuring and drawing share the same line height and margins, so a change to one needs the
 * same change in the other. Clicks leave the list as row indexes, while lookups by element key
 * scan the model's current rows.
 */
#include "app/widgets/row_list.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/services/app_theme.h"

namespace norix {

// The reset makes attached views drop their old indexes and measure again. References taken
// earlier from row() or rows() must not be used after this call.
void RowListModel::setRows(std::vector<ListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int RowListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children, which keeps the list flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ListRow& r = row(index.row());
    if (role == kKeyRole) return r.key;
    if (role == Qt::DisplayRole) return r.title;
    if (role == Qt::ToolTipRole) return r.subtitle;
    return {};
}

namespace {

// The casts below need the view to use a RowListModel directly: with a proxy model in between,
// index.model() would be another type.
class RowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const RowListModel*>(index.model());
        const ListRow& r = model->row(index.row());
        // Only a compact row without a subtitle is one line high; other rows keep a second line
        // even when it is empty. With a font height of 16, a normal row with a two-line subtitle
        // gets 3 * 20 + 26 = 86 pixels.
        const int lines = 1 + (r.subtitle.isEmpty() && r.compact ? 0 : 1) +
                          static_cast<int>(r.subtitle.count(QLatin1Char('\n')));
        // The sum of paint()'s vertical margins: 2 * (4 + 9) = 26, or 2 * (2 + 5) = 14 when
        // compact.
        const int pad = r.compact ? 14 : 26;
        return {option.rect.width(), lines * (option.fontMetrics.height() + 4) + pad};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* model = static_cast<const RowListModel*>(index.model());
        const ListRow& r = model->row(index.row());
        // The painter is shared with the other rows, so its pen, font and render hint are put back
        // at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = option.rect.adjusted(16, r.compact ? 2 : 4, -16, r.compact ? -2 : -4);
        QPainterPath path;
        path.addRoundedRect(QRectF(card), 10, 10);
        const bool hover = option.state & QStyle::State_MouseOver;
        p->fillPath(path, hover ? AppTheme::panel2() : AppTheme::panel());
        p->setPen(AppTheme::border());
        p->drawPath(path);

        const QRect inner = card.adjusted(14, r.compact ? 5 : 9, -14, r.compact ? -5 : -9);
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bfm(bold);
        const int line = option.fontMetrics.height() + 4;
        int trailingWidth = 0;
        if (!r.trailing.isEmpty() || !r.trailingNote.isEmpty()) {
            trailingWidth = std::max(bfm.horizontalAdvance(r.trailing),
                                     option.fontMetrics.horizontalAdvance(r.trailingNote)) +
                            12;
            // The figure takes at most half the card, so the title keeps room: of 300 pixels
            // inside, a figure needing 212 gets 150.
            trailingWidth = std::min(trailingWidth, inner.width() / 2);
        }
        const int textWidth = inner.width() - trailingWidth;
        p->setFont(r.plainTitle ? option.font : bold);
        p->setPen(AppTheme::text());
        const QFontMetrics tfm(r.plainTitle ? option.font : bold);
        p->drawText(QRect(inner.left(), inner.top(), textWidth, line),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    tfm.elidedText(r.title, Qt::ElideRight, textWidth));
        p->setFont(option.font);
        p->setPen(AppTheme::muted());
        const QStringList subs = r.subtitle.split(QLatin1Char('\n'));
        for (int i = 0; i < subs.size(); ++i)
            p->drawText(QRect(inner.left(), inner.top() + line * (i + 1), textWidth, line),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        option.fontMetrics.elidedText(subs[i], Qt::ElideRight, textWidth));
        if (trailingWidth > 0) {
            const QRect right(inner.right() - trailingWidth, inner.top(), trailingWidth, line);
            p->setFont(bold);
            p->setPen(AppTheme::text());
            // Cut on the left, so a figure that is too long keeps its last digits.
            p->drawText(right, Qt::AlignRight | Qt::AlignVCenter,
                        bfm.elidedText(r.trailing, Qt::ElideLeft, trailingWidth));
            if (!r.trailingNote.isEmpty()) {
                QFont small = option.font;
                small.setPointSizeF(option.font.pointSizeF() * 0.85);
                p->setFont(small);
                p->setPen(r.trailingNoteColour.isValid() ? r.trailingNoteColour
                                                         : AppTheme::muted());
                // Without a figure the note moves up to the title's line.
                p->drawText(right.translated(0, r.trailing.isEmpty() ? 0 : line),
                            Qt::AlignRight | Qt::AlignVCenter, r.trailingNote);
            }
        }
        p->restore();
    }
};

}  // namespace

RowList::RowList(QWidget* parent, const QString& key)
    : QListView(parent), model_(new RowListModel(this)) {
    // The list's own element key, separate from the keys of its rows.
    setObjectName(key);
    setModel(model_);
    setItemDelegate(new RowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    // Heights differ with subtitle lines and the compact flag, so one row's size can't stand for
    // the rest.
    setUniformItemSizes(false);
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex& index) { emit rowClicked(index.row()); });
}

int RowList::indexOf(const QString& key) const {
    const auto& rows = model_->rows();
    // With duplicate keys the first row wins.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key == key) return static_cast<int>(i);
    return -1;
}

std::optional<QPoint> RowList::pointOf(const QString& key) const {
    const int at = indexOf(key);
    if (at < 0) return std::nullopt;
    // Viewport coordinates move with scrolling, so the point holds only until the next scroll or
    // change of rows.
    const QRect rect = visualRect(model_->index(at));
    if (!rect.isValid()) return std::nullopt;
    return rect.center();
}

}  // namespace norix
