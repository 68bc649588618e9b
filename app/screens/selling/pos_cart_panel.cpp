/*
 * Draws the cart with its header actions, scrolling lines and totals, and passes what the cashier
 * does to the sale screen. Nothing is edited here: a row knows only its position, its buttons call
 * the screen with that position, and the lines themselves live in CartStore. Since positions shift
 * when a line goes, the rows are rebuilt from the store by a refresh, not patched. A refresh is
 * therefore needed after a change of the lines and also when the screen's busy state changes,
 * because the buttons are enabled from it.
 */
#include "app/screens/selling/pos_cart_panel.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/screens/selling/pos_screen.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/packs.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"
#include "app/widgets/shown_name.h"
#include "app/widgets/shown_text.h"

namespace norix {

namespace {

// Gives each row's widgets their own object names, counted from zero: "line-qty-" with 2 becomes
// "line-qty-2", which is the third row.
QString key(const char* prefix, int index) {
    return QString::fromLatin1(prefix) + QString::number(index);
}

// A header button: its symbol over a small label.
QToolButton* action(const QString& label, const QString& glyph, const QString& objectName,
                    QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(label);
    b->setObjectName(objectName);
    // The symbol's name stays on the button so that colourAction can draw it again in another
    // colour.
    b->setProperty("glyph", glyph);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(20, 20));
    QFont small = b->font();
    // Scaled from the current font rather than set to a fixed size, so the label follows the text
    // size in use.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    b->setFont(small);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(48);
    return b;
}

// Drawn in its colour while it can be pressed, faded when not.
void colourAction(QToolButton* b, const QColor& colour) {
    QColor faded = till::ink();
    faded.setAlphaF(0.38f);
    const QColor shown = b->isEnabled() ? colour : faded;
    b->setIcon(icon(b->property("glyph").toString(), 20, shown));
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(till::css(shown)));
}

// A line's name: as many words as fit on two lines, the rest cut with an
// ellipsis, so a long name never widens the panel and a short one keeps its
// line. text() is the name cut to what two lines could ever show, so a name
// of any length costs a paint no more than a short one; the cart line keeps
// the whole name.
class LineName : public QLabel {
  public:
    LineName(const QString& text, QWidget* parent) : QLabel(shownText(text), parent) {
        setTextFormat(Qt::PlainText);
        // The ignored width lets the layout make the label narrower than its text. The
        // height-for-width flag must be set on the policy as well as answered by the methods
        // below, since layouts look at the policy.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // One or two line heights, counted by the same lines() that paints, so the space given and the
    // text drawn agree.
    int heightForWidth(int width) const override {
        return static_cast<int>(lines(width).size()) * fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override {
        // The extra pixel keeps a name given exactly its own width from wrapping through rounding.
        const int width = fontMetrics().horizontalAdvance(text()) + 1;
        return {width, heightForWidth(width)};
    }
    // One line high and a few pixels wide, so a long name cannot force a least width on the row.
    QSize minimumSizeHint() const override { return {24, fontMetrics().lineSpacing()}; }

  protected:
    // Painted by hand because QLabel does not cut wrapped text with an ellipsis.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const int step = fontMetrics().lineSpacing();
        // Centres the block of lines: with a height of 40 and two lines of 15, drawing starts at
        // 5.
        int y = (height() - heightForWidth(width())) / 2;
        for (const QString& line : lines(width())) {
            painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += step;
        }
    }

  private:
    // One or two lines; the second ends in an ellipsis when words are left.
    QStringList lines(int width) const {
        const QString all = text();
        // Without a width or a text there is nothing to lay out. One entry is still returned, so
        // the label keeps the height of a line.
        if (width <= 0 || all.isEmpty()) return {all};
        QTextLayout layout(all, font());
        QTextOption option;
        // Breaks between words where it can, and inside a word when a single word is wider than
        // the label.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        QTextLine second = layout.createLine();
        // The second line is invalid when the first took the whole text, and a width may be set
        // only on a valid line.
        if (second.isValid()) second.setLineWidth(width);
        layout.endLayout();
        if (!second.isValid()) return {all};
        const QString head = all.left(first.textLength()).trimmed();
        // The rest is everything after the first line, not just what the second line took. That
        // way elidedText sees the words left over and adds the ellipsis.
        const QString rest = all.mid(first.textLength()).trimmed();
        return {head, fontMetrics().elidedText(rest, Qt::ElideRight, width)};
    }
};

// A line's unit and price, tapped to change the unit. Where the row is
// short of room the unit's name is cut, never the price.
class UnitButton : public QPushButton {
  public:
    UnitButton(const QString& unit, QString price, QWidget* parent)
        : QPushButton(parent), unit_(shownText(unit)), price_(std::move(price)) {
        // The full text is set first, as the button has no final width yet; resizeEvent cuts it
        // later.
        setText(buttonTextFor(unit_) + kJoin + price_);
    }

  protected:
    // Cuts from the stored full name on each resize, so a button that grows again gets its letters
    // back.
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        const QFontMetrics m = fontMetrics();
        // What is left for the unit's name after the icon, a margin of 8 and the price. At a width
        // of 200, with an 18 pixel icon and 80 for the joined price, the name gets 94.
        const int room = width() - iconSize().width() - 8 - m.horizontalAdvance(kJoin + price_);
        // In a very narrow button the room comes out negative, so it is held at zero; the price is
        // kept whole even then.
        setText(buttonTextFor(m.elidedText(unit_, Qt::ElideRight, std::max(0, room))) + kJoin +
                price_);
    }

  private:
    static inline const QString kJoin = QStringLiteral(" · ");
    QString unit_;
    QString price_;
};

// A small round button of the quantity stepper: the theme's least button
// size would give the stepper most of the row.
QToolButton* stepButton(const QString& glyph, const QString& objectName, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setIcon(icon(glyph, 18, till::ink()));
    b->setIconSize(QSize(18, 18));
    // The border radius of 15 in the style below is half of this size, which makes the button
    // round. Change both together.
    b->setFixedSize(30, 30);
    b->setStyleSheet(
        QStringLiteral("QToolButton { min-width: 0px; min-height: 0px; padding: 0px;"
                       " border: 1px solid %1; border-radius: 15px; background: transparent; }"
                       "QToolButton:pressed { background: %2; }"
                       "QToolButton:disabled { border-color: %3; }")
            .arg(till::css(AppTheme::muted()), till::css(till::tint()), till::css(till::rule())));
    return b;
}

// A line row; a right click (the desktop's long press) removes the line
// without asking, as the long press does.
class LineRow : public QFrame {
  public:
    LineRow(std::function<void()> remove, QWidget* parent)
        : QFrame(parent), remove_(std::move(remove)) {}

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        // Accepted so that the event does not travel on to the parent widgets.
        event->accept();
        // The callback may lead to a rebuild of the panel, this row included, so nothing should
        // use the row's members after it.
        remove_();
    }

  private:
    std::function<void()> remove_;
};

}  // namespace

// Builds the fixed parts once; refresh fills in what changes. `beforeLeave` may be empty. The cart
// sheet passes one that closes it, and it is called before the actions that lead away from the
// cart.
CartPanel::CartPanel(PosScreen* screen, std::function<void()> beforeLeave, QWidget* parent)
    : QFrame(parent), screen_(screen), beforeLeave_(std::move(beforeLeave)) {
    setObjectName(QStringLiteral("cart-panel"));
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    // The background role below is painted only when the widget fills its own background.
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::AlternateBase);
    auto* headerColumn = new QVBoxLayout(header);
    auto* titleRow = new QHBoxLayout;
    auto* cartIcon = new QLabel(header);
    cartIcon->setPixmap(
        iconPixmap(QStringLiteral("shopping_cart"), 22, till::accent(), devicePixelRatioF()));
    auto* title = new QLabel(norix::tr(QStringLiteral("Cart")), header);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    titleRow->addWidget(cartIcon);
    titleRow->addWidget(title, 1);
    headerColumn->addLayout(titleRow);
    auto* actions = new QHBoxLayout;
    hold_ = action(norix::tr(QStringLiteral("Hold")), QStringLiteral("pause"),
                   QStringLiteral("hold-cart"), header);
    recall_ = action(norix::tr(QStringLiteral("Recall")), QStringLiteral("restore"),
                     QStringLiteral("recall-cart"), header);
    cancel_ = action(norix::tr(QStringLiteral("Cancel bill")), QStringLiteral("block"),
                     QStringLiteral("cancel-bill"), header);
    actions->addWidget(hold_);
    actions->addWidget(recall_);
    actions->addWidget(cancel_);
    headerColumn->addLayout(actions);
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    // Makes the inner widget follow the width of the view, so the names are cut to fit instead of
    // running out of sight.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows fit the panel's width; only the list of lines scrolls.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setObjectName(QStringLiteral("cart-lines"));
    lines_ = new QWidget(scroll);
    linesColumn_ = new QVBoxLayout(lines_);
    linesColumn_->setContentsMargins(6, 6, 6, 6);
    scroll->setWidget(lines_);
    // The list alone stretches, so the header and the totals stay visible however many lines there
    // are.
    column->addWidget(scroll, 1);

    auto* footer = new QFrame(this);
    auto* footerColumn = new QVBoxLayout(footer);
    counts_ = new QLabel(footer);
    counts_->setObjectName(QStringLiteral("cart-lines-qty"));
    counts_->setStyleSheet(QStringLiteral("color: %1;").arg(till::muted().name()));
    footerColumn->addWidget(counts_);
    auto* totalRow = new QHBoxLayout;
    auto* totalLabel = new QLabel(norix::tr(QStringLiteral("Total")), footer);
    totalLabel->setFont(bold);
    total_ = new QLabel(footer);
    total_->setObjectName(QStringLiteral("cart-total"));
    QFont big = bold;
    big.setPointSizeF(bold.pointSizeF() * 1.4);
    total_->setFont(big);
    totalRow->addWidget(totalLabel);
    totalRow->addStretch(1);
    totalRow->addWidget(total_);
    footerColumn->addLayout(totalRow);
    complete_ = new QPushButton(norix::tr(QStringLiteral("Complete Sale")), footer);
    complete_->setObjectName(QStringLiteral("complete-sale"));
    complete_->setMinimumHeight(56);
    complete_->setFont(bold);
    complete_->setIcon(icon(QStringLiteral("point_of_sale"), 22, AppTheme::onPrimary()));
    complete_->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 8px; }"
            "QPushButton:disabled { %3 }")
            .arg(AppTheme::primary().name(), AppTheme::onPrimary().name(),
                 till::disabledButtonCss()));
    footerColumn->addWidget(complete_);
    column->addWidget(footer);

    // The buttons may outlive the screen, so each handler tests this guarded pointer first. The
    // screen's methods are coroutines and are started detached, since a click cannot wait for
    // them.
    QPointer<PosScreen> s(screen_);
    connect(hold_, &QToolButton::clicked, this, [s] {
        if (s) startDetached(s->hold(), QStringLiteral("hold cart"));
    });
    connect(recall_, &QToolButton::clicked, this, [this, s] {
        // The sheet is closed first, so that the dialogs of the recall do not open with it still
        // in front. Hold and cancel leave it open.
        if (beforeLeave_) beforeLeave_();
        if (s) startDetached(s->showHeldCarts(), QStringLiteral("recall cart"));
    });
    connect(cancel_, &QToolButton::clicked, this, [s] {
        if (s) startDetached(s->cancelBill(), QStringLiteral("cancel bill"));
    });
    connect(complete_, &QPushButton::clicked, this, [this, s] {
        // As with the recall, the sheet goes before the checkout dialog comes.
        if (beforeLeave_) beforeLeave_();
        if (s) s->checkout();
    });
    // Comes last because it writes into the labels and buttons made above.
    refresh();
}

// Builds the row for one line. The index must be within the cart, and refresh must have set
// `qtyWidth_` and `totalWidth_` already, because both are read here.
QWidget* CartPanel::lineRow(int index) {
    // This reference is used only while the row is built. The handlers capture the index instead,
    // since a reference kept in them would dangle once the lines change.
    const Json& line = CartStore::items()[static_cast<std::size_t>(index)];
    QPointer<PosScreen> s(screen_);
    auto* row = new LineRow(
        [s, index] {
            if (s) s->removeLine(index);
        },
        lines_);
    row->setObjectName(key("line-", index));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(2, 4, 2, 4);
    h->setSpacing(4);
    // Cashiers see the count from 1, while the object names and the calls to the screen count from
    // 0.
    auto* number = new QLabel(QString::number(index + 1), row);
    number->setFixedWidth(24);
    h->addWidget(number);

    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(0);
    auto* name = new LineName(toText(line, "name"), row);
    name->setObjectName(key("line-name-", index));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    nameColumn->addWidget(name);
    const QString price = tsh(Json(toNum(line, "price")));
    // The price below the name in small print.
    QFont smallPrint = row->font();
    smallPrint.setPointSizeF(smallPrint.pointSizeF() * 0.9);
    // Only a line that names its unit gets a button to change it. Other lines show a plain price
    // under the same object name, so the element can be found either way.
    if (isPresent(line, "uom_id")) {
        auto* unit = new UnitButton(toText(line, "uom_name"), price, row);
        unit->setObjectName(key("line-unit-", index));
        unit->setFont(smallPrint);
        unit->setFlat(true);
        // The drop-down mark after the text says the unit can be changed.
        unit->setLayoutDirection(Qt::RightToLeft);
        unit->setIcon(icon(QStringLiteral("arrow_drop_down"), 18, till::accent()));
        // As small as its text: the theme's least button size would push
        // the row past the panel.
        unit->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; color: %1; min-width: 0px;"
                           " min-height: 0px; padding: 2px 0px; }")
                .arg(till::accent().name()));
        // An ignored width lets the button shrink below its text; UnitButton then shortens the
        // unit's name to fit.
        unit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(unit, &QPushButton::clicked, this, [s, index] {
            if (s) startDetached(s->changeUnit(index), QStringLiteral("change unit"));
        });
        nameColumn->addWidget(unit);
    } else {
        auto* unit = new QLabel(price, row);
        unit->setObjectName(key("line-unit-", index));
        unit->setFont(smallPrint);
        unit->setStyleSheet(QStringLiteral("color: %1;").arg(till::muted().name()));
        nameColumn->addWidget(unit);
    }
    // The name column takes the width that the fixed stepper and total leave over.
    h->addLayout(nameColumn, 1);

    auto* minus = stepButton(QStringLiteral("remove"), key("qty-minus-", index), row);
    // The minus button on a quantity of 1 or less removes the line, as changeQty keeps no line at
    // zero or below.
    connect(minus, &QToolButton::clicked, this, [s, index] {
        if (s) s->changeQty(index, -1);
    });
    auto* quantity = new QPushButton(plainQty(toNum(line, "qty")), row);
    quantity->setObjectName(key("line-qty-", index));
    quantity->setFlat(true);
    quantity->setFont(bold);
    quantity->setStyleSheet(QStringLiteral("QPushButton { min-width: 0px; min-height: 30px;"
                                           " padding: 0px 4px; color: %1; }")
                                .arg(till::ink().name()));
    // One width for every row, so the steppers stand in a column. Set once
    // the style sheet is applied: its least width would undo it.
    quantity->ensurePolished();
    quantity->setFixedWidth(qtyWidth_);
    connect(quantity, &QPushButton::clicked, this, [s, index] {
        if (s) startDetached(s->typeQty(index), QStringLiteral("type quantity"));
    });
    auto* plus = stepButton(QStringLiteral("add"), key("qty-plus-", index), row);
    connect(plus, &QToolButton::clicked, this, [s, index] {
        if (s) s->changeQty(index, 1);
    });
    // Worked out from the line each time and not stored: a price of 1500 with a quantity of 2.5
    // shows 3750.
    auto* lineTotal = new QLabel(tsh(Json(toNum(line, "price") * toNum(line, "qty"))), row);
    lineTotal->setObjectName(key("line-total-", index));
    lineTotal->setFixedWidth(totalWidth_);
    lineTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(minus);
    h->addWidget(quantity);
    h->addWidget(plus);
    h->addWidget(lineTotal);
    // The stepper is switched off while the till is busy. The unit button and the right click stay
    // active, but the screen's methods behind them test the busy state themselves.
    const bool editable = !screen_->busy();
    for (QWidget* w : {static_cast<QWidget*>(minus), static_cast<QWidget*>(quantity),
                       static_cast<QWidget*>(plus)})
        w->setEnabled(editable);
    return row;
}

// Throws away all rows and builds them again from the store, then updates the totals and buttons.
// The column widths are measured before the first row is made, because each row reads them.
void CartPanel::refresh() {
    // takeAt hands over the layout item, which must be deleted here, while its widget is a
    // separate object. The stretch at the end has no widget, hence the test.
    while (QLayoutItem* item = linesColumn_->takeAt(0)) {
        // The deletion is put off because this call may come from a click on a button in one of
        // these very rows, which must survive until its handler returns.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const CartLines& items = CartStore::items();
    if (items.empty()) {
        auto* empty = new QLabel(norix::tr(QStringLiteral("Cart is empty")), lines_);
        empty->setObjectName(QStringLiteral("cart-empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(till::muted().name()));
        linesColumn_->addWidget(empty);
    }
    // One column of totals, wide enough for six figures in the font as shown
    // (the largest text size too) and for the longest total of the cart.
    const QFontMetrics totalMetrics(lines_->font());
    totalWidth_ = totalMetrics.horizontalAdvance(QStringLiteral("TSh 000,000"));
    for (const Json& line : items)
        totalWidth_ = std::max(
            totalWidth_,
            totalMetrics.horizontalAdvance(tsh(Json(toNum(line, "price") * toNum(line, "qty")))));
    // A few pixels to spare, so the widest total is not cut at its edge.
    totalWidth_ += 4;
    // The quantities likewise: three figures, or the cart's widest.
    QFont bold = lines_->font();
    // The quantities are drawn in bold, which is wider, so they have to be measured in bold too.
    bold.setBold(true);
    const QFontMetrics qtyMetrics(bold);
    qtyWidth_ = qtyMetrics.horizontalAdvance(QStringLiteral("000"));
    for (const Json& line : items)
        qtyWidth_ = std::max(qtyWidth_, qtyMetrics.horizontalAdvance(plainQty(toNum(line, "qty"))));
    qtyWidth_ += 8;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        // A line is drawn between rows but not above the first: three lines of the cart get two
        // rules.
        if (i > 0) {
            auto* rule = new QFrame(lines_);
            rule->setFrameShape(QFrame::HLine);
            rule->setStyleSheet(QStringLiteral("color: %1;").arg(till::rule().name()));
            linesColumn_->addWidget(rule);
        }
        linesColumn_->addWidget(lineRow(i));
    }
    // Takes up the spare height, so a short cart stays at the top instead of spreading out.
    linesColumn_->addStretch(1);
    // The first figure counts the cart's lines and the second comes from qtyTotal(), so the two
    // may differ: one line can hold several pieces.
    counts_->setText(norix::tr(QStringLiteral("Lines / Quantity")) + QStringLiteral(": ") +
                     QString::number(items.size()) + QStringLiteral(" / ") +
                     qty(Json(screen_->qtyTotal())));
    total_->setText(tsh(Json(screen_->total())));
    const bool hasLines = !items.empty();
    const bool free = !screen_->busy();
    hold_->setEnabled(hasLines && free);
    // Recalling needs no lines, so it stays open on an empty cart, where the other actions have
    // nothing to work on.
    recall_->setEnabled(free);
    cancel_->setEnabled(hasLines && free);
    // These follow the setEnabled calls because colourAction picks its colour from the enabled
    // state; run earlier, it would draw the previous one.
    colourAction(hold_, till::ink());
    colourAction(recall_, till::ink());
    colourAction(cancel_, till::danger());
    complete_->setEnabled(hasLines && free);
}

}  // namespace norix
