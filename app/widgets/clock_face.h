// The drawing both clocks share: the clock card of the dashboard (SmartClock)
// and the floating clock (MiniClock) show the same time row, hour and minutes
// semi-bold, ":" and the seconds smaller in the muted colour, the suffix
// smaller still, and differ only in their sizes and what stands around it.
#pragma once

#include <QColor>
#include <QString>

#include "app/services/clocks.h"

class QHBoxLayout;
class QLabel;
class QWidget;

namespace norix {

// A plain-text label of the clock at a size in points and a colour, on no
// background of its own.
QLabel* clockText(QWidget* parent, const QString& key, int points, const QColor& colour);

struct ClockRowSizes {
    int hourMinutes;
    int seconds;
    int suffix;
};

// The time row: "<prefix>-time", "<prefix>-seconds" and, in the 12-hour
// format, "<prefix>-suffix", each placed with `align` in the row.
QHBoxLayout* clockTimeRow(QWidget* parent, const QString& prefix, const TimeParts& parts,
                          const ClockRowSizes& sizes, Qt::Alignment align = {});

}  // namespace norix
