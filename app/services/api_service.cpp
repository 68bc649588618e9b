/*
 * Sends JSON requests to the back-end and turns each answer into an object or an exception. A
 * request loads the token, builds the address and headers, sends, waits in finishBytes, decodes in
 * finish, and ends in answerObject, which sorts answers by status. The token, base address, stall
 * limit and network manager are shared by the whole process. The token must be loaded before
 * headers are built, since headers() looks only in memory. A 401 goes through endSession, which
 * clears the stored state and runs the callback before the caller sees the exception.
 */
#include "app/services/api_service.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>

#include "app/services/lang.h"
#include "app/services/logging.h"
#include "app/services/offline/device_policy.h"
#include "app/services/preferences.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"

namespace norix {

std::function<void()> ApiService::onSessionEnded;

namespace {

const QString kTokenKey = QStringLiteral("token");
const QString kLastRefreshKey = QStringLiteral("last_token_refresh");

// Handing out a reference lets setBaseUrl and resetForTests replace the address that url() reads
// on its next call.
QString& baseRef() {
    static QString base = QStringLiteral(NORIX_API_BASE);
    return base;
}

// The token as last read or stored; nothing until then.
std::optional<QString>& heldToken() {
    static std::optional<QString> token;
    return token;
}

// The waiting coroutine can be resumed from the reply's own signal, so the reply is left to the
// event loop to delete instead of being destroyed while it is still emitting.
struct DeleteLater {
    void operator()(QNetworkReply* r) const { r->deleteLater(); }
};

QString requestFailedText(int status) {
    return QStringLiteral("Request failed (%1)").arg(status);
}

// Percent-encodes everything but the unreserved characters, so "+", "&", "="
// and non-ASCII text reach the server as they were given. (QUrlQuery alone
// would leave "+", which servers read as a blank.)
QString encodeComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Replaces the value where the key already stands, keeping its position, and appends only a new
// key. This is what makes each key appear once.
void putOver(QList<std::pair<QString, QString>>& items, const QString& key, const QString& value) {
    for (auto& item : items) {
        if (item.first == key) {
            item.second = value;
            return;
        }
    }
    items.append({key, value});
}

// The method names are matched with case, so "get" would go out as a POST. A missing payload
// becomes an empty body for PUT and POST, but for DELETE it selects a request with no body at all.
QNetworkReply* send(const QString& method, const QNetworkRequest& req,
                    const std::optional<QByteArray>& payload) {
    QNetworkAccessManager& nam = ApiService::network();
    if (method == QLatin1String("GET")) return nam.get(req);
    const QByteArray data = payload.value_or(QByteArray());
    if (method == QLatin1String("PUT")) return nam.put(req, data);
    if (method == QLatin1String("DELETE"))
        return payload ? nam.sendCustomRequest(req, "DELETE", data) : nam.deleteResource(req);
    return nam.post(req, data);
}

// From this size on an answer is decoded on a worker: a page of a few hundred
// records holds the UI thread for several milliseconds, more than a frame on
// a slow till. Smaller answers are not worth the hop.
constexpr qsizetype kDecodeOnWorkerBytes = 32 * 1024;

std::optional<std::chrono::milliseconds>& stallOverride() {
    static std::optional<std::chrono::milliseconds> limit;
    return limit;
}

}  // namespace

QNetworkAccessManager& ApiService::network() {
    // The application object owns the manager. QPointer turns null when the manager is destroyed,
    // so a later call makes a new one and does not use a dangling pointer.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam) {
        nam = new QNetworkAccessManager(QCoreApplication::instance());
        // A redirect to another origin would carry the bearer token there; such
        // an answer is treated like any other 3xx answer instead.
        nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        // Qt restarts this on every byte sent or received, so it cuts only a
        // stalled exchange, never a slow download or upload that still moves.
        nam->setTransferTimeout(static_cast<int>(stallLimit().count()));
    }
    return *nam;
}

std::chrono::milliseconds ApiService::stallLimit() {
    return stallOverride().value_or(RequestLimits::stall);
}

void ApiService::setStallLimitForTests(std::optional<std::chrono::milliseconds> limit) {
    stallOverride() = limit;
    // The manager holds its own copy of the timeout, so a changed limit has to be pushed to it.
    // The override is stored first because stallLimit() reads it.
    network().setTransferTimeout(static_cast<int>(stallLimit().count()));
}

QString ApiService::baseUrl() {
    return baseRef();
}

bool ApiService::isAllowedBase(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

bool ApiService::setBaseUrl(const QString& url) {
    if (!isAllowedBase(QUrl(url))) return false;
    baseRef() = url;
    return true;
}

QUrl ApiService::url(const QString& path, const std::optional<QueryValues>& query) {
    QUrl address(baseRef() + path);
    // Without extra values the path's own query is left as it is, even with a repeated key; the
    // merge below runs only when there is something to put over it.
    if (!query || query->isEmpty()) return address;

    QList<std::pair<QString, QString>> items;
    if (address.hasQuery()) {
        // A "+" in a query the path carries stands for a blank.
        QString carried = address.query(QUrl::FullyEncoded);
        carried.replace(u'+', QStringLiteral("%20"));
        for (const auto& [k, v] : QUrlQuery(carried).queryItems(QUrl::FullyDecoded))
            putOver(items, k, v);
    }
    // With "?page=1&q=a+b" in the path and page=2 given, the items become page=2 and q="a b", and
    // the query is sent as "page=2&q=a%20b". New keys follow in the map's sorted order.
    for (auto it = query->cbegin(); it != query->cend(); ++it) putOver(items, it.key(), it.value());

    QStringList parts;
    for (const auto& [k, v] : items) parts << encodeComponent(k) + u'=' + encodeComponent(v);
    // The parts are already percent-encoded, so strict mode is used to take them without any
    // repair.
    address.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return address;
}

HeaderList ApiService::headers() {
    HeaderList h{
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
        {QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("X-Locale"), Lang::current().value()},
    };
    if (!DevicePolicy::deviceId.isEmpty())
        h.append({QStringLiteral("X-Device-Id"), DevicePolicy::deviceId});
    // Looks only at the token in memory and never reads the secure store, so callers wait for
    // getToken() first.
    if (heldToken())
        h.append({QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *heldToken()});
    return h;
}

// For {"errors": {"phone": ["Required"]}, "message": "Invalid"} this gives "Required". Only the
// first field is tried: if it holds no list or an empty one, the choice falls to "message", then
// to the fallback.
QString ApiService::errorMessage(const std::optional<Json>& body, const QString& fallback) {
    if (!body || !body->is_object()) return fallback;
    const Json& errors = field(*body, "errors");
    if (errors.is_object() && !errors.empty()) {
        const Json& first = errors.begin().value();
        if (first.is_array() && !first.empty()) return toText(first.front());
    }
    const Json& message = field(*body, "message");
    if (message.is_string() && !message.get_ref<const std::string&>().empty())
        return toText(message);
    return fallback;
}

std::optional<Json> ApiService::decodeObject(const QByteArray& bytes) {
    // JSON is UTF-8 whatever the answer's "Content-Type" says.
    auto decoded = parseJson(bytes);
    if (decoded && decoded->is_object()) return decoded;
    return std::nullopt;
}

QString HttpAnswer::header(const QString& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

QCoro::Task<HttpAnswer> ApiService::finishBytes(QNetworkReply* reply) {
    // Ownership is taken before the first wait, so the reply is released on a normal return and on
    // each throw below.
    std::unique_ptr<QNetworkReply, DeleteLater> owned(reply);
    co_await reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The presence of a status decides, not reply->error(): Qt also reports an error for a 404,
    // yet that is a real answer and must reach answerObject.
    if (!status.isValid()) throw TransportFailure(reply->errorString(), reply->error());
    // A stall after the headers (or an abort) leaves a status and half a
    // body: that is no answer either.
    if (reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError)
        throw TransportFailure(reply->errorString(), reply->error());
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.bytes = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        answer.headers.append({QString::fromLatin1(name), QString::fromLatin1(value)});
    co_return answer;
}

QCoro::Task<HttpAnswer> ApiService::finish(QNetworkReply* reply) {
    HttpAnswer answer = co_await finishBytes(reply);
    if (answer.bytes.size() < kDecodeOnWorkerBytes) {
        answer.object = decodeObject(answer.bytes);
        co_return answer;
    }
    // Handed back through a pointer: the future's result would be copied
    // out on the UI thread.
    auto decode = [bytes = answer.bytes] {
        // The worker decodes its own implicitly shared copy of the bytes, so it does not touch
        // `answer`, which lives in this coroutine.
        return std::make_shared<std::optional<Json>>(decodeObject(bytes));
    };
    const QFuture<std::shared_ptr<std::optional<Json>>> decoding = QtConcurrent::run(decode);
    const std::shared_ptr<std::optional<Json>> decoded = co_await decoding;
    answer.object = std::move(*decoded);
    co_return answer;
}

QCoro::Task<Json> ApiService::request(QString method, QString path, std::optional<Json> body,
                                      std::optional<QueryValues> query) {
    // This does more than check for a sign-in: it brings a stored token into memory, where
    // headers() below finds it.
    const auto token = co_await getToken();
    if (!token) throw ApiException(QString::fromUtf8(kNotSignedInText), 401, std::nullopt, false);

    const QUrl address = url(path, query);
    // The finished address is checked here because the build-time base never passes through
    // setBaseUrl and its check.
    if (!isAllowedBase(address))
        throw TransportFailure(
            QStringLiteral("Refused to send to a back-end address that is not HTTPS"),
            QNetworkReply::ProtocolUnknownError);

    QNetworkRequest req(address);
    for (const auto& [name, value] : headers()) req.setRawHeader(name.toUtf8(), value.toUtf8());
    std::optional<QByteArray> payload;
    if (body && method != QLatin1String("GET")) payload = toJsonBytes(*body);

    const HttpAnswer answer = co_await finish(send(method, req, payload));
    co_return co_await answerObject(answer);
}

QCoro::Task<Json> ApiService::requestWithin(QString method, QString path, std::optional<Json> body,
                                            std::chrono::milliseconds limit) {
    const auto token = co_await getToken();
    if (!token) throw ApiException(QString::fromUtf8(kNotSignedInText), 401, std::nullopt, false);
    std::optional<QByteArray> payload;
    if (body && method != QLatin1String("GET")) payload = toJsonBytes(*body);
    // The limit covers the exchange alone; reading the token before it and ending the session
    // after it are not timed.
    const HttpAnswer answer =
        co_await exchange(method, url(path), headers(), payload, limitFor(limit));
    co_return co_await answerObject(answer);
}

QCoro::Task<Json> ApiService::answerObject(HttpAnswer answer) {
    // A refusal such as 404 still shows that the back-end was reached, so it marks the device
    // online; a 503 does not.
    if (answer.status >= 1 && answer.status <= 499) DevicePolicy::markOnline();
    if (answer.status == 401) {
        // Waiting here means the clearing attempt and the callback are over before the exception
        // reaches the caller.
        co_await endSession();
        throw ApiException(QString::fromUtf8(kSessionEndedText), 401, answer.object);
    }
    // Success needs both a 2xx status and a JSON object. An empty 204 therefore raises
    // ApiException with status 204 and the text "Request failed (204)".
    if (answer.status >= 200 && answer.status <= 299 && answer.object) co_return *answer.object;
    throw ApiException(errorMessage(answer.object, requestFailedText(answer.status)), answer.status,
                       answer.object);
}

QCoro::Task<> ApiService::endSession() {
    try {
        co_await clearToken();
    } catch (const std::exception& e) {
        // The user must still be sent back to sign in.
        qCWarning(lcApi).noquote() << "clearing the ended session failed:" << e.what();
    }
    // Calling an empty std::function would throw, and the callback is empty until it is installed.
    if (onSessionEnded) onSessionEnded();
}

QCoro::Task<std::optional<QString>> ApiService::getToken() {
    // A copy: co_return of an lvalue moves from it.
    if (std::optional<QString> held = heldToken()) co_return held;
    auto stored = co_await SecureStore::read(kTokenKey);
    // Only a token that was found is kept in memory; after a miss the next call asks the secure
    // store again.
    if (stored) heldToken() = stored;
    co_return stored;
}

QCoro::Task<> ApiService::setToken(QString token) {
    // Memory is set before the write, so the new token is in use even if the store refuses it. In
    // that case the exception leaves here and the refresh time is not noted.
    heldToken() = token;
    co_await SecureStore::write(kTokenKey, token);
    Prefs::setInt(kLastRefreshKey, QDateTime::currentMSecsSinceEpoch());
}

QCoro::Task<> ApiService::clearToken() {
    heldToken().reset();
    co_await SecureStore::remove(kTokenKey);
    co_await Session::clear();
}

void ApiService::resetForTests() {
    heldToken().reset();
    baseRef() = QStringLiteral(NORIX_API_BASE);
    onSessionEnded = nullptr;
    setStallLimitForTests(std::nullopt);
    // Drops connections kept open to one test's server, so the next test does not start with them.
    network().clearConnectionCache();
}

bool ApiServiceToken::signedIn() {
    const Json& user = Session::user().value();
    // An empty object counts as no user, just like a value that is not an object.
    return user.is_object() && !user.empty();
}

}  // namespace norix
