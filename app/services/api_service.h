// The one client of the back-end. `request` sends one JSON request under the
// base address with the client headers and gives the decoded JSON object of a
// successful answer, or raises ApiException. The class also keeps the bearer
// token, chooses the text of a failure, ends the session on a 401 answer and
// marks the device online whenever the back-end answered.
//
// The base address is the build setting NORIX_API_BASE; tests point it at
// their own server. Only HTTPS (with certificate checks) is used, or plain
// HTTP to a loopback host; any other address is refused before sending.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "app/services/api_errors.h"
#include "app/services/json.h"

namespace norix {

// Query values of a request; each key is sent once.
using QueryValues = QMap<QString, QString>;
// Header names and values, in the order they are sent.
using HeaderList = QList<std::pair<QString, QString>>;

// The time limits of the requests that have one; a request that passes its
// limit counts as no connection. ApiService::request itself has none: the
// callers of the last two wrap it.
struct RequestLimits {
    static constexpr std::chrono::seconds salePost{20};          // POST "/pos/invoices"
    static constexpr std::chrono::seconds passwordReset{20};     // POST "/auth/forgot-password"
    static constexpr std::chrono::seconds scanUpload{120};       // POST "/scans"
    static constexpr std::chrono::seconds formFileUpload{120};   // POST "/field/sync/files"
    static constexpr std::chrono::seconds singleFileUpload{60};  // logo, supplier import
    static constexpr std::chrono::seconds healthCheck{5};
    static constexpr std::chrono::seconds heldCarts{15};  // holding and listing held carts
};

// What came back for one request: the status and the raw body, with the body
// decoded when it is a JSON object.
struct HttpAnswer {
    int status = 0;
    QByteArray bytes;
    std::optional<Json> object;
};

class ApiService {
  public:
    static constexpr const char* kSessionEndedText =
        "Your session has ended. Please sign in again.";
    static constexpr const char* kNotSignedInText = "Not signed in";

    // GET, PUT, DELETE or POST (any other method is sent as POST) to the path
    // under the base address. `body` is not sent with GET. `query` values
    // replace those the path already carries. A transport failure reaches the
    // caller as TransportFailure.
    static QCoro::Task<Json> request(QString method, QString path,
                                     std::optional<Json> body = std::nullopt,
                                     std::optional<QueryValues> query = std::nullopt);

    // "Content-Type", "Accept", "X-Locale", "X-Device-Id" once the device id
    // is known, and "Authorization" while a token is held in memory.
    static HeaderList headers();

    // The first validation message of the first field (in the answer's
    // order), else the answer's non-empty "message", else the fallback.
    static QString errorMessage(const std::optional<Json>& body, const QString& fallback);

    static QCoro::Task<std::optional<QString>> getToken();
    // Keeps the token in memory and in the secure store, then notes the time
    // in "last_token_refresh". A refused secure write reaches the caller.
    static QCoro::Task<> setToken(QString token);
    // Forgets the token in memory and in the secure store and clears the
    // session.
    static QCoro::Task<> clearToken();

    // Run after the session was cleared on a 401 answer; empty until the start
    // sequence installs it.
    static std::function<void()> onSessionEnded;

    // The end of a session on a 401 answer: clears the token and the session
    // and runs onSessionEnded. The caller raises afterwards.
    static QCoro::Task<> endSession();

    // --- Sign-in, device registration and token refresh ---

    // Signs in with the identity and password as typed; `tenantId` only on the
    // second request, after the user chose one of several businesses. Never
    // raises: gives the answer object, which carries "token" and "user" on
    // success, "needs_business" true with a "businesses" list when the account
    // belongs to several, and otherwise "message" (a refusal as the back-end
    // worded it, or {"success": false, "message": ...} made here for an empty
    // or unreadable answer and for no connection). Nothing is stored unless
    // the whole answer could be taken in.
    static QCoro::Task<Json> login(QString login, QString password,
                                   std::optional<Json> tenantId = std::nullopt);
    // Registers this device and reads the account's offline time limit; never
    // raises.
    static QCoro::Task<> registerDevice();
    // "NORIX POS app (" + the platform's word + ")".
    static QString deviceName();
    // The platform word sent in the device registration ("windows", "linux",
    // "macos").
    static QString platformName();
    // Swaps the token once it is 20 hours old; never raises.
    static QCoro::Task<> refreshSession();
    // Asks for a password-reset link; gives the text to show. Raises
    // ApiException for a readable refusal and NetworkUnavailable otherwise.
    static QCoro::Task<QString> forgotPassword(QString email);

    static QString baseUrl();
    // False, and nothing changed, for an address that is neither HTTPS nor
    // plain HTTP to a loopback host.
    static bool setBaseUrl(const QString& url);
    static bool isAllowedBase(const QUrl& url);

    // The base address followed by the path, with the query values put over
    // those the path carries (each key once, fully percent-encoded).
    static QUrl url(const QString& path, const std::optional<QueryValues>& query = std::nullopt);

    // Waits for the reply and reads its answer; the reply is deleted. No HTTP
    // status at all (refused, dropped, timed out, TLS) raises TransportFailure.
    static QCoro::Task<HttpAnswer> finish(QNetworkReply* reply);
    // The bytes decoded as a JSON object, or nothing.
    static std::optional<Json> decodeObject(const QByteArray& bytes);

    // One network access manager for the whole run, made on first use.
    static QNetworkAccessManager& network();

    // Token forgotten in memory, build-time base address, no callback, and
    // the network's connection cache emptied.
    static void resetForTests();
};

// Whether a user is signed in as the offline lock sees it: a saved user
// record is present, whatever the token.
class ApiServiceToken {
  public:
    static bool signedIn();
};

}  // namespace norix
