/*
 * Joins navigation, the look and the away state in the root view. A change of a look preference
 * leads to applyLook, which skips repeats, styles the application and then rebuilds the open
 * screens in place. Window events and application state changes both lead to followAway, which
 * turns them into single calls of onBackground or onResume. The gate is built around the
 * navigator, and its way back to a password sign-in is signInAgain. The hooks are static, so all
 * instances share them.
 */
#include "app/main/norix_app.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

#include "app/main/home_route.h"
#include "app/main/splash_screen.h"
#include "app/screens/admin/settings_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/notifications_screen.h"
#include "app/screens/offline/pending_sales_screen.h"
#include "app/screens/offline/waiting_changes_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/records/returns_screen.h"
#include "app/screens/staff/user_profile_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_access.h"
#include "app/services/tasks.h"
#include "app/widgets/offline_gate.h"
#include "app/widgets/rebuildable.h"
#include "app/widgets/route_names.h"
#include "app/widgets/wheel_guard.h"

namespace norix {

std::function<void()> NorixApp::onBackground = [] { OfflineAccess::onBackground(); };
std::function<void()> NorixApp::onResume = [] {
    startDetached(OfflineAccess::onResume(), QStringLiteral("offline resume"));
};
std::function<void()> NorixApp::liftLock = [] { OfflineAccess::gate().set(Gate::none); };

void NorixApp::resetLifecycleHooks() {
    onBackground = [] { OfflineAccess::onBackground(); };
    onResume = [] { startDetached(OfflineAccess::onResume(), QStringLiteral("offline resume")); };
    liftLock = [] { OfflineAccess::gate().set(Gate::none); };
}

NorixApp::NorixApp(QWidget* parent)
    : QWidget(parent),
      navigator_(new Navigator()),
      gate_(new OfflineGate(
          navigator_, [] { return signInAgain(); }, this)) {
    setObjectName(QStringLiteral("norix-app"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(gate_);
    navigator_->setRoutes(routeTable());
    navigator_->setRoute(kHomeRoute, [] { return buildHomeScreen(); });
    Navigator::setCurrent(navigator_);

    // Language, theme preference, brand, platform brightness and the user's
    // sizes all change what every screen shows.
    auto relook = [this](const auto&) { applyLook(); };
    Lang::current().subscribe(this, relook);
    AppTheme::pref().subscribe(this, relook);
    AppTheme::brand().subscribe(this, relook);
    AppTheme::system().subscribe(this, relook);
    DisplayPrefs::textScale().subscribe(this, relook);
    DisplayPrefs::iconSize().subscribe(this, relook);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { followAway(); });
    // Called before the first push, so the splash is built under the application's theme.
    // identityKey_ is still empty here, so this first call goes through setIdentityKey.
    applyLook();
    // Without a parent, window() is this view itself; the ParentChange event later moves the watch
    // to the main window.
    watchWindow();

    navigator_->pushNamed(QStringLiteral("/"));
}

NorixApp::~NorixApp() {
    // Another instance may have made its own navigator current since then; that one must stay.
    if (Navigator::current() == navigator_) Navigator::setCurrent(nullptr);
}

QMap<QString, Navigator::Factory> NorixApp::routeTable() {
    QMap<QString, Navigator::Factory> table;
    table.insert(QStringLiteral("/"), [] { return new SplashScreen(); });
    table.insert(QStringLiteral("/login"), [] { return new LoginScreen(); });
    table.insert(QStringLiteral("/main"), [] { return new MainScreen(); });
    table.insert(QStringLiteral("/returns"), [] { return new ReturnsScreen(); });
    table.insert(QStringLiteral("/profile"), [] { return new UserProfileScreen(); });
    table.insert(QStringLiteral("/settings"), [] { return new SettingsScreen(); });
    // Opened by shared views (the bell, the sync sheet) by name.
    table.insert(routes::kNotifications, [] { return new NotificationsScreen(); });
    table.insert(routes::kPendingSales, [] { return new PendingSalesScreen(); });
    table.insert(routes::kWaitingChanges, [] { return new WaitingActionsScreen(); });
    return table;
}

void NorixApp::rebuild() {
    for (QWidget* screen : navigator_->screens()) rebuildViews(screen);
    gate_->rebuildLock();
}

QString NorixApp::identityKeyFor(const QString& language, const QString& themePref, bool dark,
                                 std::optional<QRgb> brand) {
    // The brand is written as a decimal number: en, dark, true and 0xFF0757D8 give
    // en-dark-true-4278671320, while without a brand the key ends in none.
    const QString brandText = brand ? QString::number(*brand) : kNoBrand;
    return language + u'-' + themePref + u'-' +
           (dark ? QStringLiteral("true") : QStringLiteral("false")) + u'-' + brandText;
}

QString NorixApp::currentIdentityKey() {
    const auto& brand = AppTheme::brand().value();
    return identityKeyFor(Lang::current().value(), AppTheme::pref().value(), AppTheme::dark(),
                          brand ? std::optional<QRgb>(brand->rgba()) : std::nullopt);
}

void NorixApp::applyLook() {
    // The sizes are not part of the identity key but rebuild the theme too.
    const QString look = currentIdentityKey() + u'-' +
                         QString::number(DisplayPrefs::textScale().value()) + u'-' +
                         QString::number(DisplayPrefs::iconSize().value());
    // A notification may leave everything that shows as it was; equal text stops here, before the
    // application is styled and every screen rebuilt.
    if (look == appliedLook_) return;
    appliedLook_ = look;
    const ThemeData theme = norixTheme(AppTheme::dark());
    // How the boxes of a scrolling form meet the wheel is part of the look the
    // whole application gets; the guard goes in once.
    installWheelGuard();
    // Palette, font and style sheet go on before the rebuild, so the new views start from them.
    qApp->setPalette(theme.palette);
    qApp->setFont(theme.font);
    qApp->setStyleSheet(theme.styleSheet);
    const QString key = currentIdentityKey();
    // Either branch rebuilds once. A new text scale alone changes look but not key, so
    // setIdentityKey would return early and rebuild has to be called directly.
    if (key != identityKey_) {
        setIdentityKey(key);
    } else {
        rebuild();
    }
}

bool NorixApp::isAway() const {
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // The platform's word counts even before the window was first shown. The window's own state
    // counts only afterwards, or a window still hidden during the start would be taken for a move
    // to the background.
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) return true;
    if (!windowShown_ || !watchedWindow_) return false;
    return watchedWindow_->isMinimized() || !watchedWindow_->isVisible();
}

void NorixApp::followAway() {
    const bool away = isAway();
    // One minimising can arrive both as a window event and as an application state change;
    // comparing with away_ lets only the first through, so a hook runs once per change.
    if (away == away_) return;
    away_ = away;
    if (away) {
        if (onBackground) onBackground();
    } else if (onResume) {
        onResume();
    }
}

// The main window is the one this view sits in; it is set as its central
// view after it has been built.
void NorixApp::watchWindow() {
    QWidget* w = window();
    if (w == watchedWindow_) return;
    // One window is filtered at a time. The QPointer reads null once its window is destroyed, so a
    // dead window is passed over.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    windowShown_ = w->isVisible();
    w->installEventFilter(this);
    followAway();
}

bool NorixApp::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) watchWindow();
    return QWidget::event(event);
}

bool NorixApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_) {
        switch (event->type()) {
            case QEvent::Show:
                windowShown_ = true;
                followAway();
                break;
            case QEvent::Hide:
            case QEvent::WindowStateChange:
                followAway();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> NorixApp::signInAgain() {
    // The lock stays up while the token is being cleared and lifts only just before the sign-in
    // screen replaces the stack.
    co_await ApiService::clearToken();
    if (liftLock) liftLock();
    if (Navigator* nav = Navigator::current()) nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

void NorixApp::setIdentityKey(const QString& key) {
    if (key == identityKey_) return;
    // A direct call rebuilds the screens but does not style the application; applyLook does that
    // first.
    identityKey_ = key;
    rebuild();
}

}  // namespace norix
