/*
 * Sends the supplier, product link, import and payables calls, and turns typed texts into request
 * values and received values into display texts. Reads return the server's JSON, while changes
 * whose answer is not needed go through sendAccepted. Typed prices travel as cleaned text, whereas
 * a payment is first read into a number by readPayAmount and sent as one. The two change counters
 * are shared by the whole program; the calls here do not raise them.
 */
#include "app/services/purchasing/suppliers_api.h"

#include <cmath>

#include "app/services/amounts.h"
#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/purchasing/supplier_calls.h"

namespace norix {

namespace {

QString supplierPath(qint64 id) {
    return QStringLiteral("/suppliers/") + QString::number(id);
}

// The product id is free text, so it is encoded to stay one path segment: "A/1" becomes "A%2F1".
QString linkPath(qint64 id, const QString& productId) {
    return supplierPath(id) + QStringLiteral("/products/") +
           QString::fromUtf8(QUrl::toPercentEncoding(productId));
}

QCoro::Task<Json> get(QString path) {
    const QString method = QStringLiteral("GET");
    co_return co_await ApiService::request(method, std::move(path));
}

}  // namespace

Observable<int>& SupplierChanges::suppliers() {
    // Built on first use and returned by reference, so every caller watches the same counter.
    static Observable<int> counter(0);
    return counter;
}

Observable<int>& SupplierChanges::payables() {
    static Observable<int> counter(0);
    return counter;
}

QCoro::Task<Json> SuppliersApi::list(QString search) {
    const QString text = search.trimmed();
    std::optional<QueryValues> query;
    // A blank search sends no query at all, rather than an empty "search" value.
    if (!text.isEmpty()) query = QueryValues{{QStringLiteral("search"), text}};
    const QString method = QStringLiteral("GET");
    const QString path = QStringLiteral("/suppliers");
    co_return co_await ApiService::request(method, path, std::nullopt, std::move(query));
}

QCoro::Task<> SuppliersApi::save(std::optional<qint64> id, Json body) {
    const QString method = id ? QStringLiteral("PUT") : QStringLiteral("POST");
    const QString path = id ? supplierPath(*id) : QStringLiteral("/suppliers");
    co_await sendAccepted(method, path, std::move(body));
}

QCoro::Task<Json> SuppliersApi::detail(qint64 id) {
    co_return co_await get(supplierPath(id));
}

QCoro::Task<> SuppliersApi::saveLink(qint64 id, QString productId, QString purchasePrice,
                                     QString sellingPrice, bool preferred) {
    Json body = Json::object();
    // Goes out as text, or as null when the field was left empty; see linkPrice.
    body["purchase_price"] = linkPrice(purchasePrice);
    body["selling_price"] = linkPrice(sellingPrice);
    body["is_preferred"] = preferred;
    const QString method = QStringLiteral("PUT");
    co_await sendAccepted(method, linkPath(id, productId), std::move(body));
}

QCoro::Task<> SuppliersApi::deleteLink(qint64 id, QString productId) {
    const QString method = QStringLiteral("DELETE");
    co_await sendAccepted(method, linkPath(id, productId), std::nullopt);
}

QCoro::Task<Json> SuppliersApi::offers(QString productId) {
    co_return co_await get(QStringLiteral("/suppliers/by-product/") +
                           QString::fromUtf8(QUrl::toPercentEncoding(productId)));
}

QCoro::Task<Json> SuppliersApi::previewImport(QString filePath) {
    const QString path = QStringLiteral("/suppliers/import/preview");
    const QString fieldName = QStringLiteral("file");
    co_return co_await ApiService::uploadFile(path, fieldName, std::move(filePath));
}

// The token is sent back as the JSON value it came as, with no conversion to text. `late` is
// passed on for an answer that arrives after the limit.
QCoro::Task<Json> SuppliersApi::confirmImport(Json token, OnLateAnswer late) {
    Json body = Json::object();
    body["token"] = std::move(token);
    const QString method = QStringLiteral("POST");
    const QString path = QStringLiteral("/suppliers/import/confirm");
    const std::chrono::milliseconds limit = SupplierLimits::importConfirm;
    QCoro::Task<Json> confirming =
        requestWaitingAtMost(method, path, std::move(body), limit, std::nullopt, std::move(late));
    co_return co_await std::move(confirming);
}

QCoro::Task<Json> SuppliersApi::payables() {
    co_return co_await get(QStringLiteral("/payables"));
}

QCoro::Task<Json> SuppliersApi::payable(qint64 supplierId) {
    co_return co_await get(QStringLiteral("/payables/") + QString::number(supplierId));
}

QCoro::Task<> SuppliersApi::pay(qint64 supplierId, double amount, QString method, QString reference,
                                QString token) {
    Json body = Json::object();
    body["amount"] = amount;
    body["method"] = jsonText(method);
    body["reference"] = jsonText(reference);
    body["token"] = jsonText(token);
    // Named `verb` because `method` is already the way of paying, which goes into the body.
    const QString verb = QStringLiteral("POST");
    const QString path =
        QStringLiteral("/payables/") + QString::number(supplierId) + QStringLiteral("/pay");
    // Awaited up to the stall limit: a slow booking is told as booked, never
    // as a failure that invites paying again.
    co_await sendAccepted(verb, path, std::move(body));
}

// Texts are matched to kSupplierFields by position, so the caller must list them in that order.
// Every key is written: a missing text is sent as an empty one, and surplus texts are ignored.
Json supplierBody(const QStringList& texts) {
    Json body = Json::object();
    for (std::size_t i = 0; i < kSupplierFields.size(); ++i) {
        const auto at = static_cast<qsizetype>(i);
        body[kSupplierFields[i].key] =
            jsonText(at < texts.size() ? texts[at].trimmed() : QString());
    }
    return body;
}

Json linkPrice(const QString& typed) {
    QString text = typed.trimmed();
    text.remove(QLatin1Char(','));
    // Trimmed again because removing a comma can expose a blank: ", 500" leaves " 500" first. A
    // lone "," ends up empty and so becomes null.
    text = text.trimmed();
    if (text.isEmpty()) return nullptr;
    return jsonText(text);
}

QString priceText(const Json& value) {
    if (value.is_null()) return {};
    return toText(value);
}

QString wholeGrouped(double value) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    const double rounded = std::round(value);  // halves away from zero
    // A qint64 ends near 9.22e18 and converting a larger double is undefined, so such values are
    // written straight from the double.
    if (std::fabs(rounded) >= 9.0e18) return groupDigits(QString::number(rounded, 'f', 0));
    return groupDigits(QString::number(static_cast<qint64>(rounded)));
}

QString priceDisplay(const Json& value) {
    // An absent price shows as "-", which keeps it apart from a price of 0.
    if (value.is_null()) return QStringLiteral("-");
    return wholeGrouped(toNum(value));
}

// "1,500" gives 1500; zero, negative, infinite and unreadable input give none, so a caller holding
// a value has a payable amount.
std::optional<double> readPayAmount(const QString& typed) {
    QString text = typed;
    text.remove(QLatin1Char(','));
    const std::optional<double> amount = readNumber(text);
    if (!amount || !std::isfinite(*amount) || *amount <= 0) return std::nullopt;
    return amount;
}

// Shows the amount as it is sent, without rounding it to whole units as wholeGrouped does.
QString sentAmountText(double amount) {
    const double whole = std::trunc(amount);
    if (std::fabs(whole) >= 9.0e18) return groupDigits(QString::number(whole, 'f', 0));
    if (whole == amount) return groupDigits(QString::number(static_cast<qint64>(whole)));
    QString digits;
    // Takes the fewest decimals, from two up, that read back as the same double: 1234.5 stops at
    // "1234.50" and 0.125 at "0.125". If none match, the text with twelve decimals stands.
    for (int decimals = 2; decimals <= 12; ++decimals) {
        digits = QString::number(amount, 'f', decimals);
        if (digits.toDouble() == amount) break;
    }
    // At least two decimals were written, so the dot is there; only the digits before it are
    // grouped.
    const qsizetype dot = digits.indexOf(QLatin1Char('.'));
    return groupDigits(digits.left(dot)) + digits.mid(dot);
}

bool billsAreLate(const Json& ageing) {
    // The sum decides, not each part: -10 in one bucket and 10 in another cancel out and do not
    // count as late.
    const double late = toNum(ageing, "d1_30") + toNum(ageing, "d31_60") + toNum(ageing, "d61_90") +
                        toNum(ageing, "d90_plus");
    return late > 0;
}

// "bank_transfer" becomes "BANK TRANSFER".
QString payMethodLabel(const QString& method) {
    QString label = method.toUpper();
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return label;
}

// Only the words are translated; the counts appear as the answer gives them, as in "3 new
// suppliers, 2 updated, 5 product links".
QString importCountsText(const Json& answer) {
    return toText(answer, "created") + QLatin1Char(' ') +
           norix::tr(QStringLiteral("new suppliers")) + QStringLiteral(", ") +
           toText(answer, "updated") + QLatin1Char(' ') + norix::tr(QStringLiteral("updated")) +
           QStringLiteral(", ") + toText(answer, "linked") + QLatin1Char(' ') +
           norix::tr(QStringLiteral("product links"));
}

}  // namespace norix
