// The few colours of the till and the checkout that the theme's palette does
// not carry (what is still due, change to hand back, a destructive action),
// chosen per brightness so that each reads at 4.5:1 or better on the theme's
// panels, plus the theme's own colours under the names these screens use.
// Read them when a view is built: a change of theme rebuilds the views.
#pragma once

#include <QColor>
#include <QString>

#include "app/services/app_theme.h"

namespace norix::till {

// Icons and text on the page or a panel.
inline QColor ink() {
    return AppTheme::text();
}
inline QColor muted() {
    return AppTheme::muted();
}
inline QColor accent() {
    return AppTheme::accentText();
}
// A tinted box on a panel (the total to pay, the amount tiles, the cart's
// header).
inline QColor tint() {
    return AppTheme::panel2();
}
inline QColor warning() {
    return QColor::fromRgb(AppTheme::dark() ? 0xFFFFB74Du : 0xFF9A3412u);
}
inline QColor success() {
    return QColor::fromRgb(AppTheme::dark() ? 0xFF81C784u : 0xFF1B5E20u);
}
inline QColor danger() {
    return QColor::fromRgb(AppTheme::dark() ? 0xFFEF9A9Au : 0xFFB71C1Cu);
}
// The fill of a destructive button, in either theme.
inline QColor dangerFill() {
    return QColor::fromRgb(0xFFC62828u);
}
// A thin rule between rows.
inline QColor rule() {
    return AppTheme::dark() ? QColor::fromRgb(0xFF2A3F6Eu) : QColor::fromRgb(0xFFE0E0E0u);
}

// A colour for a style sheet, alpha included.
inline QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// The theme's look of a disabled button: its text colour faded.
inline QString disabledButtonCss() {
    QColor back = AppTheme::text();
    back.setAlphaF(0.12f);
    QColor fore = AppTheme::text();
    fore.setAlphaF(0.38f);
    return QStringLiteral("background: %1; color: %2;").arg(css(back), css(fore));
}

}  // namespace norix::till
