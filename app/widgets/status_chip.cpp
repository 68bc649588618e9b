#include "app/widgets/status_chip.h"

#include <QFont>
#include <QLabel>

#include "app/services/app_theme.h"

namespace norix {

QLabel* statusChip(const QString& text, const QColor& colour, QWidget* parent) {
    auto* chip = new QLabel(parent);
    chip->setObjectName(QString::fromLatin1(kStatusChipKey));
    chip->setTextFormat(Qt::PlainText);
    chip->setText(text);
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    const QColor opaque = QColor(colour.red(), colour.green(), colour.blue());
    // Colours go in as rgba() numbers: a name such as "#RRGGBB" would drop
    // the colour's own alpha.
    chip->setStyleSheet(QStringLiteral("QLabel { color: rgba(%1, %2, %3, %4); "
                                       "background-color: rgba(%1, %2, %3, %5); "
                                       "border-radius: 12px; padding: 4px 10px; }")
                            .arg(opaque.red())
                            .arg(opaque.green())
                            .arg(opaque.blue())
                            .arg(colour.alpha())
                            .arg(qRound(colour.alpha() * 0.18)));
    // 12 points at the user's text scale, bold.
    QFont font = chip->font();
    font.setPointSizeF(AppTheme::textPoints(12.0));
    font.setWeight(QFont::Bold);
    chip->setFont(font);
    return chip;
}

}  // namespace norix
