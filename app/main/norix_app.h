// The root view: owns the application's navigator with its named routes and
// rebuilds every open screen in place when the language, theme or brand
// colour changes, keeping the navigation stack and each screen's state.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/widgets/navigator.h"

class QEvent;

namespace norix {

class OfflineGate;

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
    // and comes back (OfflineAccess::onBackground and onResume), and how the
    // sign-in-again path lifts it (gate none).
    static std::function<void()> onBackground;
    static std::function<void()> onResume;
    static std::function<void()> liftLock;
    static void resetLifecycleHooks();

    // The offline gate around every screen.
    OfflineGate* gate() const { return gate_; }

    // The application is away (in the background) while its main window is
    // minimised or hidden, or the platform reports it hidden or suspended. A
    // main window that only lost the focus (to a dialog of ours, or to
    // another program) is not away.
    bool isAway() const;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Puts the theme of the present preferences on the application and
    // rebuilds every screen when anything that shows has changed.
    void applyLook();
    void watchWindow();
    // Calls onBackground or onResume when being away changed.
    void followAway();

    Navigator* navigator_;
    OfflineGate* gate_;
    QPointer<QWidget> watchedWindow_;
    // Nothing counts as away before the main window has been shown once.
    bool windowShown_ = false;
    bool away_ = false;
    QString appliedLook_;
    QString identityKey_;
};

}  // namespace norix
