// Light or dark, and the colours of every screen: the user's theme
// preference ("light", "dark" or "auto" to follow the platform), the
// platform's brightness, and the business's brand colour, which becomes the
// primary colour of the whole interface.
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/observable.h"

namespace norix::platform {
class DesktopColorScheme;
}

namespace norix {

enum class Brightness { light, dark };

// Where the platform's brightness comes from. Qt 6.4 has no colour-scheme
// hint, so the desktop source asks the desktop itself and falls back on a
// guess from the platform palette taken at start, before our own palette
// replaces it; a source that learns of a change reports it to its listeners.
class PlatformBrightness {
  public:
    virtual ~PlatformBrightness() = default;
    virtual Brightness current() const = 0;
    virtual Subscription listen(std::function<void(Brightness)> onChange) = 0;

    // Dark when the palette's window is darker than its window text.
    static Brightness guess(const QPalette& palette);
};

// A source whose value is set from outside: the start guess, a platform hook
// or a test.
class SettableBrightness : public PlatformBrightness {
  public:
    explicit SettableBrightness(Brightness initial) : value_(initial) {}
    Brightness current() const override { return value_.value(); }
    Subscription listen(std::function<void(Brightness)> onChange) override;
    void set(Brightness b) { value_.set(b); }

  private:
    Observable<Brightness> value_;
};

// The desktop's own light or dark setting, followed while the application
// runs; where the desktop states no preference or cannot be asked, the
// fallback (the palette guess).
class DesktopBrightness : public SettableBrightness {
  public:
    DesktopBrightness(std::shared_ptr<platform::DesktopColorScheme> scheme, Brightness fallback);
    ~DesktopBrightness() override;

    // The start's source: the application palette's guess as the fallback
    // (call it before norixTheme replaces the palette), then the desktop's
    // first answer, waited for at most kFirstAnswerLimit so that the first
    // screen rarely shows the wrong brightness; a later answer still counts.
    static QCoro::Task<std::shared_ptr<DesktopBrightness>> fromDesktop(
        std::shared_ptr<platform::DesktopColorScheme> scheme);
    static constexpr std::chrono::milliseconds kFirstAnswerLimit{500};

  private:
    std::shared_ptr<platform::DesktopColorScheme> scheme_;
    Brightness fallback_;
    int listener_ = 0;
};

class AppTheme {
  public:
    static inline const QString kPrefKey = QStringLiteral("theme_pref");
    static inline const QString kLight = QStringLiteral("light");
    static inline const QString kDark = QStringLiteral("dark");
    static inline const QString kAuto = QStringLiteral("auto");

    static constexpr QRgb kDefaultPrimary = 0xFF0757D8;
    static constexpr QRgb kSecondary = 0xFF19C7F3;

    // "light", "dark" or "auto" (the initial value).
    static Observable<QString>& pref();
    // Dark until the start records the platform's value.
    static Observable<Brightness>& system();
    // The brand colour, or none.
    static Observable<std::optional<QColor>>& brand();
    // Changes of pref, system and brand: everything the colours depend on.
    static MergedListenable& changes();

    // Takes "theme_pref" when it is one of the three values.
    static QCoro::Task<> load();
    // Ignores anything but the three values. Sets and stores the preference
    // (a store failure is thrown to the caller and nothing is sent), then,
    // when asked to and the callback is installed, awaits it; its failures are
    // ignored.
    static QCoro::Task<> set(QString value, bool notifyServer = true);
    // A user record's theme: set without telling the back-end, when present
    // and different from the current preference.
    static QCoro::Task<> adopt(std::optional<QString> value);

    // "#" and exactly six hexadecimal digits, as an opaque colour; else none.
    static std::optional<QColor> parseHex(const QString& hex);
    // The brand colour from a text or none; an invalid text removes it.
    static void adoptBrand(const std::optional<QString>& hex);

    // System brightness from the source now, and on every later change.
    static void followPlatform(std::shared_ptr<PlatformBrightness> source);

    static bool dark();
    static QColor primary();
    static QColor onPrimary();
    static QColor secondary() { return QColor::fromRgba(kSecondary); }
    // White or black, whichever contrasts more with the colour (white on a
    // tie), by the relative luminance of WCAG 2.
    static QColor onColor(const QColor& colour);
    static double relativeLuminance(const QColor& colour);

    // The fixed colours for the present dark flag.
    static QColor bg() { return bg(dark()); }
    static QColor panel() { return panel(dark()); }
    static QColor panel2() { return panel2(dark()); }
    static QColor text() { return text(dark()); }
    static QColor muted() { return muted(dark()); }
    static QColor border() { return border(dark()); }
    static QColor accentText() { return accentText(dark()); }
    // ... and for either brightness.
    static QColor bg(bool dark);
    static QColor panel(bool dark);
    static QColor panel2(bool dark);
    static QColor text(bool dark);
    static QColor muted(bool dark);
    static QColor border(bool dark);
    static QColor accentText(bool dark);

    // Text sizes. Every size is written in points as at the normal scale and
    // shown at that size times the text scale: the platform's own factor
    // times the user's (DisplayPrefs::textScale). norixTheme applies it to
    // the application font and the style sheet, so every text follows; a
    // view that gives a text a size of its own takes it from textPoints.
    static constexpr qreal kBodyPoints = 10.5;
    static qreal textScale();
    static qreal textPoints(qreal points);
    // The platform's text factor; 1 where the platform gives none (Qt 6.4
    // on the desktop has no such setting apart from the screen's logical
    // DPI, through which points already become pixels).
    static qreal platformTextFactor();
    static void setPlatformTextFactor(qreal factor);

    // Installed by the start sequence; sends the preference to the back-end.
    static std::function<QCoro::Task<>(QString)> onThemeChanged;

    // Initial values, no callback, no platform source; storage untouched.
    static void resetForTests();
};

// The colour roles of the scheme made from the primary colour.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline, outlineVariant;
    QColor error, onError;
};

// The theme of the application object for one brightness: a palette, the
// font (AppTheme::kBodyPoints at the text scale) and one style sheet for the
// widget kinds. It reads the primary colour and the text scale when it is
// made, so make it again after either changes.
//
// The style sheet styles these kinds by dynamic property as well as by class:
//   [role="appbar"]    a screen's top bar      [role="card"]     a card
//   [role="divider"]   a 1-pixel line          [role="message-bar"] a toast
//   QPushButton[chip="true"]    a filter chip (checkable)
//   QPushButton[segment="true"] a segment of a segmented button (checkable)
//   QPushButton[fab="true"]     the floating action button
//   QPushButton[flat="true"] or [variant="text"|"outlined"] text/outlined buttons
struct ThemeData {
    Brightness brightness = Brightness::light;
    ColorScheme scheme;
    QPalette palette;
    QFont font;
    QString styleSheet;
};

ThemeData norixTheme(Brightness brightness);
inline ThemeData norixTheme(bool dark) {
    return norixTheme(dark ? Brightness::dark : Brightness::light);
}

}  // namespace norix
