/*
 * Presents customers as a list of painted rows, each with a button for taking a payment. The model
 * keeps the customers as a JSON array and turns one into a name, phone, debt text and debt colour
 * by role; the delegate paints from those roles and never touches the JSON. Painting and clicking
 * both take the button's place from payButtonRect, so the area that reacts is the one drawn. A
 * release there calls onPay_ with the row number, and other events go on to the base delegate.
 */
#include "app/screens/selling/customer_list.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <utility>

#include "app/services/amounts.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"

namespace norix {

namespace {

const QColor kRed = QColor(0xFFF44336u);
const QColor kOrange = QColor(0xFFFF9800u);

}  // namespace

// outstanding_balance wins over balance when it is present: 3,000 and 5,000 give 3,000.
double customerBalance(const Json& customer) {
    if (isPresent(customer, "outstanding_balance")) return toNum(customer, "outstanding_balance");
    return toNum(customer, "balance");
}

// Anything but an array becomes an empty list, so rowCount and rowAt can count on an array. The
// swap happens inside a model reset because views must drop their old indexes.
void CustomerListModel::setRows(Json rows) {
    beginResetModel();
    rows_ = rows.is_array() ? std::move(rows) : Json::array();
    endResetModel();
}

// A flat list: rows have no children, so a valid parent gives 0.
int CustomerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The reference points into rows_ and ends with the next setRows. The caller keeps the row in
// range, as data does.
const Json& CustomerListModel::rowAt(int row) const {
    return rows_.at(static_cast<std::size_t>(row));
}

QVariant CustomerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Json& c = rowAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return toText(c, "name");
        case PhoneRole: {
            const QString phone = toText(c, "phone");
            return phone.isEmpty() ? QStringLiteral("No phone") : phone;
        }
        case DebtTextRole: {
            const double limit = toNum(c, "credit_limit");
            // Without a positive limit the text is empty, which paint takes as a row of two lines.
            if (!(limit > 0)) return QString();
            return trf(QStringLiteral("Owes :v1 of :v2 limit"),
                       {tsh(Json(customerBalance(c))), tsh(Json(limit))});
        }
        case DebtColourRole:
            // With a limit of 50,000, a balance of 60,000 is red and one of 20,000 orange.
            return amountAbove(customerBalance(c), toNum(c, "credit_limit")) ? kRed : kOrange;
        default:
            return {};
    }
}

CustomerRowDelegate::CustomerRowDelegate(std::function<void(int)> onPay, QObject* parent)
    : QStyledItemDelegate(parent), onPay_(std::move(onPay)) {}

// In a row 400 wide and 80 high starting at 0,0, right() is 399, so the button spans 347 to 386
// across and begins 20 down.
QRect CustomerRowDelegate::payButtonRect(const QRect& row) {
    return QRect(row.right() - 52, row.top() + (row.height() - 40) / 2, 40, 40);
}

QSize CustomerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

void CustomerRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The view uses the same painter for other rows, so pen, brush and font are put back by the
    // restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    // The row's own background, so its theme colours always stand on the
    // theme's panel, whatever the platform's palette.
    p->fillRect(r, option.state & QStyle::State_MouseOver ? AppTheme::panel2() : AppTheme::panel());
    p->setPen(AppTheme::border());
    // 16 margin, 40 badge and 16 gap make 72: the line starts about where the text does.
    p->drawLine(r.left() + 72, r.bottom(), r.right(), r.bottom());

    const QString name = index.data(Qt::DisplayRole).toString();
    const QRect badge(r.left() + 16, r.top() + (r.height() - 40) / 2, 40, 40);
    p->setPen(Qt::NoPen);
    p->setBrush(AppTheme::primary());
    p->drawEllipse(badge);
    p->setPen(AppTheme::onPrimary());
    QFont f = option.font;
    f.setBold(true);
    p->setFont(f);
    p->drawText(badge, Qt::AlignCenter, name.isEmpty() ? QStringLiteral("?") : name.left(1));

    const int textLeft = badge.right() + 16;
    const QRect pay = payButtonRect(r);
    // In that row of 400 the text runs from 71 and gets 347 - 12 - 71 = 264; a longer name is
    // elided.
    const int textWidth = pay.left() - 12 - textLeft;
    const QString debt = index.data(CustomerListModel::DebtTextRole).toString();
    const int lines = debt.isEmpty() ? 2 : 3;
    const int lineHeight = QFontMetrics(f).height() + 2;
    // Centres the block of lines: with a line height of 20 in a row of 80, two lines start at 20
    // and three at 10.
    int y = r.top() + (r.height() - lines * lineHeight) / 2;
    p->setPen(AppTheme::text());
    p->drawText(QRect(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(f).elidedText(name, Qt::ElideRight, textWidth));
    y += lineHeight;
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.9);
    p->setFont(small);
    p->setPen(AppTheme::muted());
    p->drawText(QRect(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                index.data(CustomerListModel::PhoneRole).toString());
    if (!debt.isEmpty()) {
        y += lineHeight;
        p->setPen(index.data(CustomerListModel::DebtColourRole).value<QColor>());
        p->drawText(QRect(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    debt);
    }

    // The pay button: a round outline with a shilling mark.
    p->setPen(QPen(readablePrimary(), 2));
    p->setBrush(Qt::NoBrush);
    const QRect ring = pay.adjusted(4, 4, -4, -4);
    p->drawEllipse(ring);
    // The mark is made to fit inside the ring whatever the text size.
    QFont mark = f;
    mark.setBold(true);
    const QString shilling = QStringLiteral("TSh");
    const int room = ring.width() - 10;
    // The ring is 32 wide, which leaves 22 for the mark. The size drops by half a point until it
    // fits, and stops at about 5 points even if it does not.
    while (mark.pointSizeF() > 5 && QFontMetrics(mark).horizontalAdvance(shilling) > room)
        mark.setPointSizeF(mark.pointSizeF() - 0.5);
    p->setFont(mark);
    p->drawText(ring, Qt::AlignCenter, shilling);
    p->restore();
}

bool CustomerRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Set on each release, before onPay_ runs, so it tells whether the latest click was on the
        // button or elsewhere in the row.
        lastClickPaid_ = payButtonRect(option.rect).contains(me->position().toPoint());
        if (lastClickPaid_) {
            if (onPay_) onPay_(index.row());
            // Marks the release as handled, so the base delegate does not see it.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace norix
