#include "host/window_geometry.h"

namespace norix::host {

QRect scaleToDpi(QPoint origin, QSize size, int dpi) {
    const double scale = dpi / double(kBaseDpi);
    // static_cast truncates toward zero, as the window system expects.
    auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
    return QRect(scaled(origin.x()), scaled(origin.y()), scaled(size.width()),
                 scaled(size.height()));
}

}  // namespace norix::host
