#include "app/main/norix_app.h"

#include <QApplication>
#include <QVBoxLayout>

#include "app/main/home_route.h"
#include "app/main/splash_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/records/returns_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/widgets/rebuildable.h"

namespace norix {

NorixApp::NorixApp(QWidget* parent) : QWidget(parent), navigator_(new Navigator(this)) {
    setObjectName(QStringLiteral("norix-app"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(navigator_);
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
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &NorixApp::applicationStateChanged);
    applyLook();

    navigator_->pushNamed(QStringLiteral("/"));
}

NorixApp::~NorixApp() {
    if (Navigator::current() == navigator_) Navigator::setCurrent(nullptr);
}

QMap<QString, Navigator::Factory> NorixApp::routeTable() {
    QMap<QString, Navigator::Factory> routes;
    routes.insert(QStringLiteral("/"), [] { return new SplashScreen(); });
    routes.insert(QStringLiteral("/login"), [] { return new LoginScreen(); });
    routes.insert(QStringLiteral("/main"), [] { return new MainScreen(); });
    routes.insert(QStringLiteral("/returns"), [] { return new ReturnsScreen(); });
    routes.insert(QStringLiteral("/profile"), [] { return new UserProfileScreen(); });
    routes.insert(QStringLiteral("/settings"), [] { return new SettingsScreen(); });
    return routes;
}

void NorixApp::rebuild() {
    for (QWidget* screen : navigator_->screens()) rebuildViews(screen);
}

QString NorixApp::identityKeyFor(const QString& language, const QString& themePref, bool dark,
                                 std::optional<QRgb> brand) {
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
    if (look == appliedLook_) return;
    appliedLook_ = look;
    const ThemeData theme = norixTheme(AppTheme::dark());
    qApp->setPalette(theme.palette);
    qApp->setFont(theme.font);
    qApp->setStyleSheet(theme.styleSheet);
    const QString key = currentIdentityKey();
    if (key != identityKey_) {
        setIdentityKey(key);
    } else {
        rebuild();
    }
}

void NorixApp::applicationStateChanged(Qt::ApplicationState state) {
    const bool away = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
    const bool wasAway =
        lastState_ == Qt::ApplicationHidden || lastState_ == Qt::ApplicationSuspended;
    lastState_ = state;
    if (away && !wasAway && onBackground) onBackground();
    if (state == Qt::ApplicationActive && wasAway && onResume) onResume();
}

QCoro::Task<> NorixApp::signInAgain() {
    co_await ApiService::clearToken();
    if (liftLock) liftLock();
    if (Navigator* nav = Navigator::current()) nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

void NorixApp::setIdentityKey(const QString& key) {
    if (key == identityKey_) return;
    identityKey_ = key;
    rebuild();
}

}  // namespace norix
