// Creating and renewing a session: the password sign-in, the registration of
// the device that follows it, the token swap once the token is 20 hours old
// and the request for a password-reset link. The sign-in and the reset are
// sent without a token and never end a session.
#include <QDateTime>
#include <QtDebug>
#include <exception>

#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/preferences.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/services/tenant_cache.h"

namespace norix {

namespace {

const QString kLastRefreshKey = QStringLiteral("last_token_refresh");
// The program's name in the sign-in body; the back-end lists it with the
// user's active sign-ins.
constexpr const char* kSignInDeviceName = "NORIX POS";
constexpr qint64 kRefreshAfterMs = 72'000'000;  // 20 hours

Json failedAnswer(const QString& message) {
    Json answer = Json::object();
    answer["success"] = false;
    answer["message"] = jsonText(message);
    return answer;
}

// The headers of requests sent without a token or device id.
HeaderList plainHeaders() {
    return {
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("X-Locale"), Lang::current().value()},
    };
}

std::optional<QString> themeOf(const Json& user) {
    if (!isPresent(user, "theme")) return std::nullopt;
    return toText(user, "theme");
}

// The user record of a sign-in or token swap: saved whole, and its language
// and theme adopted without telling the back-end.
QCoro::Task<> takeUser(Json user) {
    co_await Session::save(user);
    const QString locale = toText(user, "locale");
    co_await Lang::adopt(locale);
    const std::optional<QString> theme = themeOf(user);
    co_await AppTheme::adopt(theme);
}

// Undoes what a sign-in stored before one of its steps failed, so a half
// taken sign-in leaves no token behind without a saved session: the token
// goes from memory and the secure store, the session is cleared and
// "last_token_refresh" is put back.
QCoro::Task<> rollBackSignIn(std::optional<qint64> lastRefresh) {
    try {
        co_await ApiService::clearToken();
    } catch (const std::exception& e) {
        qWarning().noquote() << "sign-in: undoing a failed sign-in failed:" << e.what();
    }
    if (lastRefresh)
        Prefs::setInt(kLastRefreshKey, *lastRefresh);
    else
        Prefs::remove(kLastRefreshKey);
}

// Steps 1 to 3 of taking in a successful sign-in answer. False when any of
// them failed; what they stored is then undone.
QCoro::Task<bool> takeSignIn(Json answer) {
    const Json& token = field(answer, "token");
    if (!token.is_string() || token.get_ref<const std::string&>().empty()) co_return false;
    const Json& user = field(answer, "user");

    // The catalogue of another business goes before the new token is stored.
    // A failure here has stored nothing of the sign-in yet.
    const Json tenantId = user.is_object() ? field(user, "tenant_id") : Json();
    bool switched = true;
    try {
        co_await TenantCache::switchTo(tenantId);
    } catch (const std::exception& e) {
        qWarning().noquote() << "sign-in: emptying the catalogue of the other business failed:"
                             << e.what();
        switched = false;
    }
    if (!switched) co_return false;

    const std::optional<qint64> lastRefresh = Prefs::getInt(kLastRefreshKey);
    const QString tokenText = toText(token);
    bool taken = true;
    try {
        co_await ApiService::setToken(tokenText);
        if (user.is_object()) co_await takeUser(user);
    } catch (const std::exception& e) {
        qWarning().noquote() << "sign-in: storing the session failed:" << e.what();
        taken = false;
    }
    if (!taken) {
        co_await rollBackSignIn(lastRefresh);
        co_return false;
    }
    co_return true;
}

}  // namespace

QString ApiService::platformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QString ApiService::deviceName() {
#if defined(Q_OS_WIN)
    const QString word = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    const QString word = QStringLiteral("macOS");
#else
    const QString word = QStringLiteral("Linux");
#endif
    return QStringLiteral("NORIX POS app (") + word + u')';
}

QCoro::Task<Json> ApiService::login(QString identity, QString password,
                                    std::optional<Json> tenantId) {
    const SignInOutcome outcome = co_await signIn(identity, password, tenantId);
    co_return outcome.answer;
}

QCoro::Task<SignInOutcome> ApiService::signIn(QString identity, QString password,
                                              std::optional<Json> tenantId) {
    Json body = Json::object();
    body["login"] = jsonText(identity);
    body["email"] = jsonText(identity);
    body["password"] = jsonText(password);
    body["device_name"] = kSignInDeviceName;
    if (tenantId) body["tenant_id"] = *tenantId;

    const QString method = QStringLiteral("POST");
    const QUrl address = url(QStringLiteral("/auth/login"));
    const HeaderList sent = plainHeaders();
    const QByteArray payload = toJsonBytes(body);
    HttpAnswer answer;
    std::optional<QString> unreachable;
    try {
        answer = co_await exchange(method, address, sent, payload, std::nullopt);
    } catch (const TransportFailure& e) {
        unreachable = e.message();
    } catch (const std::exception& e) {
        unreachable = QString::fromUtf8(e.what());
    }
    if (unreachable)
        co_return SignInOutcome{failedAnswer(QStringLiteral("Network error: ") + *unreachable)};

    if (answer.bytes.isEmpty())
        co_return SignInOutcome{failedAnswer(QStringLiteral("Empty response from server"))};
    if (!answer.object)
        co_return SignInOutcome{failedAnswer(QStringLiteral("Invalid server response"))};
    Json decoded = *answer.object;

    if (answer.status == 200 && decoded.contains("token")) {
        const bool taken = co_await takeSignIn(decoded);
        if (!taken)
            co_return SignInOutcome{failedAnswer(QStringLiteral("Invalid server response"))};
        DevicePolicy::markOnline();
        startDetached(registerDevice(), QStringLiteral("device registration"));
        co_return SignInOutcome{decoded, true};
    }
    // A refusal, the list of businesses to choose from, or any other answer
    // (one with a "token" but not status 200 included) comes back as the
    // back-end sent it and stores nothing.
    co_return SignInOutcome{decoded, false};
}

QCoro::Task<> ApiService::registerDevice() {
    // Two steps, each failing on its own: a refused registration must not keep
    // the business's offline time limit from the device.
    try {
        Json body = Json::object();
        body["device_uid"] = jsonText(DevicePolicy::deviceId);
        body["name"] = jsonText(deviceName());
        body["platform"] = jsonText(platformName());
        const QString postMethod = QStringLiteral("POST");
        const QString registerPath = QStringLiteral("/devices/register");
        co_await request(postMethod, registerPath, body);
    } catch (const std::exception& e) {
        // The next sign-in registers again.
        qInfo().noquote() << "device registration failed:" << e.what();
    }
    try {
        const QString getMethod = QStringLiteral("GET");
        const QString settingsPath = QStringLiteral("/settings");
        const Json settings = co_await request(getMethod, settingsPath);
        if (isPresent(settings, "offline_max_hours")) {
            const int hours = static_cast<int>(toInt(settings, "offline_max_hours"));
            co_await DevicePolicy::setMaxHours(hours);
        }
    } catch (const std::exception& e) {
        // The device works on with the limit it has.
        qInfo().noquote() << "reading the offline time limit failed:" << e.what();
    }
}

QCoro::Task<> ApiService::refreshSession() {
    const qint64 last = Prefs::getInt(kLastRefreshKey).value_or(0);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - last < kRefreshAfterMs) co_return;
    try {
        const QString method = QStringLiteral("POST");
        const QString path = QStringLiteral("/auth/refresh");
        const Json answer = co_await request(method, path);
        const Json& token = field(answer, "token");
        if (!token.is_string()) co_return;
        const QString tokenText = toText(token);
        co_await setToken(tokenText);
        const Json& user = field(answer, "user");
        if (user.is_object()) co_await takeUser(user);
        Prefs::setInt(kLastRefreshKey, now);
    } catch (const std::exception& e) {
        // Tried again the next time the shell opens: the time is unchanged.
        qInfo().noquote() << "token refresh failed:" << e.what();
    }
}

QCoro::Task<QString> ApiService::forgotPassword(QString email) {
    Json body = Json::object();
    body["email"] = jsonText(email.trimmed());

    const QString method = QStringLiteral("POST");
    const QUrl address = url(QStringLiteral("/auth/forgot-password"));
    const HeaderList sent = plainHeaders();
    const QByteArray payload = toJsonBytes(body);
    const auto limit = limitFor(RequestLimits::passwordReset);
    HttpAnswer answer;
    try {
        answer = co_await exchange(method, address, sent, payload, limit);
    } catch (const std::exception&) {
        // No connection, the 20 seconds passed, or the address was refused.
        throw NetworkUnavailable();
    }
    // Only a server answer with a readable body is told as the server's word.
    if (!answer.object) throw NetworkUnavailable();
    if (answer.status >= 200 && answer.status <= 299) {
        if (isPresent(*answer.object, "message")) co_return toText(*answer.object, "message");
        co_return QStringLiteral("If that email is registered, a reset link is on its way.");
    }
    throw ApiException(
        errorMessage(answer.object,
                     QStringLiteral("Could not send the link (%1)").arg(answer.status)),
        answer.status, answer.object);
}

}  // namespace norix
