/*
 * Draws a product row as a rounded card and turns a mouse release on one of its round buttons into
 * a screen action. Painting, hit testing and the exported rectangle lookup go through the same two
 * geometry helpers, so what is drawn and what reacts stay together. Row text comes from the list
 * model; a click goes from the view row to a position in the loaded products, then to the product
 * held by the screen. The model is cast without a check, so the delegate belongs on a view whose
 * model is a ProductListModel.
 */
#include "app/screens/products/product_rows.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/services/app_theme.h"
#include "app/services/json.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {

using Actions = ProductRowActions;
using RowAction = ProductRowAction;

// Row height including the 4 px left free above and below, so the card itself is 80 px high.
constexpr int kCardHeight = 88;
constexpr int kButton = 36;
constexpr int kButtonGap = 6;

QColor stockRed() {
    return readableTone(QColor(0xC6, 0x28, 0x28));
}

// A card inside its row, never wider than the list's viewport (the row can be
// laid out wider before the scroll bar appears).
QRect cardOf(const QRect& item, const QWidget* view) {
    QRect card = item.adjusted(12, 4, -12, -4);
    // QRect::right() is the last pixel inside, hence 13 for a 12 px margin: in a viewport 400 wide
    // the card ends at 387, leaving 388 to 399 free. A null widget, or one that is no item view,
    // leaves the card as the row gives it.
    if (const auto* v = qobject_cast<const QAbstractItemView*>(view))
        card.setRight(std::min(card.right(), v->viewport()->width() - 13));
    return card;
}

// The buttons at the end of a card, right to left: barcode, edit, restock.
QRect actionRect(const QRect& card, const Actions& a, RowAction which) {
    int right = card.right() - 12;
    const int top = card.center().y() - kButton / 2;
    // Hands out the next slot and moves the edge left by 42, so the order of the calls is the
    // layout. With a card ending at 387, barcode takes 340 to 375, edit 298 to 333 and restock 256
    // to 291.
    const auto next = [&] {
        const QRect r(right - kButton + 1, top, kButton, kButton);
        right -= kButton + kButtonGap;
        return r;
    };
    const QRect barcode = next();
    if (which == RowAction::Barcode) return barcode;
    QRect edit;
    // A button that is switched off takes no slot and comes back as a null rectangle, which
    // contains no point; restock then moves into the place of edit.
    if (a.edit) edit = next();
    if (which == RowAction::Edit) return edit;
    QRect restock;
    if (a.restock) restock = next();
    if (which == RowAction::Restock) return restock;
    // What is left of the last slot used, over the card's full height; paint() puts the text
    // there.
    return QRect(card.left(), card.top(), right - card.left(), card.height());
}

class ProductCardDelegate : public QStyledItemDelegate {
  public:
    ProductCardDelegate(ProductsScreen* screen, QObject* parent)
        : QStyledItemDelegate(parent), screen_(screen) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kCardHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* model = static_cast<const ProductListModel*>(index.model());
        const ProductListRow* row = model->row(index.row());
        // Leaves before save(), so the painter's save and restore stay paired.
        if (!row) return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = cardOf(option.rect, option.widget);
        QPainterPath path;
        path.addRoundedRect(QRectF(card), 10, 10);
        QColor fill = AppTheme::panel();
        if (option.state & QStyle::State_MouseOver) fill = AppTheme::panel2();
        p->fillPath(path, fill);
        p->setPen(AppTheme::border());
        p->drawPath(path);

        const Actions& a = model->actions;
        const QRect textArea = actionRect(card, a, RowAction::None).adjusted(14, 8, -8, -8);
        QFont bold = option.font;
        bold.setBold(true);
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.88);
        const QFontMetrics bm(bold);
        const QFontMetrics sm(small);
        int y = textArea.top();
        p->setFont(bold);
        p->setPen(AppTheme::text());
        p->drawText(QRect(textArea.left(), y, textArea.width(), bm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    bm.elidedText(row->name, Qt::ElideRight, textArea.width()));
        y += bm.height() + 2;
        p->setPen(readablePrimary());
        p->drawText(QRect(textArea.left(), y, textArea.width(), bm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    bm.elidedText(row->price, Qt::ElideRight, textArea.width()));
        y += bm.height() + 2;
        p->setFont(small);
        int x = textArea.left();
        if (row->cost) {
            const QString cost =
                norix::tr(QStringLiteral("Purchase price")) + QStringLiteral(": ") + *row->cost;
            p->setPen(AppTheme::muted());
            // Half the width at most, so a long purchase price leaves room for the stock. x then
            // moves by the width actually drawn, so a short one leaves no hole.
            const QString shown = sm.elidedText(cost, Qt::ElideRight, textArea.width() / 2);
            p->drawText(QRect(x, y, textArea.width() / 2, sm.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += sm.horizontalAdvance(shown) + 18;
        }
        p->setPen(row->low ? stockRed() : AppTheme::muted());
        p->drawText(QRect(x, y, textArea.right() - x, sm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    sm.elidedText(trf(QStringLiteral("Stock: :v1"), {row->stock}), Qt::ElideRight,
                                  std::max(0, textArea.right() - x)));

        // The icon fills the 36 px button less 7 on each side, which is the 22 asked of
        // iconPixmap(). The device pixel ratio goes along so the icon can be made for a scaled
        // display.
        const auto button = [&](RowAction which, const char* name, QColor colour) {
            const QRect r = actionRect(card, a, which);
            QPainterPath round;
            round.addEllipse(QRectF(r));
            QColor tint = colour;
            tint.setAlphaF(0.14);
            p->fillPath(round, tint);
            p->drawPixmap(r.adjusted(7, 7, -7, -7),
                          iconPixmap(QString::fromLatin1(name), 22, colour,
                                     p->device()->devicePixelRatioF()));
        };
        if (a.restock) button(RowAction::Restock, "add_shopping_cart", QColor(0xEF, 0x6C, 0x00));
        if (a.edit) button(RowAction::Edit, "edit", QColor(0x15, 0x65, 0xC0));
        button(RowAction::Barcode, "qr_code_2", QColor(0x2E, 0x7D, 0x32));
        p->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* abstractModel,
                     const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease)
            return QStyledItemDelegate::editorEvent(event, abstractModel, option, index);
        auto* model = static_cast<ProductListModel*>(abstractModel);
        // A view row is not a product position: the model holds a list of positions, in whatever
        // order and selection it was given. A row outside that list gives -1.
        const int position = model->position(index.row());
        if (position < 0) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QRect card = cardOf(option.rect, option.widget);
        const Actions& a = model->actions;
        RowAction action = RowAction::None;
        // The slots do not overlap, so at most one of these tests matches. The target is the
        // button's whole square, corners included, not just the painted circle.
        if (actionRect(card, a, RowAction::Barcode).contains(at)) action = RowAction::Barcode;
        if (a.edit && actionRect(card, a, RowAction::Edit).contains(at)) action = RowAction::Edit;
        if (a.restock && actionRect(card, a, RowAction::Restock).contains(at))
            action = RowAction::Restock;
        if (action == RowAction::None) return false;
        // The position counts in the screen's own list, so the model's rows and the screen's
        // products must come from the same load.
        const Json product = screen_->state().products[static_cast<std::size_t>(position)];
        switch (action) {
            case RowAction::Barcode:
                startDetached(screen_->showBarcode(product), QStringLiteral("product barcode"));
                break;
            case RowAction::Edit:
                startDetached(screen_->editProduct(product), QStringLiteral("edit product"));
                break;
            case RowAction::Restock:
                startDetached(screen_->restock(product), QStringLiteral("restock product"));
                break;
            // Already returned above; the case keeps the switch complete over the enum.
            case RowAction::None:
                break;
        }
        return true;
    }

  private:
    // Not owned. It must outlive the delegate, because clicks are carried out through it.
    ProductsScreen* screen_;
};

}  // namespace

QStyledItemDelegate* productCardDelegate(ProductsScreen* screen, QObject* parent) {
    return new ProductCardDelegate(screen, parent);
}

// Takes the same path as painting and clicking, so the answer is the button's exact place; a
// button switched off in `a` gives a null rectangle.
QRect productActionRect(const QRect& item, const QWidget* view, const ProductRowActions& a,
                        ProductRowAction which) {
    return actionRect(cardOf(item, view), a, which);
}

}  // namespace norix
