#include "app/main/norix_app.h"

#include <QVBoxLayout>

#include "app/main/splash_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/widgets/rebuildable.h"

namespace norix {

NorixApp::NorixApp(QWidget* parent) : QWidget(parent), navigator_(new Navigator(this)) {
    setObjectName(QStringLiteral("norix-app"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(navigator_);
    navigator_->setRoutes(routeTable());
    Navigator::setCurrent(navigator_);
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

void NorixApp::setIdentityKey(const QString& key) {
    if (key == identityKey_) return;
    identityKey_ = key;
    rebuild();
}

}  // namespace norix
