/*
 * Turns a WaitingListPage into widgets, and supplies the styled labels, cards and buttons for the
 * entries. buildWaitingList adds the bar and then the first state that applies, in the order
 * loading, error, empty, list; the first three return early. Nothing here keeps or updates a page,
 * so a change shows only when the caller builds the page again.
 */
#include "app/widgets/waiting_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/page_scaffold.h"

namespace norix::waiting {

// Gives a bare declaration without a selector, so it can be set on one widget or put inside a
// rule, as redButton does. kRed becomes "color: rgba(244, 67, 54, 255);".
QString colourCss(const QColor& c) {
    return QStringLiteral("color: rgba(%1, %2, %3, %4);")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    // With QLabel's default format, text that looks like markup would be rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QLabel* smallLabel(QWidget* parent, const QString& key, const QString& text, const QColor& colour) {
    auto* l = plainLabel(parent, key, text);
    l->setWordWrap(true);
    QFont f = l->font();
    // Scales the size in points, so 10 becomes 8.5; the label's font must be sized in points, as
    // pointSizeF() is -1 for one sized in pixels.
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    l->setStyleSheet(colourCss(colour));
    return l;
}

// Writes the card's layout to `column`, which must not be null. The frame owns that layout;
// callers only add rows to it.
QFrame* card(QWidget* parent, const QString& key, QVBoxLayout** column) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(key);
    // The rule names the frame by its key because QLabel is a QFrame too: a bare QFrame selector
    // would draw the border around the labels inside as well.
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; "
                       "border-radius: 12px; }")
            .arg(key, AppTheme::panel().name(), AppTheme::border().name(QColor::HexArgb)));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(6);
    *column = col;
    return frame;
}

QPushButton* redButton(QWidget* parent, const QString& key, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    // Red text on the card, not on a filled button of the primary colour.
    b->setProperty("variant", QStringLiteral("text"));
    b->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(colourCss(readableText(kRed))));
    return b;
}

void buildWaitingList(QWidget* screen, QWidget* content, QVBoxLayout* col,
                      const WaitingListPage& page) {
    col->addWidget(
        new PageBar(screen, page.prefix, page.title, {}, page.prefix + QStringLiteral("-back")));

    // Comes first because a fresh WaitingListPage has loading set and a count of 0, and must not
    // show the empty text.
    if (page.loading) {
        auto* busy = new BusyIndicator(content);
        busy->setObjectName(page.prefix + QStringLiteral("-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (page.loadError) {
        auto* box = new QWidget(content);
        auto* inner = new QVBoxLayout(box);
        inner->addStretch(1);
        auto* text = plainLabel(box, page.prefix + QStringLiteral("-error"), *page.loadError);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(colourCss(kRed));
        inner->addWidget(text);
        auto* again = new QPushButton(norix::tr(QStringLiteral("Try again")), box);
        again->setObjectName(page.prefix + QStringLiteral("-try-again"));
        // The connection holds its own copy of the callback, so `page` may be gone by the time of
        // the click. An unset callback is not connected, as calling it would throw.
        if (page.onTryAgain) QObject::connect(again, &QPushButton::clicked, box, page.onTryAgain);
        inner->addWidget(again, 0, Qt::AlignHCenter);
        inner->addStretch(1);
        col->addWidget(box, 1);
        return;
    }
    if (page.count == 0) {
        auto* empty = plainLabel(content, page.prefix + QStringLiteral("-empty"), page.emptyText);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setStyleSheet(colourCss(AppTheme::muted()));
        col->addWidget(empty, 1);
        return;
    }

    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget below hands it to the scroll area, once its layout is filled.
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);

    auto* action = new QPushButton(page.actionText, list);
    action->setObjectName(page.actionKey);
    action->setIcon(icon(QStringLiteral("upload"), 20, AppTheme::onPrimary()));
    action->setEnabled(page.actionEnabled);
    if (page.onAction) QObject::connect(action, &QPushButton::clicked, list, page.onAction);
    rows->addWidget(action);

    // buildCard must be set whenever count is above 0. It is called in order from 0 to count - 1
    // and should parent each card to `list`.
    for (int i = 0; i < page.count; ++i) rows->addWidget(page.buildCard(i, list));
    // Keeps a short list at the top instead of spreading the cards over the height.
    rows->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
}

}  // namespace norix::waiting
