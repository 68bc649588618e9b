/*
 * Reads purchase order records, decides which actions an order allows, and sends the calls behind
 * them. The helpers in `po` work on loose JSON, and their only outside state is the session's
 * permissions. A receipt starts from openQuantityText as the suggested quantity; the typed texts
 * then pass through receiveBody, which cleans each one, and the finished body goes to
 * PurchaseOrdersApi::receive.
 */
#include "app/services/purchasing/purchase_orders.h"

#include <cmath>

#include "app/services/api_service.h"
#include "app/services/selling/packs.h"
#include "app/services/session.h"

namespace norix::po {

// Only an exactly whole value loses its decimals: 3 gives "3", but 2.999 gives "3.00". NaN and
// infinity give "0".
QString n(double value) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    if (value == std::round(value)) return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 2);
}

QColor statusColour(const QString& status) {
    if (status == QLatin1String("draft") || status == QLatin1String("pending") ||
        status == QLatin1String("partial"))
        return QColor(0xFF9800);
    if (status == QLatin1String("approved")) return QColor(0x2196F3);
    if (status == QLatin1String("received")) return QColor(0x4ECCA3);
    if (status == QLatin1String("cancelled")) return QColor(0xF44336);
    return QColor(0x9E9E9E);
}

// The reply is taken by value so the rows can be moved out of it instead of copied. A "data" that
// holds something other than a list gives no rows; "rows" is not tried then.
Json orderRows(Json reply) {
    if (!reply.is_object()) return Json::array();
    // A missing key and a null one both come back as null, so one test below covers both.
    const auto take = [&reply](const char* key) -> Json {
        const auto it = reply.find(key);
        return it == reply.end() ? Json() : std::move(*it);
    };
    Json rows = take("data");
    if (rows.is_null()) rows = take("rows");
    return rows.is_array() ? std::move(rows) : Json::array();
}

bool canRepeat(const PurchaseOrderRecord& order) {
    const QString status = toText(order, "status");
    return Session::can(QStringLiteral("purchase.create")) && status != QLatin1String("draft") &&
           status != QLatin1String("cancelled");
}

bool canReceive(const PurchaseOrderRecord& order) {
    const Json& v = field(order, "can_receive");
    // The type is tested first because get<bool> throws on anything else; 1 or "true" therefore
    // counts as no.
    return v.is_boolean() && v.get<bool>();
}

bool isApprovable(const PurchaseOrderRecord& order) {
    const QString status = toText(order, "status");
    return status == QLatin1String("draft") || status == QLatin1String("pending");
}

QString orderTitle(const PurchaseOrderRecord& order) {
    QString title = toText(order, "po_no");
    if (isPresent(order, "reference") && !field(order, "reference").is_null())
        title += QStringLiteral(" · ") + toText(order, "reference");
    return title;
}

QString openQuantityText(const PurchaseOrderLine& line) {
    const double open = toNum(line, "qty_ordered") - toNum(line, "qty_received");
    // Written as a negation so that NaN also ends here, along with over-receipt: 5 ordered and 6
    // received leave -1, shown as "0".
    if (!(open > 0)) return QStringLiteral("0");
    const double cents = std::round(open * 100.0) / 100.0;
    // The tolerance absorbs floating-point noise: 0.3 - 0.1 is slightly under 0.2 yet still shows
    // as "0.20". An open 0.125 is 0.005 away from its rounded value and goes to plainQty.
    if (std::abs(cents - open) < 1e-9) return n(open);
    return plainQty(open);
}

// A comma is never read as a decimal mark: "2,5" becomes "25".
QString arrivedText(const QString& typed) {
    QString text = typed;
    text.remove(QLatin1Char(','));
    return text.trimmed();
}

Json receiveBody(qint64 warehouseId, const QString& reference, const QString& token,
                 const std::map<qint64, QString>& arrived) {
    Json qty = Json::object();
    for (const auto& [lineId, text] : arrived)
        qty[std::to_string(lineId)] = arrivedText(text).toStdString();
    Json body = Json::object();
    body["warehouse_id"] = warehouseId;
    body["reference"] = reference.toStdString();
    body["token"] = token.toStdString();
    body["qty"] = std::move(qty);
    return body;
}

}  // namespace norix::po

namespace norix {

namespace {
QString orderPath(qint64 id) {
    return QStringLiteral("/purchase-orders/%1").arg(id);
}
std::chrono::milliseconds limit() {
    return PurchaseOrdersApi::kLimit;
}
}  // namespace

QCoro::Task<Json> PurchaseOrdersApi::list() {
    return ApiService::requestWithin(QStringLiteral("GET"), QStringLiteral("/purchase-orders"),
                                     std::nullopt, limit());
}

QCoro::Task<Json> PurchaseOrdersApi::order(qint64 id) {
    return ApiService::requestWithin(QStringLiteral("GET"), orderPath(id), std::nullopt, limit());
}

QCoro::Task<Json> PurchaseOrdersApi::stores() {
    return ApiService::requestWithin(QStringLiteral("GET"), QStringLiteral("/stores"), std::nullopt,
                                     limit());
}

QCoro::Task<Json> PurchaseOrdersApi::approve(qint64 id) {
    return ApiService::requestWithin(
        QStringLiteral("POST"), orderPath(id) + QStringLiteral("/approve"), std::nullopt, limit());
}

QCoro::Task<Json> PurchaseOrdersApi::receive(qint64 id, Json body) {
    // Awaited up to the stall limit: a receipt still being booked is not cut
    // off and told as failed.
    return ApiService::request(QStringLiteral("POST"), orderPath(id) + QStringLiteral("/receive"),
                               std::move(body));
}

}  // namespace norix
