/*
 * Turns three pieces of shared state, the theme preference, the system brightness and an optional
 * brand colour, into the colours, palette, font and style sheet of the application. Each piece is
 * a process-wide observable, and `changes()` merges them so that one listener hears of a change to
 * any. `followPlatform()` feeds the brightness from a platform source, while `load()`, `set()` and
 * `adopt()` feed the preference. `norixTheme()` first builds a colour scheme from the seed colour
 * and then derives the palette and style sheet from it. Its result is a snapshot: the brand colour
 * and text scale are read during the call, so a later change needs a new theme.
 */
#include "app/services/app_theme.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/services/atomic_file.h"
#include "app/services/display_prefs.h"
#include "app/services/logging.h"
#include "app/services/preferences.h"
#include "app/services/readable_colours.h"
#include "platform/desktop_color_scheme.h"

namespace norix {

namespace {

// Both the stored value and the argument of `set()` pass this check before they reach `pref()`.
// The comparison is exact, so a different letter case is refused.
bool isAllowedPref(const QString& value) {
    return value == AppTheme::kLight || value == AppTheme::kDark || value == AppTheme::kAuto;
}

// Each value is 0xAARRGGBB, dark theme first. `fromRgba` keeps the alpha byte, which the
// translucent border colour depends on.
struct FixedColour {
    QRgb dark;
    QRgb light;
    QColor pick(bool isDark) const { return QColor::fromRgba(isDark ? dark : light); }
};

constexpr FixedColour kBg{0xFF050F26, 0xFFF5F7FB};
constexpr FixedColour kPanel{0xFF091A3E, 0xFFFFFFFF};
constexpr FixedColour kPanel2{0xFF162D60, 0xFFE0E8F5};
constexpr FixedColour kText{0xFFF3F7FF, 0xFF061F5C};
constexpr FixedColour kMuted{0xFF9FB3D1, 0xFF475569};
// The one translucent pair: alpha 0x26 is 38 of 255 (about 15%) and 0x1A is 26 (about 10%), so the
// line blends with whatever surface it lies on.
constexpr FixedColour kBorder{0x2678AAFF, 0x1A061F5C};
constexpr FixedColour kAccentText{0xFF4DA6FF, 0xFF0757D8};

// Returned by reference so that the setter and the test reset write to the same static, which is
// created on first use.
qreal& platformFactor() {
    static qreal factor = 1.0;
    return factor;
}

// Shared ownership keeps the followed source alive while the theme listens to it.
std::shared_ptr<PlatformBrightness>& platformSource() {
    static std::shared_ptr<PlatformBrightness> source;
    return source;
}

// Kept apart from the source so that listening can be ended before the source itself is replaced.
Subscription& platformSubscription() {
    static Subscription sub;
    return sub;
}

// ---- tones: colours of the seed's hue at a given CIE lightness L* ----

double linear(double channel) {
    // The sRGB decoding curve for a channel from 0 to 1: a straight line near black, a power curve
    // above it. A channel of 0.5 gives about 0.214, far less than half the light.
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Maps luminance from 0 to 1 onto perceived lightness from 0 to 100. The linear branch covers very
// dark colours, where the cube root is too steep; it gives exactly 0 for black. A luminance of
// 0.18 comes out at about 49.5.
double lstar(const QColor& c) {
    const double y = AppTheme::relativeLuminance(c);
    const double f = y > 216.0 / 24389.0 ? std::cbrt(y) : (24389.0 / 27.0 * y + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}

// The colour of the seed's hue, with its saturation scaled by `chroma`, whose
// L* is `tone` (0 black to 100 white).
QColor tone(const QColor& seed, double chroma, double tone) {
    // The two ends are black and white whatever the seed, so they need no search.
    if (tone <= 0) return QColor(0, 0, 0);
    if (tone >= 100) return QColor(255, 255, 255);
    float h = 0, s = 0, l = 0;
    seed.toHsl().getHslF(&h, &s, &l);
    // Qt reports a hue of -1 for a grey. Zero can stand in for it, because the saturation is then
    // 0 and the hue has no effect.
    if (h < 0) h = 0;
    // A seed saturation of 0.9 with `chroma` 0.16 gives 0.144, close to grey but still tinted. The
    // clamp keeps a factor above 1 within what `fromHslF` accepts.
    const float sat = float(std::clamp(double(s) * chroma, 0.0, 1.0));
    // Bisection on HSL lightness, which works because L* rises with it when hue and saturation are
    // fixed. The wanted lightness stays between `lo` and `hi`. For a grey seed and tone 90, the
    // first try of 0.5 has L* of about 53, so `lo` moves up and 0.75 is tried next. After 24
    // halvings the gap is about 0.00000006, well below one step of an 8-bit channel.
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2;
        (lstar(QColor::fromHslF(h, sat, float(mid))) < tone ? lo : hi) = mid;
    }
    return QColor::fromHslF(h, sat, float((lo + hi) / 2)).toRgb();
}

// Multiplies the alpha already there instead of replacing it: a colour at 0.5 faded by 0.38 ends
// at 0.19.
QColor withAlpha(const QColor& c, double opacity) {
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * opacity));
    return out;
}

// Alpha is written as a whole number up to 255, as Qt style sheets accept, not as the fraction
// used on the web. The dark border colour becomes rgba(120, 170, 255, 38).
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Each generated container colour and the colour drawn on it lie at least 50 tones apart, for
// instance 30 under 90 in the dark theme. Keep that distance when changing a tone, since the
// legibility of the pair rests on it.
ColorScheme schemeFor(bool isDark) {
    const QColor p = AppTheme::primary();
    ColorScheme s;
    // Generated from the seed first, as Material's tonal roles...
    s.primaryContainer = tone(p, 1.0, isDark ? 30 : 90);
    s.onPrimaryContainer = tone(p, 1.0, isDark ? 90 : 10);
    // At 16% of the seed's saturation these roles are near-greys that still carry a hint of the
    // brand's hue.
    s.surfaceVariant = tone(p, 0.16, isDark ? 30 : 90);
    s.onSurfaceVariant = tone(p, 0.16, isDark ? 80 : 30);
    s.outline = tone(p, 0.16, isDark ? 60 : 50);
    s.outlineVariant = tone(p, 0.16, isDark ? 30 : 80);
    // The error pair does not come from the seed, so errors stay red under any brand colour.
    s.error = QColor::fromRgb(isDark ? 0xFFF2B8B5 : 0xFFB3261E);
    s.onError = QColor::fromRgb(isDark ? 0xFF601410 : 0xFFFFFFFF);
    // ... then the fixed ones set over them.
    s.primary = p;
    // Worked out from the luminance of the primary colour, because a brand colour may be light or
    // dark and a fixed label colour would not read on both.
    s.onPrimary = AppTheme::onPrimary();
    s.secondary = AppTheme::secondary();
    s.onSecondary = AppTheme::onColor(s.secondary);
    s.surface = AppTheme::panel(isDark);
    s.onSurface = AppTheme::text(isDark);
    return s;
}

// Colours are set group by group because the disabled group differs: its text and highlight are
// faded to 38% of their opacity. A role that should look the same when disabled, such as the tool
// tip text, simply ignores `off`.
QPalette paletteFor(bool isDark, const ColorScheme& s) {
    const QColor bg = AppTheme::bg(isDark);
    const QColor text = AppTheme::text(isDark);
    QPalette pal;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        const QColor fg = off ? withAlpha(text, 0.38) : text;
        pal.setColor(g, QPalette::Window, bg);
        pal.setColor(g, QPalette::WindowText, fg);
        pal.setColor(g, QPalette::Base, s.surface);
        pal.setColor(g, QPalette::AlternateBase, AppTheme::panel2(isDark));
        pal.setColor(g, QPalette::Text, fg);
        pal.setColor(g, QPalette::Button, s.surface);
        pal.setColor(g, QPalette::ButtonText, fg);
        pal.setColor(g, QPalette::BrightText, s.error);
        pal.setColor(g, QPalette::Highlight, off ? withAlpha(s.primary, 0.38) : s.primary);
        pal.setColor(g, QPalette::HighlightedText, s.onPrimary);
        pal.setColor(g, QPalette::Link, AppTheme::accentText(isDark));
        pal.setColor(g, QPalette::LinkVisited, AppTheme::accentText(isDark));
        pal.setColor(g, QPalette::PlaceholderText, AppTheme::muted(isDark));
        pal.setColor(g, QPalette::ToolTipBase, AppTheme::panel2(isDark));
        pal.setColor(g, QPalette::ToolTipText, text);
        // The bevel shades use the same near-grey seed tint as the outlines, so frames that a
        // style draws from the palette match those of the style sheet.
        pal.setColor(g, QPalette::Light, tone(s.primary, 0.16, isDark ? 40 : 98));
        pal.setColor(g, QPalette::Midlight, tone(s.primary, 0.16, isDark ? 30 : 94));
        pal.setColor(g, QPalette::Mid, s.outline);
        pal.setColor(g, QPalette::Dark, tone(s.primary, 0.16, isDark ? 10 : 40));
        pal.setColor(g, QPalette::Shadow, QColor(0, 0, 0));
    }
    return pal;
}

// A small downward triangle in the colour, as a picture file the style sheet
// can name (it takes no drawing of its own), kept in the user's cache folder
// and made once per colour; empty when it cannot be written.
QString comboArrowImage(const QColor& colour) {
    // An empty result is an accepted outcome here: the style sheet then leaves out its arrow rule.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) return {};
    // The name carries alpha and colour without the leading '#', for example
    // combo-arrow-ff9fb3d1.png, so the dark and light themes each have their own file.
    const QString path = QDir(folder).filePath(
        QStringLiteral("combo-arrow-%1.png").arg(colour.name(QColor::HexArgb).mid(1)));
    // An existing file is used without looking inside. A change to the drawing below therefore
    // needs a new file name too, or earlier pictures in the cache stay in use.
    if (QFileInfo::exists(path)) return path;
    // Drawn at twice the shown size, for screens with a scale of 2.
    QImage image(20, 12, QImage::Format_ARGB32_Premultiplied);
    // A new `QImage` holds undefined pixels, so the area around the triangle must be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(18, 2), QPointF(10, 11)}));
    // The painter has to let go of the image before the image is encoded.
    painter.end();
    // The picture is encoded in memory and then written in one atomic step. A half-written file
    // would pass the existence check above on the next call and be used from then on.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    return writeFileAtomically(path, png) ? path : QString();
}

// Builds one long sheet in which order matters: between selectors of equal weight the later rule
// wins. Fills use the plain primary colour, while labels that lie directly on the page use
// `readablePrimary()`.
QString styleSheetFor(bool isDark, const ColorScheme& s) {
    const QString P = css(s.primary), O = css(s.onPrimary), S = css(s.surface),
                  T = css(s.onSurface), B = css(AppTheme::border(isDark)),
                  BG = css(AppTheme::bg(isDark)), P2 = css(AppTheme::panel2(isDark)),
                  M = css(AppTheme::muted(isDark)), OUT = css(s.outline),
                  OFF_BG = css(withAlpha(s.onSurface, 0.12)),
                  OFF_FG = css(withAlpha(s.onSurface, 0.38)), PRESSED = css(s.primary.darker(115)),
                  PT = css(readablePrimary(isDark)),
                  HANDLE = css(withAlpha(AppTheme::muted(isDark), 0.45)),
                  TINT = css(withAlpha(readablePrimary(isDark), 0.14)), RED = css(dangerFill()),
                  ON_RED = css(AppTheme::onColor(dangerFill())), EDGE = css(s.outlineVariant),
                  RED_PRESSED = css(dangerFill().darker(115)), RED_TEXT = css(dangerText(isDark));
    // Fixed notation with two decimals and a dot in any locale, which the style sheet parser
    // needs. At a text scale of 1.5 this is "27.00".
    const QString titleSize = QString::number(AppTheme::textPoints(18.0), 'f', 2);

    QString qss;
    const auto rule = [&qss](const QString& text) { qss += text + u'\n'; };
    rule(QStringLiteral("QMainWindow, QStackedWidget { background-color: %1; }").arg(BG));
    // Dialogs: the surface with a line round it, so a dialog stands apart
    // from the page it opens over; what scrolls inside one lies on the same
    // surface, never on the page's grey.
    rule(QStringLiteral("QDialog { background-color: %1; color: %2; border: 1px solid %3; }")
             .arg(S, T, EDGE));
    // A bottom sheet covers its window: its panel has the line, not its edge.
    rule(QStringLiteral("norix--BottomSheet { border: none; }"));
    // The child chain reaches the viewport of the scroll area and the content widget inside it;
    // either of them would otherwise paint its own background over the dialog's surface.
    rule(
        QStringLiteral("QDialog QScrollArea, QDialog QScrollArea > QWidget > QWidget "
                       "{ background-color: transparent; }"));
    // App bar: flat, title at the start.
    rule(QStringLiteral("[role=\"appbar\"] { background-color: %1; color: %2; border: none; }")
             .arg(S, T));
    // The `role`, `variant`, `chip` and similar selectors match widget properties. Qt evaluates
    // them when it polishes a widget, so a property changed after that needs the widget polished
    // again to show.
    rule(QStringLiteral("[role=\"appbar\"] QLabel[role=\"title\"] { color: %1; font-size: %2pt; "
                        "font-weight: 600; }")
             .arg(T, titleSize));
    rule(QStringLiteral(
             "[role=\"card\"] { background-color: %1; border: 1px solid %2; border-radius: 14px; }")
             .arg(S, B));
    // Equal minimum and maximum heights pin the divider to one pixel whatever its layout offers.
    rule(QStringLiteral("[role=\"divider\"] { background-color: %1; border: none; min-height: 1px; "
                        "max-height: 1px; }")
             .arg(B));
    rule(QStringLiteral("[role=\"message-bar\"] { border-radius: 10px; }"));
    // Buttons.
    rule(QStringLiteral(
             "QToolButton { min-width: 48px; min-height: 48px; border: none; border-radius: 12px; "
             "background: transparent; color: %1; }")
             .arg(T));
    rule(QStringLiteral("QToolButton:pressed, QToolButton:checked { background-color: %1; }")
             .arg(P2));
    rule(QStringLiteral(
             "QPushButton { min-width: 64px; min-height: 48px; border: none; border-radius: 12px; "
             "padding: 0px 16px; background-color: %1; color: %2; }")
             .arg(P, O));
    rule(QStringLiteral("QPushButton:pressed { background-color: %1; }").arg(PRESSED));
    // A property selector weighs as much as a state such as `:disabled`, so the later variant
    // rules would beat this one. That is why the danger, text and outlined variants have disabled
    // rules of their own further down.
    rule(QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }")
             .arg(OFF_BG, OFF_FG));
    // Text and outlined buttons sit on the page: their label takes the primary
    // tone that reads there, which in the dark theme is lighter than the fill.
    rule(QStringLiteral(
             "QPushButton[flat=\"true\"], QPushButton[variant=\"text\"] { background: transparent; "
             "color: %1; }")
             .arg(PT));
    rule(QStringLiteral("QPushButton[variant=\"outlined\"] { background: transparent; color: %1; "
                        "border: 1px solid %2; }")
             .arg(PT, OUT));
    rule(QStringLiteral("QPushButton[variant=\"text\"]:pressed, "
                        "QPushButton[variant=\"outlined\"]:pressed { background-color: %1; }")
             .arg(TINT));
    // Destructive: filled red, or a red label beside the others.
    rule(QStringLiteral("QPushButton[variant=\"danger\"] { background-color: %1; color: %2; }")
             .arg(RED, ON_RED));
    rule(QStringLiteral("QPushButton[variant=\"danger\"]:pressed { background-color: %1; }")
             .arg(RED_PRESSED));
    rule(QStringLiteral(
             "QPushButton[variant=\"danger-text\"] { background: transparent; color: %1; }")
             .arg(RED_TEXT));
    // A disabled button of any role reads as off, never as a live action.
    rule(QStringLiteral("QPushButton[variant=\"danger\"]:disabled { background-color: %1; "
                        "color: %2; }")
             .arg(OFF_BG, OFF_FG));
    rule(QStringLiteral(
             "QPushButton[flat=\"true\"]:disabled, QPushButton[variant=\"text\"]:disabled, "
             "QPushButton[variant=\"danger-text\"]:disabled { background: transparent; "
             "color: %1; }")
             .arg(OFF_FG));
    // Changes just the colour of the border; its width and line style still come from the outlined
    // rule above, so the button keeps its size.
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]:disabled { background: transparent; "
                        "color: %1; border-color: %2; }")
             .arg(OFF_FG, OFF_BG));
    rule(QStringLiteral(
             "QPushButton[fab=\"true\"] { background-color: %1; color: %2; border-radius: 16px; "
             "min-width: 56px; min-height: 56px; }")
             .arg(P, O));
    // Chips and segmented buttons: the chosen one filled in the primary
    // colour, the others outlined on the page, so the choice shows at a glance.
    rule(
        QStringLiteral("QPushButton[chip=\"true\"] { background: transparent; color: %1; border: "
                       "1px solid %2; "
                       "border-radius: 8px; min-width: 0px; min-height: 32px; padding: 0px 12px; }")
            .arg(T, B));
    // The border takes the fill colour instead of being removed, so a chip keeps the same border
    // width when it is chosen.
    rule(QStringLiteral("QPushButton[chip=\"true\"]:checked { background-color: %1; color: %2; "
                        "border-color: %1; font-weight: 600; }")
             .arg(P, O));
    // Square corners let neighbouring segments meet as one strip.
    rule(QStringLiteral("QPushButton[segment=\"true\"] { background: transparent; color: %1; "
                        "border: 1px solid %2; "
                        "border-radius: 0px; min-width: 48px; min-height: 40px; }")
             .arg(T, OUT));
    rule(QStringLiteral("QPushButton[segment=\"true\"]:checked { background-color: %1; color: %2; "
                        "border-color: %1; font-weight: 600; }")
             .arg(P, O));
    // `:!checked` leaves a chosen button in its primary fill while it is pressed; the faint tint
    // would make it look unchosen for that moment.
    rule(QStringLiteral("QPushButton[chip=\"true\"]:pressed:!checked, "
                        "QPushButton[segment=\"true\"]:pressed:!checked { background-color: %1; }")
             .arg(TINT));
    // Text fields: filled, a line in the border colour while enabled.
    const QString fields = QStringLiteral(
        "QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, "
        "QTimeEdit");
    // The selector list goes in as `%1`. The multi-argument `arg` fills every place in a single
    // pass, so inserted text is not searched for further place markers.
    rule(QStringLiteral(
             "%1 { background-color: %2; color: %3; border: 1px solid %4; border-radius: 12px; "
             "padding: 8px 12px; selection-background-color: %5; selection-color: %6; }")
             .arg(fields, S, T, B, P, O));
    // A drop-down with nothing chosen shows its hint as a placeholder.
    rule(QStringLiteral("QComboBox[placeholderShown=\"true\"] { color: %1; }").arg(M));
    rule(QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, "
                        "QSpinBox:focus, "
                        "QDoubleSpinBox:focus { border: 2px solid %1; }")
             .arg(P));
    rule(QStringLiteral(
             "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled, "
             "QSpinBox:disabled, QDoubleSpinBox:disabled { border: none; color: %1; }")
             .arg(OFF_FG));
    // Lists: rows at least 56 high, except the pop-up list of a combo box.
    rule(QStringLiteral(
             "QAbstractItemView { background-color: %1; color: %2; selection-background-color: %3; "
             "selection-color: %4; }")
             .arg(S, T, P, O));
    rule(QStringLiteral("QListView::item, QTreeView::item { min-height: 56px; }"));
    // The pop-up list of a combo box is a list view as well and matches both rules. This selector
    // names two types, which makes it the more specific, so 32px wins over 56px.
    rule(QStringLiteral("QComboBox QAbstractItemView::item { min-height: 32px; }"));
    // The arrow of a combo box inside its rounded field, not a square box of
    // the platform's own over the field's corner.
    rule(
        QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: "
                       "center right; width: 24px; border: none; background: transparent; }"));
    // The arrow itself, in the muted text colour: a style sheet that shapes
    // the drop-down draws no platform arrow of its own.
    const QString arrow = comboArrowImage(AppTheme::muted(isDark));
    // Without a picture the rule is left out, so the sheet does not name a file that is missing.
    // The shown size of 10 by 6 is half the drawn 20 by 12.
    if (!arrow.isEmpty())
        rule(QStringLiteral("QComboBox::down-arrow { image: url(%1); width: 10px; height: 6px; }")
                 .arg(arrow));
    // Slim scroll bars in the page's colours, without arrow buttons.
    rule(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; "
                       "border: none; }"));
    rule(
        QStringLiteral("QScrollBar:horizontal { background: transparent; height: 10px; "
                       "margin: 0px; border: none; }"));
    // In a bar 10px wide, a margin of 2px on both sides leaves a handle 6px wide, and the radius
    // of 3px makes its ends fully round. Change these three numbers together.
    rule(QStringLiteral("QScrollBar::handle { background-color: %1; border-radius: 3px; "
                        "margin: 2px; }")
             .arg(HANDLE));
    // A minimum length keeps the handle large enough to grab when the content is very long.
    rule(QStringLiteral("QScrollBar::handle:vertical { min-height: 32px; }"));
    rule(QStringLiteral("QScrollBar::handle:horizontal { min-width: 32px; }"));
    rule(
        QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; "
                       "border: none; background: none; }"));
    rule(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    // Tabs: a label on the page, the chosen one underlined in the primary.
    rule(QStringLiteral("QTabWidget::pane { border: none; border-top: 1px solid %1; }").arg(B));
    rule(QStringLiteral("QTabWidget::tab-bar { left: 8px; }"));
    // Turns off the base line that the tab bar draws itself; the pane's top border already marks
    // that edge.
    rule(QStringLiteral("QTabBar { qproperty-drawBase: 0; }"));
    // The transparent bottom border reserves the 2px of the underline, so the label does not jump
    // when its tab is chosen.
    rule(QStringLiteral("QTabBar::tab { background: transparent; color: %1; border: none; "
                        "border-bottom: 2px solid transparent; padding: 10px 16px; "
                        "min-height: 20px; }")
             .arg(M));
    rule(QStringLiteral("QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; }")
             .arg(PT));
    // The chosen tab is excluded so that hovering does not replace its primary colour with the
    // plain text colour.
    rule(QStringLiteral("QTabBar::tab:hover:!selected { color: %1; }").arg(T));
    rule(QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; }")
             .arg(S, T, B));
    rule(QStringLiteral("QMenu::item:selected { background-color: %1; }").arg(P2));
    rule(QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; }")
             .arg(P2, T, B));
    rule(QStringLiteral("QLabel[role=\"muted\"] { color: %1; }").arg(M));
    return qss;
}

}  // namespace

// ---- platform brightness ----

Brightness PlatformBrightness::guess(const QPalette& palette) {
    // A window darker than its own text means a dark scheme. Equal lightness counts as light.
    return palette.color(QPalette::Window).lightnessF() <
                   palette.color(QPalette::WindowText).lightnessF()
               ? Brightness::dark
               : Brightness::light;
}

Subscription SettableBrightness::listen(std::function<void(Brightness)> onChange) {
    return value_.subscribe(std::move(onChange));
}

DesktopBrightness::DesktopBrightness(std::shared_ptr<platform::DesktopColorScheme> scheme,
                                     Brightness fallback)
    : SettableBrightness(fallback), scheme_(std::move(scheme)), fallback_(fallback) {
    // A desktop that states neither dark nor light falls back to the brightness given at
    // construction, also when it withdraws an earlier preference.
    auto follow = [this](platform::SchemePreference p) {
        using platform::SchemePreference;
        set(p == SchemePreference::dark    ? Brightness::dark
            : p == SchemePreference::light ? Brightness::light
                                           : fallback_);
    };
    // Takes over the current preference at once, since the listener added next is there for later
    // changes.
    follow(scheme_->current());
    listener_ = scheme_->changes().add(follow);
}

DesktopBrightness::~DesktopBrightness() {
    // The listener captures `this`, and the shared scheme may outlive this object, so it must be
    // removed here or a later change would call into a destroyed object.
    scheme_->changes().remove(listener_);
}

QCoro::Task<std::shared_ptr<DesktopBrightness>> DesktopBrightness::fromDesktop(
    std::shared_ptr<platform::DesktopColorScheme> scheme) {
    // The palette guess becomes the fallback, so the source has a usable brightness before the
    // desktop has answered.
    auto source = std::make_shared<DesktopBrightness>(
        scheme, PlatformBrightness::guess(QGuiApplication::palette()));
    // The source is already listening, so a change announced during this wait reaches it before
    // the caller receives it.
    co_await scheme->refresh(kFirstAnswerLimit);
    co_return source;
}

// ---- AppTheme ----

std::function<QCoro::Task<>(QString)> AppTheme::onThemeChanged;

Observable<QString>& AppTheme::pref() {
    static Observable<QString> value(kAuto);
    return value;
}

Observable<Brightness>& AppTheme::system() {
    // Dark holds until a platform source is followed, so with the automatic preference the
    // application starts out dark.
    static Observable<Brightness> value(Brightness::dark);
    return value;
}

Observable<std::optional<QColor>>& AppTheme::brand() {
    static Observable<std::optional<QColor>> value;
    return value;
}

MergedListenable& AppTheme::changes() {
    // Calling the three accessors here creates their statics before the merged object, so at exit
    // they are destroyed after it and its pointers stay valid. The text scale is not part of the
    // merge, so its changes are not announced here.
    static MergedListenable merged{&pref(), &system(), &brand()};
    return merged;
}

QCoro::Task<> AppTheme::load() {
    // A missing or unknown stored value leaves the current preference as it is and is not
    // overwritten.
    const std::optional<QString> stored = Prefs::getString(kPrefKey);
    if (stored && isAllowedPref(*stored)) pref().set(*stored);
    co_return;
}

QCoro::Task<> AppTheme::set(QString value, bool notifyServer) {
    // An unknown value is ignored without an error, so the caller cannot tell it from a successful
    // change.
    if (!isAllowedPref(value)) co_return;
    // Observers see the new theme before it is saved. If saving fails, the exception leaves the
    // new preference in effect for this run, and the callback below is not reached.
    pref().set(value);
    if (!Prefs::setString(kPrefKey, value))
        throw std::runtime_error("The theme preference could not be saved.");
    if (notifyServer && onThemeChanged) {
        // Copy: the callback may be replaced while we wait on it.
        auto callback = onThemeChanged;
        // By now the choice is applied and saved, so a failing callback is logged and does not
        // turn the change into an error for the caller.
        try {
            co_await callback(value);
        } catch (...) {
            // The back-end learns the theme at the next change.
            qCInfo(lcTheme) << "telling the back-end the theme failed";
        }
    }
}

// Takes over a value without calling `onThemeChanged`, so it is not echoed back. An equal value
// returns early and saves a write; an unknown one is dropped by `set()`.
QCoro::Task<> AppTheme::adopt(std::optional<QString> value) {
    if (!value || *value == pref().value()) co_return;
    co_await set(*value, false);
}

// Accepts '#' followed by six hex digits; short forms, names and values with alpha give no colour.
// "#0757D8" is read as 0x0757D8 and becomes 0xFF0757D8, since without the added alpha byte
// `fromRgba` would make it fully transparent.
std::optional<QColor> AppTheme::parseHex(const QString& hex) {
    static const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!re.match(hex).hasMatch()) return std::nullopt;
    bool ok = false;
    const uint rgb = QStringView(hex).mid(1).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return QColor::fromRgba(0xFF000000u | rgb);
}

// No value and an unreadable value both clear the brand, which brings back the default primary
// colour.
void AppTheme::adoptBrand(const std::optional<QString>& hex) {
    brand().set(hex ? parseHex(*hex) : std::nullopt);
}

void AppTheme::followPlatform(std::shared_ptr<PlatformBrightness> source) {
    // The old subscription goes first, so the previous source cannot change the brightness once it
    // has been replaced. A null source ends the following and leaves the last brightness in place.
    platformSubscription().reset();
    platformSource() = std::move(source);
    if (!platformSource()) return;
    // The current value is copied before listening, because a source that does not change again
    // would otherwise leave an outdated brightness here.
    system().set(platformSource()->current());
    platformSubscription() = platformSource()->listen([](Brightness b) { system().set(b); });
}

bool AppTheme::dark() {
    const QString& p = pref().value();
    // The system brightness counts just for the automatic preference; an explicit light or dark
    // choice overrides it.
    return p == kDark || (p == kAuto && system().value() == Brightness::dark);
}

QColor AppTheme::primary() {
    return brand().value().value_or(QColor::fromRgba(kDefaultPrimary));
}

QColor AppTheme::onPrimary() {
    return onColor(primary());
}

// Gives 0 for black and 1 for white; the weights add up to 1, with green counting most. Alpha is
// ignored, so a translucent colour is measured as if it were opaque.
double AppTheme::relativeLuminance(const QColor& colour) {
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// Compares the contrast ratios of white and black on the colour and takes the higher, with a tie
// going to white. At a luminance of 0.214, white reaches about 4.0 and black about 5.3, so black
// is chosen. The switch lies near a luminance of 0.18.
QColor AppTheme::onColor(const QColor& colour) {
    const double l = relativeLuminance(colour);
    const double withWhite = 1.05 / (l + 0.05);
    const double withBlack = (l + 0.05) / 0.05;
    return withWhite >= withBlack ? QColor(Qt::white) : QColor(Qt::black);
}

// This and the getters below take the brightness as an argument instead of asking `dark()`, so
// either theme can be built whatever is in effect.
QColor AppTheme::bg(bool d) {
    return kBg.pick(d);
}
QColor AppTheme::panel(bool d) {
    return kPanel.pick(d);
}
QColor AppTheme::panel2(bool d) {
    return kPanel2.pick(d);
}
QColor AppTheme::text(bool d) {
    return kText.pick(d);
}
QColor AppTheme::muted(bool d) {
    return kMuted.pick(d);
}
QColor AppTheme::border(bool d) {
    return kBorder.pick(d);
}
QColor AppTheme::accentText(bool d) {
    return kAccentText.pick(d);
}

qreal AppTheme::platformTextFactor() {
    return platformFactor();
}

// Zero, negative and not-a-number values fail the comparison and become 1. The factor is a plain
// value without observers, so a theme built earlier keeps its old sizes.
void AppTheme::setPlatformTextFactor(qreal factor) {
    // A platform that gives no usable factor counts as 1.
    platformFactor() = factor > 0 ? factor : 1.0;
}

qreal AppTheme::textScale() {
    // The platform's factor and the user's own setting multiply: 1.25 and 1.2 make 1.5, which
    // turns 18 points into 27.
    return platformFactor() * DisplayPrefs::textScale().value();
}

qreal AppTheme::textPoints(qreal points) {
    return points * textScale();
}

// The source is let go before the brightness is set back, so it cannot overwrite the default. The
// stored preference and the text scale in `DisplayPrefs` are not touched.
void AppTheme::resetForTests() {
    platformFactor() = 1.0;
    platformSubscription().reset();
    platformSource().reset();
    onThemeChanged = nullptr;
    pref().set(kAuto);
    system().set(Brightness::dark);
    brand().set(std::nullopt);
}

// ---- the application theme ----

ThemeData norixTheme(Brightness brightness) {
    const bool isDark = brightness == Brightness::dark;
    ThemeData theme;
    theme.brightness = brightness;
    // The scheme comes first because both the palette and the style sheet take their colours from
    // it, which keeps the two in step.
    theme.scheme = schemeFor(isDark);
    theme.palette = paletteFor(isDark, theme.scheme);
    theme.font = QFont(QStringLiteral("Roboto"));
    // If Roboto is not installed, the hint steers Qt towards another sans-serif font.
    theme.font.setStyleHint(QFont::SansSerif);
    theme.font.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints));
    theme.styleSheet = styleSheetFor(isDark, theme.scheme);
    return theme;
}

}  // namespace norix
