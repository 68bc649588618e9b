#include "app/screens/offline/waiting_list_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"

namespace norix::waiting {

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
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

QLabel* smallLabel(QWidget* parent, const QString& key, const QString& text, const QColor& colour) {
    auto* l = plainLabel(parent, key, text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    l->setStyleSheet(colourCss(colour));
    return l;
}

QWidget* appBar(QWidget* screen, const QString& prefix, const QString& title) {
    return new PageBar(screen, prefix, title, {}, prefix + QStringLiteral("-back"));
}

QFrame* card(QWidget* parent, const QString& key, QVBoxLayout** column) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(key);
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

QWidget* loadError(QWidget* parent, const QString& prefix, const QString& message,
                   QPushButton** tryAgain) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->addStretch(1);
    auto* text = plainLabel(box, prefix + QStringLiteral("-error"), message);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(colourCss(kRed));
    col->addWidget(text);
    auto* again = new QPushButton(norix::tr(QStringLiteral("Try again")), box);
    again->setObjectName(prefix + QStringLiteral("-try-again"));
    col->addWidget(again, 0, Qt::AlignHCenter);
    col->addStretch(1);
    *tryAgain = again;
    return box;
}

}  // namespace norix::waiting
