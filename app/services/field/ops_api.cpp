/*
 * Turns calls about deliveries and cashier shifts into single requests to the back-end. Each
 * method builds a path and, where needed, a query or JSON body, then hands them to one of three
 * local helpers around ApiService::request. No state is kept and nothing is queued or tried again
 * here. No exception is caught either, so a failure of the request reaches the caller. Most
 * answers come back whole; only the lists of drivers and invoices are unwrapped from "data".
 */
#include "app/services/field/ops_api.h"

#include "app/services/api_service.h"

namespace norix {

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");

// Without an action the path names the delivery itself: 7 gives "/deliveries/7", and 7 with "pack"
// gives "/deliveries/7/pack".
QString deliveryPath(qint64 id, const char* action = nullptr) {
    QString path = QStringLiteral("/deliveries/") + QString::number(id);
    if (action) path += u'/' + QLatin1String(action);
    return path;
}

// The action is required here, since a null pointer is not tested for; shift() builds its path
// without this helper.
QString shiftPath(qint64 id, const char* action) {
    return QStringLiteral("/shifts/") + QString::number(id) + u'/' + QLatin1String(action);
}

// A query only when there is a value: an empty query adds no "?".
std::optional<QueryValues> statusQuery(const std::optional<QString>& status) {
    // Only a missing status drops the filter. An empty text is still sent as a value.
    if (!status) return std::nullopt;
    return QueryValues{{QStringLiteral("status"), *status}};
}

// Gives just the list under "data", so callers do not see the other keys of the answer. Use
// getPath when those are needed.
QCoro::Task<Json> dataList(QString path, std::optional<QueryValues> query) {
    const std::optional<Json> none;
    const Json answer = co_await ApiService::request(kGet, path, none, query);
    co_return listOf(answer, "data");
}

QCoro::Task<Json> getPath(QString path, std::optional<QueryValues> query = std::nullopt) {
    const std::optional<Json> none;
    co_return co_await ApiService::request(kGet, path, none, query);
}

// Without a body the request gets none at all, which differs from passing an empty object.
QCoro::Task<Json> postPath(QString path, std::optional<Json> body = std::nullopt) {
    co_return co_await ApiService::request(kPost, path, body);
}

}  // namespace

// Gives the whole answer, not only its list, unlike drivers().
QCoro::Task<Json> OpsApi::deliveries(std::optional<QString> status) {
    const QString path = QStringLiteral("/deliveries");
    const auto query = statusQuery(status);
    co_return co_await getPath(path, query);
}

QCoro::Task<Json> OpsApi::delivery(qint64 id) {
    const QString path = deliveryPath(id);
    co_return co_await getPath(path);
}

QCoro::Task<Json> OpsApi::drivers() {
    const QString path = QStringLiteral("/users");
    // Drivers are the users with this role; the back-end does the filtering.
    const std::optional<QueryValues> query =
        QueryValues{{QStringLiteral("role"), QStringLiteral("delivery")}};
    co_return co_await dataList(path, query);
}

// Sends no filter or limit, so the back-end decides which invoices count as recent.
QCoro::Task<Json> OpsApi::recentInvoices() {
    const QString path = QStringLiteral("/pos/invoices");
    const std::optional<QueryValues> none;
    co_return co_await dataList(path, none);
}

QCoro::Task<Json> OpsApi::createDelivery(Json delivery) {
    const QString path = QStringLiteral("/deliveries");
    co_return co_await postPath(path, delivery);
}

QCoro::Task<Json> OpsApi::packDelivery(qint64 id) {
    const QString path = deliveryPath(id, "pack");
    co_return co_await postPath(path);
}

QCoro::Task<Json> OpsApi::remitDelivery(qint64 id) {
    const QString path = deliveryPath(id, "remit");
    co_return co_await postPath(path);
}

QCoro::Task<Json> OpsApi::rescheduleDelivery(qint64 id) {
    const QString path = deliveryPath(id, "reschedule");
    co_return co_await postPath(path);
}

QCoro::Task<Json> OpsApi::assignDriver(qint64 id, qint64 driverId) {
    const QString path = deliveryPath(id, "assign");
    Json body = Json::object();
    body["driver_id"] = driverId;
    co_return co_await postPath(path, body);
}

QCoro::Task<Json> OpsApi::setDeliveryStatus(qint64 id, QString status,
                                            std::optional<QString> reason) {
    const QString path = deliveryPath(id, "status");
    Json body = Json::object();
    body["status"] = jsonText(status);
    // The key is left out when there is no reason, but an empty reason is sent as "".
    if (reason) body["reason"] = jsonText(*reason);
    co_return co_await postPath(path, body);
}

QCoro::Task<Json> OpsApi::deliveryProof(qint64 id, QString recipientName, QString signature) {
    const QString path = deliveryPath(id, "proof");
    Json body = Json::object();
    body["recipient_name"] = jsonText(recipientName);
    body["signature"] = jsonText(signature);
    co_return co_await postPath(path, body);
}

// An empty reference means there is none and its key is left out; the amount is sent in any case.
QCoro::Task<Json> OpsApi::collectDelivery(qint64 id, QString method, QString reference,
                                          double amount) {
    const QString path = deliveryPath(id, "collect");
    Json body = Json::object();
    body["method"] = jsonText(method);
    body["amount"] = amount;  // a real number: 1500 is written 1500.0
    if (!reference.isEmpty()) body["reference_no"] = jsonText(reference);
    co_return co_await postPath(path, body);
}

QCoro::Task<Json> OpsApi::currentShift() {
    const QString path = QStringLiteral("/shifts/current");
    co_return co_await getPath(path);
}

QCoro::Task<Json> OpsApi::shifts(std::optional<QString> status) {
    const QString path = QStringLiteral("/shifts");
    const auto query = statusQuery(status);
    co_return co_await getPath(path, query);
}

QCoro::Task<Json> OpsApi::shift(qint64 id) {
    const QString path = QStringLiteral("/shifts/") + QString::number(id);
    co_return co_await getPath(path);
}

QCoro::Task<Json> OpsApi::openShift(double openingCash) {
    const QString path = QStringLiteral("/shifts/open");
    Json body = Json::object();
    body["opening_cash"] = openingCash;
    co_return co_await postPath(path, body);
}

// The client reference comes from the caller and is passed on unchanged; none is made here.
QCoro::Task<Json> OpsApi::cashDrop(qint64 id, QString reason, double amount, QString clientRef) {
    const QString path = shiftPath(id, "cash-drop");
    Json body = Json::object();
    body["amount"] = amount;
    body["reason"] = jsonText(reason);
    body["client_ref"] = jsonText(clientRef);
    co_return co_await postPath(path, body);
}

// Sends only the counted sum; no difference from the expected cash is worked out here.
QCoro::Task<Json> OpsApi::closeShift(qint64 id, double countedCash) {
    const QString path = shiftPath(id, "close");
    Json body = Json::object();
    body["counted_cash"] = countedCash;
    co_return co_await postPath(path, body);
}

QCoro::Task<Json> OpsApi::reconcileShift(qint64 id, QString notes) {
    const QString path = shiftPath(id, "reconcile");
    // With empty notes the body is still sent, as {}, whereas packDelivery sends no body.
    Json body = Json::object();
    if (!notes.isEmpty()) body["notes"] = jsonText(notes);
    co_return co_await postPath(path, body);
}

}  // namespace norix
