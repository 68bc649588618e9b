// The older single-purpose operations. They keep their own, plainer rules:
// PlainFailure "Not authenticated" without a token, no end of the session on a
// 401, no online mark, no time limit, and a transport failure passed on as it
// is. Which answers count as a result differs per operation.
#include <QUrl>

#include "app/services/api_service.h"

namespace norix {

namespace {

// Chooses the header set in sendLegacy: client takes whatever ApiService::headers() gives, minimal
// sends just the two JSON headers and the bearer token. getUser, changePassword and updateUser use
// minimal.
enum class Headers { client, minimal };

// One request as sendLegacy takes it. The operations below fill it by position, for example {kGet,
// path, std::nullopt, std::nullopt, Headers::client, limit}, so a new field belongs at the end:
// one put in the middle would shift the later values. The defaults allow the short form {kGet,
// path}.
struct LegacyCall {
    QString method;
    QString path;
    std::optional<QueryValues> query = std::nullopt;
    std::optional<Json> body = std::nullopt;
    Headers which = Headers::client;
    std::optional<std::chrono::milliseconds> limit = std::nullopt;
};

// Sends one request of the family and gives its answer.
QCoro::Task<HttpAnswer> sendLegacy(LegacyCall call) {
    // The token is checked before anything is built or sent. With client headers only its presence
    // matters here; its value goes into the minimal set alone. The call is taken by value, so its
    // strings and body live in this coroutine for as long as the exchange is awaited.
    const auto token = co_await ApiService::getToken();
    if (!token) throw PlainFailure(QStringLiteral("Not authenticated"));

    HeaderList sent;
    if (call.which == Headers::minimal) {
        sent = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                {QStringLiteral("Accept"), QStringLiteral("application/json")},
                {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}};
    } else {
        sent = ApiService::headers();
    }
    // Stays empty for a call without a body, which differs from sending an empty JSON object.
    std::optional<QByteArray> payload;
    if (call.body) payload = toJsonBytes(*call.body);
    const QUrl address = ApiService::url(call.path, call.query);
    // The status is not looked at here. Each operation must judge it before it trusts the body.
    co_return co_await ApiService::exchange(call.method, address, sent, payload, call.limit);
}

// The body decoded, of any JSON type; a body that is not JSON is a failure.
Json decodedAny(const HttpAnswer& answer) {
    auto decoded = parseJson(answer.bytes);
    if (!decoded)
        throw PlainFailure(
            QStringLiteral("Unreadable answer from the server (%1)").arg(answer.status));
    return std::move(*decoded);
}

// The operations that take any answer: the decoded object whatever the status.
Json objectWhateverStatus(const HttpAnswer& answer) {
    // The status serves only the failure text: a 403 carrying {"message": "..."} is returned just
    // like a 200. An operation that must refuse such an answer has to test the status first, as
    // reportAnswer does.
    if (!answer.object)
        throw PlainFailure(
            QStringLiteral("Unreadable answer from the server (%1)").arg(answer.status));
    return *answer.object;
}

// The report operations: a refusal is a failure, never a report of zeros.
Json reportAnswer(const HttpAnswer& answer, const QString& failedText) {
    // The status is tested before the body, so a 503 with a readable object still fails, with a
    // text such as "Failed to load the daily report: 503". The number is appended directly, so
    // failedText has to bring its own separator. A 2xx without an object fails in the next step.
    if (answer.status < 200 || answer.status > 299)
        throw PlainFailure(failedText + QString::number(answer.status));
    return objectWhateverStatus(answer);
}

QString pathSegment(const QString& text) {
    // Percent-encoding yields plain ASCII, so reading it back as Latin-1 loses nothing. "A/1 2"
    // becomes "A%2F1%202" and cannot split the path.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPut = QStringLiteral("PUT");

}  // namespace

// Goes through request() instead of sendLegacy, so the token check there and the status helpers
// above do not apply to it.
QCoro::Task<Json> ApiService::getChargeStatus(QString id) {
    const QString path = QStringLiteral("/pos/gateway-charges/") + pathSegment(id);
    co_return co_await request(kGet, path);
}

// Runs the exchange itself, without sendLegacy, and reports a refusal as ApiException, which hands
// the caller the status and the decoded body. A missing token is still a PlainFailure.
QCoro::Task<Json> ApiService::getCustomers(std::optional<std::chrono::milliseconds> limit) {
    const QString path = QStringLiteral("/customers");
    const auto token = co_await getToken();
    if (!token) throw PlainFailure(QStringLiteral("Not authenticated"));
    const QUrl address = url(path);
    const HttpAnswer answer = co_await exchange(kGet, address, headers(), std::nullopt, limit);
    // An error answer is a failure, never an empty list of customers: the
    // customers screen and the checkout keep what they have.
    if (answer.status < 200 || answer.status > 299)
        throw ApiException(
            errorMessage(answer.object,
                         QStringLiteral("Failed to load customers (%1)").arg(answer.status)),
            answer.status, answer.object);
    // Only a 2xx gets this far, so what can still fail is a body that is no object.
    co_return objectWhateverStatus(answer);
}

QCoro::Task<Json> ApiService::getLowStock() {
    const QString path = QStringLiteral("/inventory/low-stock");
    const LegacyCall call{kGet, path};
    const HttpAnswer answer = co_await sendLegacy(call);
    co_return objectWhateverStatus(answer);
}

QCoro::Task<Json> ApiService::getInvoices(std::optional<QString> type) {
    const QString path = QStringLiteral("/pos/invoices");
    std::optional<QueryValues> query;
    // Without a type no query is passed at all; a type that is given but empty is still put in the
    // query.
    if (type) query = QueryValues{{QStringLiteral("type"), *type}};
    const LegacyCall call{kGet, path, query};
    const HttpAnswer answer = co_await sendLegacy(call);
    co_return objectWhateverStatus(answer);
}

QCoro::Task<Json> ApiService::getDailyReport(std::optional<std::chrono::milliseconds> limit) {
    const QString path = QStringLiteral("/reports/daily");
    const LegacyCall call{kGet, path, std::nullopt, std::nullopt, Headers::client, limit};
    const HttpAnswer answer = co_await sendLegacy(call);
    co_return reportAnswer(answer, QStringLiteral("Failed to load the daily report: "));
}

QCoro::Task<Json> ApiService::getReportHistory(std::optional<std::chrono::milliseconds> limit) {
    const QString path = QStringLiteral("/reports/daily/history");
    const LegacyCall call{kGet, path, std::nullopt, std::nullopt, Headers::client, limit};
    const HttpAnswer answer = co_await sendLegacy(call);
    co_return reportAnswer(answer, QStringLiteral("Failed to load the report history: "));
}

QCoro::Task<Json> ApiService::sendDailyReport(std::optional<QString> email,
                                              std::optional<QString> whatsapp,
                                              std::optional<std::chrono::milliseconds> limit) {
    Json body = Json::object();
    // Always sent. The two recipients are left out when not given, not sent as null, so a call
    // without them posts {"send_now": true}.
    body["send_now"] = true;
    if (email) body["email"] = jsonText(*email);
    if (whatsapp) body["whatsapp"] = jsonText(*whatsapp);
    const QString path = QStringLiteral("/reports/daily/send");
    const LegacyCall call{kPost, path, std::nullopt, body, Headers::client, limit};
    const HttpAnswer answer = co_await sendLegacy(call);
    co_return reportAnswer(answer, QStringLiteral("Failed to send the daily report: "));
}

QCoro::Task<Json> ApiService::getCategories() {
    const QString path = QStringLiteral("/categories");
    const LegacyCall call{kGet, path};
    const HttpAnswer answer = co_await sendLegacy(call);
    // A refusal, an empty body, unreadable JSON and a missing list all give an empty array, so an
    // empty result does not prove that the shop has no categories. A missing token or a transport
    // failure still throws from sendLegacy.
    if (answer.status != 200 || answer.bytes.isEmpty()) co_return Json::array();
    const auto decoded = parseJson(answer.bytes);
    if (!decoded) co_return Json::array();
    // Two shapes are accepted: a bare list, or an object with the list under "data".
    if (decoded->is_array()) co_return *decoded;
    const Json& data = field(*decoded, "data");
    if (data.is_array()) co_return data;
    co_return Json::array();
}

QCoro::Task<Json> ApiService::getProductByBarcode(QString code) {
    // One path segment whatever the code holds ("/", "?", blanks).
    const QString path = QStringLiteral("/products/barcode/") + pathSegment(code);
    const LegacyCall call{kGet, path};
    const HttpAnswer answer = co_await sendLegacy(call);
    // Anything but a 200 with an object becomes {"data": null}, so a 404 for an unknown code and a
    // 500 look the same to the caller, who has to test "data".
    if (answer.status == 200 && answer.object) co_return *answer.object;
    co_return Json{{"data", nullptr}};
}

// The path is passed on as given, so the caller must escape any variable part. Only status 200
// counts, and the result may be any JSON type.
QCoro::Task<Json> ApiService::get(QString path) {
    const LegacyCall call{kGet, path};
    const HttpAnswer answer = co_await sendLegacy(call);
    if (answer.status != 200)
        throw PlainFailure(QStringLiteral("Failed to load: %1").arg(answer.status));
    co_return decodedAny(answer);
}

// Always posts to "/settings", whatever the body holds.
QCoro::Task<Json> ApiService::post(Json body) {
    const QString path = QStringLiteral("/settings");
    const LegacyCall call{kPost, path, std::nullopt, body};
    const HttpAnswer answer = co_await sendLegacy(call);
    if (answer.status < 200 || answer.status > 299)
        throw PlainFailure(QStringLiteral("Failed to post: %1").arg(answer.status));
    // The caller does not read the answer: an empty one (a 204 among them) is
    // an accepted save, not a failure.
    if (answer.bytes.trimmed().isEmpty()) co_return Json();
    // A body that is not blank must be JSON even after a 2xx; otherwise this throws although the
    // status was a success.
    co_return decodedAny(answer);
}

QCoro::Task<Json> ApiService::getUser() {
    const QString path = QStringLiteral("/auth/user");
    const LegacyCall call{kGet, path, std::nullopt, std::nullopt, Headers::minimal};
    const HttpAnswer answer = co_await sendLegacy(call);
    if (answer.status != 200)
        throw PlainFailure(QStringLiteral("Failed to load user: %1").arg(answer.status));
    Json decoded = decodedAny(answer);
    // {"data": {"id": 7}} gives {"id": 7}; a record sent without that wrapper is returned whole.
    if (isPresent(decoded, "data")) co_return field(decoded, "data");
    co_return decoded;
}

QCoro::Task<Json> ApiService::changePassword(Json body) {
    const QString path = QStringLiteral("/auth/change-password");
    const LegacyCall call{kPost, path, std::nullopt, body, Headers::minimal};
    const HttpAnswer answer = co_await sendLegacy(call);
    // Exactly 200 is required, so a 204 is a failure here, unlike in post().
    if (answer.status != 200)
        throw PlainFailure(QStringLiteral("Failed to change password: %1").arg(answer.status));
    co_return decodedAny(answer);
}

QCoro::Task<Json> ApiService::updateUser(Json body) {
    const QString path = QStringLiteral("/auth/profile");
    const LegacyCall call{kPut, path, std::nullopt, body, Headers::minimal};
    const HttpAnswer answer = co_await sendLegacy(call);
    if (answer.status != 200)
        throw PlainFailure(QStringLiteral("Failed to update user: %1").arg(answer.status));
    // Returns the whole answer: "data" is not unwrapped as in getUser, and the saved session is
    // not updated here.
    co_return decodedAny(answer);
}

}  // namespace norix
