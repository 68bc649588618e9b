// The root view: owns the application's navigator with its named routes and
// rebuilds every open screen in place when the language, theme or brand
// colour changes, keeping the navigation stack and each screen's state.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/widgets/navigator.h"

namespace norix {

class NorixApp : public QWidget {
    Q_OBJECT

  public:
    explicit NorixApp(QWidget* parent = nullptr);
    ~NorixApp() override;

    Navigator* navigator() const { return navigator_; }

    // The named routes: "/" (the splash, the initial route), "/login",
    // "/main", "/returns", "/profile", "/settings".
    static QMap<QString, Navigator::Factory> routeTable();

    // Builds the view of every open screen again.
    void rebuild();

    // language-theme-dark-ARGB; a change of any part rebuilds every screen.
    static QString identityKeyFor(const QString& language, const QString& themePref, bool dark,
                                  std::optional<QRgb> brand);
    static inline const QString kNoBrand = QStringLiteral("none");
    QString identityKey() const { return identityKey_; }
    // Rebuilds when the key differs from the present one.
    void setIdentityKey(const QString& key);

    // The key of the present language, theme preference, dark flag and brand.
    static QString currentIdentityKey();

    // The offline lock's way back to a password sign-in: clears the token
    // (and with it the saved session), lifts the lock and leaves the sign-in
    // screen as the only screen.
    static QCoro::Task<> signInAgain();

    // What the offline lock does when the application goes to the background
    // and comes back; empty until the offline lock fills them.
    static inline std::function<void()> onBackground;
    static inline std::function<void()> onResume;
    // Lifts the offline lock; empty until the offline lock fills it.
    static inline std::function<void()> liftLock;

  private:
    // Puts the theme of the present preferences on the application and
    // rebuilds every screen when anything that shows has changed.
    void applyLook();
    void applicationStateChanged(Qt::ApplicationState state);

    Navigator* navigator_;
    Qt::ApplicationState lastState_ = Qt::ApplicationActive;
    QString appliedLook_;
    QString identityKey_;
};

}  // namespace norix
