/*
 * Draws each row of a list as a card and turns presses on its parts into callbacks, with no widget
 * per row except the text field being typed in. The model, the delegate and the view keep no row
 * data: they ask CardList::contentOf(), which runs the function given to setSource() anew each
 * time. The rectangle helpers serve both painting and hit-testing, so the two agree on where a
 * part lies. Buttons and tick boxes act in mousePressEvent(), fields open on the release through
 * editorEvent() and openField(), and typing goes straight to onEdited.
 */
#include "app/screens/stock/stock_cards.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "app/services/app_theme.h"
#include "app/widgets/icons.h"

namespace norix::stock {

namespace {
// CardModel answers this role with the row key, and rowOf() searches by it.
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kButtonWidth = 108;
constexpr int kButtonHeight = 32;
constexpr int kFieldHeight = 32;
constexpr int kTick = 20;
constexpr int kIcon = 28;

QRect cardRect(const QRect& row) {
    return row.adjusted(16, 5, -16, -5);
}
// Together with cardRect() this leaves 30 pixels free at each side and 15 above and below. The
// vertical part, 2 * 15 = 30, is what sizeHint() adds to the body, so the two must change
// together.
QRect innerRect(const QRect& row) {
    return cardRect(row).adjusted(14, 10, -14, -10);
}
QRect buttonRect(const QRect& row) {
    const QRect in = innerRect(row);
    return {in.right() - kButtonWidth, in.center().y() - kButtonHeight / 2, kButtonWidth,
            kButtonHeight};
}
// Places the field at the right edge, or 10 pixels before the button if there is one. In a row 400
// wide starting at 0 the inner edges are 30 and 369: the button starts at 369 - 108 = 261, the
// limit for the field becomes 369 - 118 = 251, and a field 140 wide covers 111 to 250. Without a
// field the width is 0.
QRect fieldRect(const QRect& row, const CardContent& c) {
    const QRect in = innerRect(row);
    int right = in.right();
    if (c.button) right -= kButtonWidth + 10;
    const int w = c.field ? c.field->width : 0;
    return {right - w, in.center().y() - kFieldHeight / 2, w, kFieldHeight};
}
QRect tickRect(const QRect& row) {
    const QRect in = innerRect(row);
    return {in.left(), in.center().y() - kTick / 2, kTick, kTick};
}
}  // namespace

// A flat model over the two functions of the list: a valid parent has no children, and until
// setSource() has run there are no rows. The list is its parent and so outlives it.
class CardModel : public QAbstractListModel {
  public:
    explicit CardModel(CardList* list) : QAbstractListModel(list), list_(list) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !list_->count_ ? 0 : list_->count_();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == kKeyRole) return list_->contentOf(index.row()).key;
        if (role == Qt::DisplayRole) return list_->contentOf(index.row()).title;
        return {};
    }
    // The view refuses to edit an item that lacks ItemIsEditable, so a row without a field never
    // gets an editor. Whether the field is enabled is decided later, in createEditor().
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.isValid() && list_->contentOf(index.row()).field) f |= Qt::ItemIsEditable;
        return f;
    }
    void resetAll() {
        beginResetModel();
        endResetModel();
    }
    // The check keeps an empty list from emitting an invalid index for row -1. The signal also
    // makes the view load an open editor again through setEditorData().
    void refreshAll() {
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
    }

  private:
    CardList* list_;
};

class CardDelegate : public QStyledItemDelegate {
  public:
    explicit CardDelegate(CardList* list) : QStyledItemDelegate(list), list_(list) {}

    // The taller of the two text columns sets the height. With a font height of 16 a line takes
    // 20, so a title with two lines under it gives 3 * 20 + 30 = 90. A title alone next to a
    // button is raised from 20 to 32, giving 62.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CardContent c = list_->contentOf(index.row());
        const int line = option.fontMetrics.height() + 4;
        const int lines = 1 + static_cast<int>(c.lines.size());
        const int trailing = static_cast<int>(c.trailing.size());
        int body = std::max(lines, trailing) * line;
        if (c.button || c.field) body = std::max(body, kButtonHeight);
        // As wide as the viewport, never the whole view: a row sized before
        // the vertical scroll bar appeared would run under it and scroll
        // sideways.
        return {list_->viewport()->width(), body + 30};
    }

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

        QRect in = innerRect(option.rect);
        int left = in.left();
        // The optional says whether there is a box at all, its value whether the box is ticked;
        // testing only the first would draw each box as ticked.
        if (c.ticked) {
            const QRect t = tickRect(option.rect);
            QPainterPath box;
            box.addRoundedRect(QRectF(t), 4, 4);
            if (*c.ticked) {
                p->fillPath(box, AppTheme::primary());
                p->drawPixmap(t, iconPixmap(QStringLiteral("check"), kTick, AppTheme::onPrimary(),
                                            p->device()->devicePixelRatioF()));
            } else {
                p->setPen(QPen(AppTheme::muted(), 2));
                p->drawPath(box);
            }
            // Every part on the left pushes this edge on for the next one. With an inner edge of
            // 30 the box covers 30 to 49 and the icon starts at 63; the icon ends at 90 and the
            // text starts at 104.
            left = t.right() + 14;
        }
        if (c.icon) {
            const QRect r(left, in.center().y() - kIcon / 2, kIcon, kIcon);
            p->drawPixmap(r, iconPixmap(c.icon->first, kIcon, c.icon->second,
                                        p->device()->devicePixelRatioF()));
            left = r.right() + 14;
        }
        // The right edge moves inwards in the same way: field and button first, then the chip,
        // then the trailing lines. The title comes last because it gets whatever width is left.
        int right = in.right();
        if (c.button) right = buttonRect(option.rect).left() - 10;
        if (c.field) right = fieldRect(option.rect, c).left() - 10;

        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bfm(bold);
        const int line = option.fontMetrics.height() + 4;

        // Chip and trailing lines, right-aligned before any field or button.
        if (c.chip) {
            QFont chipFont = option.font;
            chipFont.setBold(true);
            const QFontMetrics cfm(chipFont);
            const int w = cfm.horizontalAdvance(c.chip->first) + 22;
            const QRect chip(right - w, in.center().y() - 13, w, 26);
            QPainterPath pill;
            pill.addRoundedRect(QRectF(chip), 13, 13);
            QColor tint = c.chip->second;
            tint.setAlphaF(0.18F);
            p->fillPath(pill, tint);
            p->setFont(chipFont);
            p->setPen(c.chip->second);
            p->drawText(chip, Qt::AlignCenter, c.chip->first);
            right = chip.left() - 10;
        }
        if (!c.trailing.empty()) {
            int w = 0;
            // Measured in bold although only the first line is drawn bold, so that line fits as
            // well.
            for (const QString& t : c.trailing) w = std::max(w, bfm.horizontalAdvance(t));
            const int top = in.center().y() - static_cast<int>(c.trailing.size()) * line / 2;
            for (std::size_t i = 0; i < c.trailing.size(); ++i) {
                p->setFont(i == 0 ? bold : option.font);
                p->setPen(i == 0 ? AppTheme::text() : AppTheme::muted());
                p->drawText(QRect(right - w, top + static_cast<int>(i) * line, w, line),
                            Qt::AlignRight | Qt::AlignVCenter, c.trailing[i]);
            }
            right -= w + 12;
        }

        // On a narrow card the parts at both sides can meet; the width then stops at 0 instead of
        // going negative.
        const int textWidth = std::max(0, right - left);
        const int total = (1 + static_cast<int>(c.lines.size())) * line;
        int y = in.center().y() - total / 2;
        p->setFont(bold);
        p->setPen(AppTheme::text());
        p->drawText(QRect(left, y, textWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                    bfm.elidedText(c.title, Qt::ElideRight, textWidth));
        p->setFont(option.font);
        for (const auto& [text, colour] : c.lines) {
            y += line;
            p->setPen(colour.isValid() ? colour : AppTheme::muted());
            p->drawText(QRect(left, y, textWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                        option.fontMetrics.elidedText(text, Qt::ElideRight, textWidth));
        }

        if (c.field) {
            const QRect f = fieldRect(option.rect, c);
            QPainterPath box;
            box.addRoundedRect(QRectF(f), 6, 6);
            p->fillPath(box, AppTheme::panel2());
            p->setPen(AppTheme::border());
            p->drawPath(box);
            const bool empty = c.field->text.isEmpty();
            p->setPen(empty ? AppTheme::muted() : AppTheme::text());
            // Elided on the left, so the end of a long text stays visible. The 20 matches the 10
            // pixels of padding on each side.
            p->drawText(f.adjusted(10, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter,
                        option.fontMetrics.elidedText(empty ? c.field->placeholder : c.field->text,
                                                      Qt::ElideLeft, f.width() - 20));
        }
        if (c.button) {
            const QRect b = buttonRect(option.rect);
            QPainterPath pill;
            pill.addRoundedRect(QRectF(b), kButtonHeight / 2.0, kButtonHeight / 2.0);
            p->fillPath(pill, c.button->busy ? AppTheme::border() : AppTheme::primary());
            if (c.button->busy) {
                const QRect ring(b.center().x() - 9, b.center().y() - 9, 18, 18);
                p->setPen(QPen(AppTheme::primary(), 2.5));
                // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise:
                // this starts at the top and covers three quarters of the circle.
                p->drawArc(ring, 90 * 16, -270 * 16);
            } else {
                p->setFont(bold);
                p->setPen(AppTheme::onPrimary());
                p->drawText(b, Qt::AlignCenter, c.button->text);
            }
        }
        p->restore();
    }

    // Returning null for a missing or disabled field means no editor opens, and openField() then
    // returns null too. The object name set here is what closeFields() and openField() find the
    // editor by.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        const CardContent c = list_->contentOf(index.row());
        if (!c.field || !c.field->enabled) return nullptr;
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(c.key + QStringLiteral("-field"));
        edit->setAlignment(Qt::AlignRight);
        edit->setPlaceholderText(c.field->placeholder);
        const int row = index.row();
        CardList* list = list_;
        // The row number is fixed when the editor opens, so it holds only while the rows keep
        // their order; after a change of rows resetRows() makes the view drop its editors. With
        // the editor as context, the connection ends with it.
        connect(edit, &QLineEdit::textEdited, edit, [list, row](const QString& text) {
            if (list->onEdited) list->onEdited(row, text);
        });
        return edit;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const CardContent c = list_->contentOf(index.row());
        // setText() does not emit textEdited, so loading the text is not reported to onEdited as
        // typing.
        if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && c.field)
            edit->setText(c.field->text);
    }
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {
        // Every edit was reported as it was typed.
    }
    // Uses the rectangle that paint() draws the field in, so the editor covers the painted text.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        editor->setGeometry(fieldRect(option.rect, list_->contentOf(index.row())));
    }

    // Opens a field on the release, after mousePressEvent() has closed the one open before. Other
    // releases return false, which leaves them to the view.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const CardContent c = list_->contentOf(index.row());
        if (c.field && c.field->enabled && fieldRect(option.rect, c).contains(at)) {
            list_->openField(c.key);
            return true;
        }
        return false;
    }

  private:
    CardList* list_;
};

// Model and delegate are children of the list and go with it; setModel() and setItemDelegate()
// themselves take no ownership.
CardList::CardList(QWidget* parent) : QListView(parent), model_(new CardModel(this)) {
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setModel(model_);
    setItemDelegate(new CardDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are laid out again when the viewport narrows for the scroll bar.
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    // The view opens no editor by itself. openField() still can, because a direct call of edit()
    // does not depend on the triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every card of one list has the same parts; a list that varies says so.
    setUniformItemSizes(true);
    setMouseTracking(true);
}

// Both functions are replaced before the reset, so the view never asks the new count together with
// the old content.
void CardList::setSource(std::function<int()> count, Source content) {
    count_ = std::move(count);
    content_ = std::move(content);
    resetRows();
}

void CardList::resetRows() {
    static_cast<CardModel*>(model_)->resetAll();
}

void CardList::refreshRows() {
    static_cast<CardModel*>(model_)->refreshAll();
    viewport()->update();
}

int CardList::rows() const {
    return count_ ? count_() : 0;
}

// Closes each open field but the one named keep; with the default empty name all of them close.
// Nothing is committed here, as onEdited already had every change.
void CardList::closeFields(const QString& keep) {
    for (QLineEdit* open : viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        if (open->objectName().isEmpty() || open->objectName() == keep) continue;
        // A closed editor is deleted later by the event loop and stays a child of the viewport
        // until then. Without its name it is skipped here and cannot be taken for the new field in
        // openField().
        open->setObjectName(QString());
        closeEditor(open, QAbstractItemDelegate::NoHint);
    }
}

void CardList::mousePressEvent(QMouseEvent* event) {
    closeFields();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        const QRect rect = visualRect(index);
        const QPoint at = event->position().toPoint();
        const CardContent c = contentOf(index.row());
        // Buttons and tick boxes act on the press: a field closing under the
        // same press must not swallow it.
        if (c.button && !c.button->busy && buttonRect(rect).contains(at)) {
            // After the callback only the event is used, so the callback may reset the rows.
            if (onButton) onButton(index.row());
            event->accept();
            return;
        }
        // The box takes presses 6 pixels beyond its edges: drawn from 30 to 49, it reacts from 24
        // to 55.
        if (c.ticked && tickRect(rect).adjusted(-6, -6, 6, 6).contains(at)) {
            if (onTick) onTick(index.row());
            event->accept();
            return;
        }
    }
    QListView::mousePressEvent(event);
}

// Without a source, or for a row out of range, the result is an empty card with no optional parts,
// so callers can test the parts without checking the row first.
CardContent CardList::contentOf(int row) const {
    if (!content_ || row < 0 || row >= rows()) return {};
    return content_(row);
}

// Goes down from the first row and builds the content of each until a key matches, so the cost
// grows with the position. Of duplicate keys the first wins; an empty list gives -1.
int CardList::rowOf(const QString& key) const {
    const QModelIndexList found =
        model_->match(model_->index(0, 0), kKeyRole, key, 1, Qt::MatchExactly);
    return found.isEmpty() ? -1 : found.first().row();
}

std::optional<QPoint> CardList::buttonPoint(const QString& key) {
    const int row = rowOf(key);
    if (row < 0 || !contentOf(row).button) return std::nullopt;
    const QModelIndex idx = model_->index(row, 0);
    // Scrolling has to come first: visualRect() depends on the scroll position, and the point
    // returned holds only until the list scrolls again.
    scrollTo(idx);
    return buttonRect(visualRect(idx)).center();
}

std::optional<QPoint> CardList::tickPoint(const QString& key) {
    const int row = rowOf(key);
    if (row < 0 || !contentOf(row).ticked) return std::nullopt;
    const QModelIndex idx = model_->index(row, 0);
    scrollTo(idx);
    return tickRect(visualRect(idx)).center();
}

QLineEdit* CardList::openField(const QString& key) {
    const int row = rowOf(key);
    if (row < 0 || !contentOf(row).field) return nullptr;
    const QModelIndex idx = model_->index(row, 0);
    scrollTo(idx);
    // One field open at a time: the one being typed in gives way.
    const QString name = key + QStringLiteral("-field");
    closeFields(name);
    // If this field is already open, closeFields() has spared it and the search below returns that
    // same editor, with the text typed so far.
    edit(idx);
    for (QLineEdit* open : viewport()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        if (open->objectName() == name) return open;
    return nullptr;
}

}  // namespace norix::stock
