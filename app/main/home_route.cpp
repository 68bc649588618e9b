/*
 * Chooses the first real screen in two stages. The splash awaits chooseSplashRoute, which reads
 * the token and the session again and keeps the verdict in a process-wide flag; buildHomeScreen
 * later combines that flag with the user record as it then stands. buildSignedInHome passes over
 * the flag, because a later sign-in does not update it.
 */
#include "app/main/home_route.h"

#include "app/screens/admin/setup_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/suppliers/supplier_portal_screen.h"
#include "app/services/api_service.h"
#include "app/services/offline/device_policy.h"
#include "app/services/session.h"

namespace norix {

namespace {
bool& signedInAtChoice() {
    static bool s = false;
    return s;
}
}  // namespace

QWidget* buildSignedInHome() {
    if (Session::isSupplier()) return new SupplierPortalScreen();
    if (Session::setupNeeded()) return new SetupScreen();
    return new MainScreen();
}

QWidget* buildHomeScreen() {
    // The flag starts false, so a build before the splash has chosen gives the sign-in screen.
    if (!signedInAtChoice() || Session::user().value().empty()) return new LoginScreen();
    return buildSignedInHome();
}

QCoro::Task<QString> chooseSplashRoute() {
    const std::optional<QString> token = co_await ApiService::getToken();
    co_await DevicePolicy::init();
    co_await Session::load();
    const bool hasToken = token.has_value() && !token->isEmpty();
    const bool hasUser = !Session::user().value().empty();
    if (hasToken && !hasUser) {
        // A token left without its user record is never used.
        co_await ApiService::clearToken();
    }
    signedInAtChoice() = hasToken && hasUser;
    co_return kHomeRoute;
}

}  // namespace norix
