/*
 * Gives status tones their fixed colours and builds the word-wrapped, plain-text labels that other
 * code can find by object name.
 */
#include "app/screens/records/record_views.h"

#include <QLabel>
#include <exception>

#include "app/services/api_errors.h"

namespace norix::records {

QColor toneColour(Tone tone) {
    switch (tone) {
        case Tone::Green:
            return QColor(0x2e, 0x7d, 0x32);
        case Tone::Orange:
            return QColor(0xef, 0x6c, 0x00);
        case Tone::Red:
            break;
    }
    // Red leaves the switch to reach this line, which also covers a value outside the enum.
    return QColor(0xc6, 0x28, 0x28);
}

QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

}  // namespace norix::records
