// The shop's look applied to the application as the root view applies it
// (palette, font, style sheet for light or dark and a brand colour), and put
// back when the test is done; and the contrast of what was drawn.
#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <algorithm>
#include <optional>

#include "app/services/app_theme.h"
#include "app/services/readable_colours.h"
#include "tests/support/app_fixture.h"

namespace norix::testing {

class AppliedLook {
  public:
    AppliedLook()
        : palette_(qApp->palette()), font_(qApp->font()), styleSheet_(qApp->styleSheet()) {}
    ~AppliedLook() {
        qApp->setStyleSheet(styleSheet_);
        qApp->setFont(font_);
        qApp->setPalette(palette_);
    }
    AppliedLook(const AppliedLook&) = delete;
    AppliedLook& operator=(const AppliedLook&) = delete;

    void use(bool dark, std::optional<QString> brand = std::nullopt) {
        AppTheme::adoptBrand(brand);
        awaitTask(AppTheme::set(dark ? AppTheme::kDark : AppTheme::kLight, false));
        const ThemeData theme = norixTheme(dark);
        qApp->setPalette(theme.palette);
        qApp->setFont(theme.font);
        qApp->setStyleSheet(theme.styleSheet);
    }

  private:
    QPalette palette_;
    QFont font_;
    QString styleSheet_;
};

// The highest contrast any opaque pixel of the area has with the
// background: the drawn text's or icon's own colour, whatever the smoothing
// of its edges.
inline double inkContrast(const QImage& image, const QRect& area, const QColor& background) {
    double best = 1.0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() >= 250) best = std::max(best, contrastRatio(c, background));
        }
    return best;
}

inline double inkContrast(const QPixmap& pixmap, const QColor& background) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    return inkContrast(image, image.rect(), background);
}

}  // namespace norix::testing
