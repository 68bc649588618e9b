/*
 * Paints the logo image scaled to a fixed height and, in the dark theme, puts a white rounded
 * plate behind it. One function does the size arithmetic for both the size hint and the painting,
 * so the room asked of the layout and the area painted agree. The theme changes that size, so a
 * theme change asks for a new layout as well as a repaint.
 */
#include "app/widgets/brand_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/services/app_theme.h"

namespace norix {

namespace {

// Keeps the image's proportions: a 200 by 100 image at height 40 gives 80. A missing image counts
// as square, which also avoids a division by zero.
qreal imageWidthFor(qreal height) {
    const QImage& img = BrandLogo::image();
    if (img.isNull() || img.height() == 0) return height;
    return height * img.width() / img.height();
}

}  // namespace

BrandLogo::BrandLogo(qreal height, QWidget* parent) : QWidget(parent), height_(height) {
    setObjectName(kKey);
    setAccessibleName(QStringLiteral("NORIX POS"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AppTheme::changes().listen(this, [this] {
        updateGeometry();
        update();
    });
}

const QImage& BrandLogo::image() {
    static const QImage img(kResource);
    return img;
}

QSizeF BrandLogo::sizeFor(qreal height, bool dark) {
    const qreal w = imageWidthFor(height);
    if (!dark) return QSizeF(w, height);
    // At height 100 the plate adds 56 to the width and 40 to the height.
    return QSizeF(w + 2 * 0.28 * height, height + 2 * 0.2 * height);
}

QSize BrandLogo::sizeHint() const {
    const QSizeF s = sizeFor(height_, AppTheme::dark());
    // Rounded up, so that a fractional size does not lose its last pixel.
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void BrandLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = AppTheme::dark();
    const QSizeF outer = sizeFor(height_, dark);
    // Centred in whatever room the layout gave.
    const QPointF origin((width() - outer.width()) / 2, (height() - outer.height()) / 2);
    QRectF imageRect(origin, QSizeF(imageWidthFor(height_), height_));
    if (dark) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(origin, outer), plateRadius(height_), plateRadius(height_));
        p.fillPath(plate, Qt::white);
        imageRect.translate(0.28 * height_, 0.2 * height_);
    }
    if (!image().isNull()) p.drawImage(imageRect, image());
}

}  // namespace norix
