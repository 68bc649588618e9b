/*
 * Finds a readable version of a colour by measuring its contrast with the page and panel
 * backgrounds of AppTheme and then moving its lightness alone. The primary, text and tone
 * functions share this one search and differ in the theme they pass and in whether the light theme
 * is corrected at all; the two danger colours are fixed values outside it.
 */
#include "app/services/readable_colours.h"

#include <algorithm>

#include "app/services/app_theme.h"

namespace norix {

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = AppTheme::relativeLuminance(a), lb = AppTheme::relativeLuminance(b);
    // The lighter one goes on top, so the order of the arguments does not matter. Black and white
    // give 1.05 / 0.05 = 21, and the 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

bool readsOn(const QColor& c, bool dark) {
    return contrastRatio(c, AppTheme::bg(dark)) >= 4.5 &&
           contrastRatio(c, AppTheme::panel(dark)) >= 4.5;
}

// The colour's hue and saturation, lighter (dark theme) or darker (light
// theme) by the least step of lightness that reads on the page and panels.
QColor shiftedUntilItReads(const QColor& colour, bool dark) {
    const QColor rgb = colour.toRgb();
    if (readsOn(rgb, dark)) return rgb;
    float h = 0, s = 0, l = 0;
    rgb.toHsl().getHslF(&h, &s, &l);
    // Qt reports the hue of a grey as -1; any hue will do there, as the saturation is 0.
    if (h < 0) h = 0;
    // From a lightness of 0.30 the dark theme tries 0.31, 0.32 and so on. A hundred steps reach
    // white or black from any start, and the clamp holds the value there.
    for (int step = 1; step <= 100; ++step) {
        const float shifted = std::clamp(dark ? l + step / 100.0F : l - step / 100.0F, 0.0F, 1.0F);
        const QColor c = QColor::fromHslF(h, s, shifted).toRgb();
        if (readsOn(c, dark)) return c;
    }
    return AppTheme::text(dark);
}

}  // namespace

QColor readablePrimary(bool dark) {
    return shiftedUntilItReads(AppTheme::primary(), dark);
}

QColor readablePrimary() {
    return readablePrimary(AppTheme::dark());
}

QColor readableText(const QColor& colour) {
    return shiftedUntilItReads(colour, AppTheme::dark());
}

QColor readableTone(const QColor& colour) {
    return AppTheme::dark() ? shiftedUntilItReads(colour, true) : colour;
}

QColor dangerFill() {
    return QColor::fromRgb(0xFFC62828u);
}

QColor dangerText(bool dark) {
    return QColor::fromRgb(dark ? 0xFFEF9A9Au : 0xFFB71C1Cu);
}

}  // namespace norix
