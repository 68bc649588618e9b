// Where the main window opens. Origin and size are in logical units (96 DPI);
// the Windows window is created in physical pixels, scaled to its monitor.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace norix::host {

inline constexpr const char* kMainWindowTitle = "NORIX POS";
inline constexpr QPoint kMainWindowOrigin{10, 10};
inline constexpr QSize kMainWindowSize{1280, 720};
inline constexpr int kBaseDpi = 96;

// The window rectangle in physical pixels for a monitor of the given DPI:
// scale = dpi / 96.0, each of x, y, width and height multiplied by it and
// truncated toward zero.
QRect scaleToDpi(QPoint origin, QSize size, int dpi);

}  // namespace norix::host
