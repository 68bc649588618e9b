/*
 * Derives the colours and labels of its screens from a few fixed values, each passing through the
 * theme's readable-tone helper or the one plain-label builder.
 */
#include "app/screens/shift/shift_views.h"

#include <QLabel>

#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/readable_colours.h"

namespace norix::shiftui {

QColor toneColour(std::optional<Tone> tone) {
    if (!tone) return grey();
    switch (*tone) {
        case Tone::Green:
            return readableTone(QColor(0x2e, 0x7d, 0x32));
        case Tone::Orange:
            return readableTone(QColor(0xef, 0x6c, 0x00));
        case Tone::Red:
            break;
    }
    // Red leaves the switch to end here, and so would a value outside the three tones: the
    // fallback is the alarming colour, while grey is kept for no tone.
    return readableTone(QColor(0xc6, 0x28, 0x28));
}

QColor grey() {
    return readableTone(QColor(0x75, 0x75, 0x75));
}

QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

QLabel* heading(QWidget* parent, const QString& key, const QString& text, double scale) {
    QLabel* label = plainLabel(parent, key, text);
    QFont f = label->font();
    // Relative to the label's own font, so a 10 pt label at scale 1.4 becomes 14 pt.
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(true);
    label->setFont(f);
    return label;
}

void setTextColour(QLabel* label, const QColor& colour) {
    // A style sheet set again re-polishes the label: only a new colour does.
    const QString sheet = QStringLiteral("color: %1;").arg(colour.name());
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

}  // namespace norix::shiftui
