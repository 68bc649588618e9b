/*
 * Connects the services to the start sequence, the splash and each other. installStartSteps has to
 * run before StartSequence::run, which works on a copy of the table made when it begins. It fills
 * the steps and sets the plain hooks at once, while installCallbacks runs later as the last step.
 * From then on changes of language, theme or clock format go to the back-end through the send
 * functions, which do nothing without a token.
 */
#include "app/main/start_up.h"

#include "app/main/home_route.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/screens/login_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/clocks.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_access.h"
#include "app/services/offline/offline_database.h"
#include "app/services/session.h"
#include "app/services/tenant_cache.h"
#include "app/widgets/smart_clock.h"
#include "platform/desktop_color_scheme.h"

namespace norix {

namespace {
// An empty token counts as none, the same rule that chooseSplashRoute applies.
QCoro::Task<bool> hasToken() {
    const std::optional<QString> token = co_await ApiService::getToken();
    co_return token.has_value() && !token->isEmpty();
}

// The desktop's light or dark setting, now and on every later change.
QCoro::Task<> recordBrightness() {
    auto scheme = platform::makeDesktopColorScheme();
    auto starting = DesktopBrightness::fromDesktop(std::move(scheme));
    std::shared_ptr<DesktopBrightness> source = co_await std::move(starting);
    AppTheme::followPlatform(std::move(source));
}
}  // namespace

// The code is taken by value because the coroutine still needs it after the token has been
// awaited, when the caller's string may be gone. For en the body is {"locale":"en"}.
QCoro::Task<> sendLocale(QString code) {
    if (!co_await hasToken()) co_return;
    Json body = {{"locale", code.toStdString()}};
    co_await ApiService::request(QStringLiteral("PUT"), QStringLiteral("/auth/locale"),
                                 std::move(body));
}

QCoro::Task<> sendThemePreference(QString pref) {
    if (!co_await hasToken()) co_return;
    Json body = {{"theme", pref.toStdString()}};
    co_await ApiService::request(QStringLiteral("PUT"), QStringLiteral("/auth/preferences"),
                                 std::move(body));
}

// Shares its address with sendThemePreference; each sends only its own key, here for example
// {"clock_24h":true}.
QCoro::Task<> sendClockFormat(bool h24) {
    if (!co_await hasToken()) co_return;
    Json body = {{"clock_24h", h24}};
    co_await ApiService::request(QStringLiteral("PUT"), QStringLiteral("/auth/preferences"),
                                 std::move(body));
}

QCoro::Task<> installCallbacks() {
    Lang::onLocaleChanged = sendLocale;
    AppTheme::onThemeChanged = sendThemePreference;
    SmartClock::onClockFormatChanged = sendClockFormat;
    // The flag is cleared before the callback goes in, so the first session end after the start is
    // not swallowed by a flag left set.
    resetSignInOnce();
    ApiService::onSessionEnded = openSignInOnce;
    co_return;
}

namespace {
// The business's brand colour follows the user record into the theme (the
// hook is empty after a test's reset).
void installBrandHook() {
    if (!Session::adoptBrandHook)
        Session::adoptBrandHook = [](std::optional<QString> c) { AppTheme::adoptBrand(c); };
}
}  // namespace

void installOfflineAccessHooks() {
    // A hook that is already set is kept, so calling this again changes nothing.
    if (!Session::forgetOfflinePinHook)
        Session::forgetOfflinePinHook = [] { return OfflineAccess::forgetPin(); };
    if (!LoginScreen::onPasswordSignIn)
        LoginScreen::onPasswordSignIn = [] { return OfflineAccess::onPasswordSignIn(); };
}

void installStartSteps() {
    // A step already filled (a test's stand-in) is left as it is.
    auto fill = [](const QString& name, std::function<QCoro::Task<>()> run) {
        // The order of the calls below does not decide the order of the run; the table in
        // StartSequence does.
        if (!StartSequence::hasHook(name)) StartSequence::setHook(name, std::move(run));
    };
    fill(StartSequence::kLangLoad, [] { return Lang::load(); });
    fill(StartSequence::kThemeLoad, [] { return AppTheme::load(); });
    fill(StartSequence::kDisplayPrefsLoad, [] { return DisplayPrefs::load(); });
    fill(StartSequence::kFloatingClockLoad, [] { return FloatingClockPrefs::load(); });
    fill(StartSequence::kDevicePolicyInit, [] { return DevicePolicy::init(); });
    fill(StartSequence::kSessionLoad, [] { return Session::load(); });
    fill(StartSequence::kOfflineAccessLoad, [] { return OfflineAccess::load(); });
    fill(StartSequence::kOfflineAccessOnStart, [] { return OfflineAccess::onStart(); });
    // These hooks and the brand hook are set at once rather than as steps, so they are in place
    // before Session::load runs in the sequence.
    installOfflineAccessHooks();
    installBrandHook();
    fill(StartSequence::kRecordBrightness, recordBrightness);
    fill(StartSequence::kInstallCallbacks, installCallbacks);
    // The splash is created only after the steps have run, so its chooser is in place well before
    // its wait ends.
    if (!SplashScreen::hasRouteChooser()) SplashScreen::setRouteChooser(chooseSplashRoute);
    // Another business signing in empties the local catalogue.
    if (!TenantCache::clearer) TenantCache::clearer = [] { return OfflineDatabase::clearAll(); };
}

}  // namespace norix
