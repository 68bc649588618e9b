/*
 * Builds the labels of a clock and lines them up in a time row. The texts and colours are set once
 * from the arguments and the current theme, and nothing here updates them later. A label built
 * before a theme change keeps its colour until its style sheet is replaced or it is built again.
 */
#include "app/widgets/clock_face.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/services/app_theme.h"

namespace norix {

QLabel* clockText(QWidget* parent, const QString& key, int points, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSize(points);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return label;
}

QHBoxLayout* clockTimeRow(QWidget* parent, const QString& prefix, const TimeParts& parts,
                          const ClockRowSizes& sizes, Qt::Alignment align) {
    // The row has no parent yet: the caller must add it to a layout or own it. The labels already
    // belong to the parent widget.
    auto* row = new QHBoxLayout;
    auto* hm =
        clockText(parent, prefix + QStringLiteral("-time"), sizes.hourMinutes, AppTheme::text());
    // Starts from the label's own font, so the point size set by clockText is kept.
    QFont f = hm->font();
    f.setWeight(QFont::DemiBold);
    hm->setFont(f);
    hm->setText(parts.hourMinutes);
    row->addWidget(hm, 0, align);
    auto* sec =
        clockText(parent, prefix + QStringLiteral("-seconds"), sizes.seconds, AppTheme::muted());
    sec->setText(QStringLiteral(":") + parts.seconds);
    row->addWidget(sec, 0, align);
    // No suffix label is created for an empty suffix, so a lookup by its key finds nothing then.
    if (!parts.suffix.isEmpty()) {
        auto* suffix =
            clockText(parent, prefix + QStringLiteral("-suffix"), sizes.suffix, AppTheme::muted());
        suffix->setText(parts.suffix);
        row->addWidget(suffix, 0, align);
    }
    return row;
}

}  // namespace norix
