// A transparent square to paint a small icon on, drawn at twice the size so
// it stays sharp on high-density screens.
#pragma once

#include <QPixmap>
#include <QSize>
#include <Qt>

namespace norix {

inline QPixmap iconCanvas(int size, qreal dpr = 2.0) {
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace norix
