// A short status label: the text in the given colour, bold, on a rounded
// background of the same colour at 18 % opacity. The text is plain text, so
// a name or a server status shows as written.
#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace norix {

// Element key of the chip unless the caller names it otherwise.
inline constexpr const char* kStatusChipKey = "status-chip";

QLabel* statusChip(const QString& text, const QColor& colour, QWidget* parent = nullptr);

}  // namespace norix
