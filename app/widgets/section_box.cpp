/*
 * Builds a bordered panel with a small title and adds rows of label and value under it. The
 * constructor sets the frame's style and puts the title first in one vertical column; each addLine
 * call then appends to that column, so rows stand in the order of the calls. Colours are read from
 * AppTheme when a part is built and are not read again here.
 */
#include "app/widgets/section_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/services/app_theme.h"

namespace norix {

namespace {

QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void tint(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

// A colour for a style sheet, keeping its opacity.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

}  // namespace

SectionBox::SectionBox(QWidget* parent, const QString& key, const QString& title) : QFrame(parent) {
    setObjectName(key);
    setAttribute(Qt::WA_StyledBackground, true);
    // The selector carries the key because QLabel is itself a QFrame: a bare QFrame rule would
    // draw the border round every label inside too.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; "
                                 "border-radius: 10px; }")
                      .arg(key, css(AppTheme::panel()), css(AppTheme::border())));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 10, 14, 12);
    column_->setSpacing(6);
    auto* head = plainLabel(this, key + QStringLiteral("-title"), title);
    QFont small = head->font();
    small.setBold(true);
    // Scaled from the label's own font: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    head->setFont(small);
    tint(head, AppTheme::muted());
    column_->addWidget(head);
}

QLabel* SectionBox::addLine(const QString& key, const QString& label, const QString& value) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* name = plainLabel(this, key + QStringLiteral("-label"), label);
    // One fixed width makes the values of all rows start at the same x.
    name->setFixedWidth(kLabelWidth);
    tint(name, AppTheme::muted());
    row->addWidget(name, 0, Qt::AlignTop);
    const bool absent = value.isEmpty();
    // For an empty value the returned label's text() is "-", not an empty string.
    auto* shown = plainLabel(this, key, absent ? QStringLiteral("-") : value);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (absent) tint(shown, AppTheme::muted());
    row->addWidget(shown, 1);
    column_->addLayout(row);
    return shown;
}

}  // namespace norix
