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
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/services/api_errors.h"
#include "app/services/json.h"

namespace norix {

// Query values of a request; each key is sent once.
using QueryValues = QMap<QString, QString>;

// What a request came to after its caller stopped waiting for it: the answer
// (a 2xx JSON object), or the failure it ended with.
struct LateAnswer {
    std::optional<Json> answer;
    std::exception_ptr failure;
};
// Run once, on the UI thread, when such a request ends; it may outlive the
// screen that started it, so it holds no plain pointer to one.
using OnLateAnswer = std::function<void(const LateAnswer&)>;
// Header names and values, in the order they are sent.
using HeaderList = QList<std::pair<QString, QString>>;

// The time limits of the requests that have one; a request that passes its
// limit counts as no connection. ApiService::request itself has none: the
// callers of the health check and the held carts wrap it. Every exchange also
// has the stall limit: it is cut as a transport failure once no byte has
// moved either way for that long, however slow but steady it is otherwise.
struct RequestLimits {
    static constexpr std::chrono::seconds stall{30};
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
    // The answer's headers as received, names as the server spelt them.
    HeaderList headers;
    // The first header of that name, the name matched without regard to
    // case; an empty text when there is none.
    QString header(const QString& name) const;
};

// A failure of the older single-purpose operations: it carries only a
// message, and its text form is "Exception: " followed by it (screens that
// show such a failure remove the first "Exception: ").
class PlainFailure : public std::exception {
  public:
    explicit PlainFailure(QString message)
        : message_(std::move(message)), what_("Exception: " + message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    QString message_;
    std::string what_;
};

// The body of a sale sent to POST "/pos/invoices", keys in the order the
// back-end documents them.
using InvoiceBody = Json;

// Text parts of a multipart form, in the order they are sent.
using FormFields = QList<std::pair<QString, QString>>;

// The product list, read page by page.
struct ProductCatalogue {
    // Every row gathered, in page order.
    Json rows = Json::array();
    // False when a page was refused, empty or unreadable, or the session
    // ended: `rows` is then only part of the catalogue (possibly none of it)
    // and must not replace a fuller copy.
    bool complete = true;
    // The back-end announced more pages than are read.
    bool capped = false;
    // {"data": rows}, the shape the screens read.
    Json answer() const { return Json{{"data", rows}}; }
};

// A sign-in's answer, and whether the sign-in was taken in (the token stored
// and the user record saved). Only then is anyone signed in: any other answer,
// even one that carries a "token", has stored nothing.
struct SignInOutcome {
    Json answer;
    bool stored = false;
};

class ApiService {
  public:
    static constexpr const char* kSessionEndedText =
        "Your session has ended. Please sign in again.";
    static constexpr const char* kNotSignedInText = "Not signed in";
    // A sale post answered 2xx without the booked sale's id or number.
    static constexpr const char* kUnreadableSaleText =
        "The answer to this sale could not be read. It may have been recorded: press Complete "
        "Sale again to check; it is not booked twice.";

    // GET, PUT, DELETE or POST (any other method is sent as POST) to the path
    // under the base address. `body` is not sent with GET. `query` values
    // replace those the path already carries. A transport failure reaches the
    // caller as TransportFailure.
    static QCoro::Task<Json> request(QString method, QString path,
                                     std::optional<Json> body = std::nullopt,
                                     std::optional<QueryValues> query = std::nullopt);
    // As request, given up after `limit` (ApiService::limitFor applies): no
    // answer within it, like a transport failure, raises NetworkUnavailable,
    // so a caller tells "no connection" apart from a refusal.
    static QCoro::Task<Json> requestWithin(QString method, QString path, std::optional<Json> body,
                                           std::chrono::milliseconds limit);
    // As request, but the wait ends after `limit` (ApiService::limitFor
    // applies) with NetworkUnavailable while the request itself runs on: the
    // back-end may still take it, so the caller keeps its client reference
    // for the retry. `late`, when given, is told what the request came to
    // once it ends after the wait did (never when the wait saw its end).
    static QCoro::Task<Json> requestAtMost(QString method, QString path, std::optional<Json> body,
                                           std::optional<QueryValues> query,
                                           std::chrono::milliseconds limit, OnLateAnswer late = {});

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
    // The same sign-in, telling also whether it was stored; the sign-in screen
    // goes on only then.
    static QCoro::Task<SignInOutcome> signIn(QString login, QString password,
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

    // --- Sale post, product list and uploads ---

    static constexpr int kProductPageSize = 200;
    static constexpr int kMaxProductPages = 50;

    // POST "/pos/invoices" within 20 seconds. Raises PlainFailure "Not
    // authenticated" without a token, NetworkUnavailable when the back-end is
    // not reached in time, ApiException (ending the session) on 401,
    // ApprovalRequired when the answer's "needs_approval" is a text, and
    // ApiException for any other answer that is not a 2xx object. A 2xx
    // answer whose sale carries neither id nor number raises ApiException
    // with that 2xx status and kUnreadableSaleText: the sale may be booked
    // and its outcome is unknown, as after a time-out. Does not mark the
    // device online.
    static QCoro::Task<Json> postInvoice(Json body);
    // The sale of a sale answer: its "invoice", else its "data", else the
    // answer itself.
    static const Json& invoiceOf(const Json& answer);
    // Whether that sale names the booking: a whole positive "id" or an
    // "invoice_no" that is a non-empty text or a whole number.
    static bool namesBooking(const Json& answer);
    // The sale body. "payments" is left out for a quotation ("proforma"),
    // "discount_amount" unless the discount is above 0.
    static InvoiceBody invoiceBody(std::optional<Json> customerId, QString invoiceType, Json items,
                                   std::optional<Json> payments, double discount,
                                   std::optional<Json> approval = std::nullopt,
                                   std::optional<QString> clientRef = std::nullopt,
                                   std::optional<Json> lipa = std::nullopt,
                                   std::optional<Json> quoteId = std::nullopt);
    // Every page of GET "/products" (200 a page, at most `maxPages` pages; 0
    // reads up to "last_page"), stopping at the first empty page. PlainFailure
    // "Not authenticated" without a token; a 401 ends the session and gives no
    // rows; a transport failure passes unchanged.
    static QCoro::Task<ProductCatalogue> getProducts(std::optional<QString> search = std::nullopt,
                                                     int maxPages = kMaxProductPages);

    // Multipart uploads with the client headers less "Content-Type". Without a
    // token: ApiException "Not signed in" and nothing sent; a file that cannot
    // be read fails before anything is sent; no answer (in time) raises
    // NetworkUnavailable; a 2xx object is given; anything else raises
    // ApiException "Upload failed (status)" or the server's text. A 401 ends
    // the session for the scan and form-file uploads only.
    static QCoro::Task<Json> uploadScan(QStringList pagePaths, bool allowDuplicate,
                                        QString clientRef, QString docType,
                                        std::optional<Json> warehouseId);
    static QCoro::Task<Json> uploadMultipart(FormFields fields, QString filePath);
    static QCoro::Task<Json> uploadFile(QString path, QString fieldName, QString filePath);

    // GET of a path whose answer is a JSON list (the scanned documents).
    static QCoro::Task<Json> requestList(QString path);

    // --- Older single-purpose operations ---
    // Without a token each raises PlainFailure "Not authenticated" (but
    // getChargeStatus, which is a plain `request`). None ends the session on a
    // 401, marks the device online or has a time limit; a transport failure
    // passes unchanged. "Whatever the status" operations give the decoded
    // object of any answer and raise PlainFailure for a body that is not one.

    static QCoro::Task<Json> getChargeStatus(QString id);
    // The answer object of a 2xx answer; any other status raises ApiException
    // with the answer's message. With a limit, no answer within it raises
    // NetworkUnavailable.
    static QCoro::Task<Json> getCustomers(
        std::optional<std::chrono::milliseconds> limit = std::nullopt);
    static QCoro::Task<Json> getLowStock();  // whatever the status
    static QCoro::Task<Json> getInvoices(std::optional<QString> type = std::nullopt);  // the same
    // The daily report operations give the answer of a 2xx status only; an
    // error status is a PlainFailure, so a refusal never shows as figures.
    // With a limit, no answer within it raises NetworkUnavailable.
    static QCoro::Task<Json> getDailyReport(
        std::optional<std::chrono::milliseconds> limit = std::nullopt);
    static QCoro::Task<Json> getReportHistory(
        std::optional<std::chrono::milliseconds> limit = std::nullopt);
    static QCoro::Task<Json> sendDailyReport(
        std::optional<QString> email, std::optional<QString> whatsapp,
        std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // A list; an empty one for any status but 200 and any unreadable answer.
    static QCoro::Task<Json> getCategories();
    // The answer object; {"data": null} for any status but 200 and any
    // unreadable answer.
    static QCoro::Task<Json> getProductByBarcode(QString code);
    // Status 200 gives the decoded answer (of any JSON type); otherwise
    // PlainFailure "Failed to load: " + status.
    static QCoro::Task<Json> get(QString path);
    // POST "/settings"; any 2xx is accepted and gives the decoded answer (null
    // for an empty one), otherwise PlainFailure "Failed to post: " + status.
    static QCoro::Task<Json> post(Json body);
    // These three send only "Content-Type", "Accept" and "Authorization".
    static QCoro::Task<Json> getUser();                  // the answer's "data", else the answer
    static QCoro::Task<Json> changePassword(Json body);  // POST "/auth/change-password"
    static QCoro::Task<Json> updateUser(Json body);      // PUT "/auth/profile"

    // --- Building blocks of the operations above ---

    // Sends one request to an address with the given headers and waits for
    // its answer. Without a limit a transport failure raises TransportFailure;
    // with one, a transport failure or the passing of the limit raises
    // NetworkUnavailable. An address that is neither HTTPS nor loopback HTTP
    // is refused before sending (as a transport failure).
    static QCoro::Task<HttpAnswer> exchange(QString method, QUrl address, HeaderList headers,
                                            std::optional<QByteArray> payload,
                                            std::optional<std::chrono::milliseconds> limit);
    // A GET as `exchange` without a limit, handing back the status and the
    // body's bytes only: the body is never decoded (`object` stays empty), for
    // pages that are read straight from their bytes.
    static QCoro::Task<HttpAnswer> getBytes(QUrl address, HeaderList headers);
    // The decoded object of a 2xx answer; ends the session on a 401 and
    // raises ApiException for any other answer (also a 2xx one without a
    // JSON object, with its status).
    static QCoro::Task<Json> answerObject(HttpAnswer answer);
    // Waits for a reply already sent, within the limit (as `exchange`).
    static QCoro::Task<HttpAnswer> finishWithin(QNetworkReply* reply,
                                                std::chrono::milliseconds limit);
    // The limit a request uses: the standard one, or in tests the override.
    static std::chrono::milliseconds limitFor(std::chrono::milliseconds standard);
    // Replaces every time limit of the client's own requests; tests only.
    static inline std::optional<std::chrono::milliseconds> limitOverride;
    // The stall limit in force on the network access manager: RequestLimits::stall,
    // or a shorter one set by a test (none puts the standard one back).
    static std::chrono::milliseconds stallLimit();
    static void setStallLimitForTests(std::optional<std::chrono::milliseconds> limit);

    static QString baseUrl();
    // False, and nothing changed, for an address that is neither HTTPS nor
    // plain HTTP to a loopback host.
    static bool setBaseUrl(const QString& url);
    static bool isAllowedBase(const QUrl& url);

    // The base address followed by the path, with the query values put over
    // those the path carries (each key once, fully percent-encoded).
    static QUrl url(const QString& path, const std::optional<QueryValues>& query = std::nullopt);

    // Waits for the reply and reads its answer; the reply is deleted. No HTTP
    // status at all (refused, dropped, timed out, TLS), or an answer cut off
    // part way (stalled or aborted), raises TransportFailure.
    static QCoro::Task<HttpAnswer> finish(QNetworkReply* reply);
    // The same, the body left undecoded.
    static QCoro::Task<HttpAnswer> finishBytes(QNetworkReply* reply);
    // The bytes decoded as a JSON object, or nothing.
    static std::optional<Json> decodeObject(const QByteArray& bytes);

    // One network access manager for the whole run, made on first use.
    static QNetworkAccessManager& network();

    // Token forgotten in memory, build-time base address, no callback, the
    // standard stall limit, and the network's connection cache emptied.
    static void resetForTests();
};

// Whether a user is signed in as the offline lock sees it: a saved user
// record is present, whatever the token.
class ApiServiceToken {
  public:
    static bool signedIn();
};

}  // namespace norix
