#include "app/services/purchasing/purchase_api.h"

#include <QObject>
#include <exception>
#include <memory>
#include <utility>

#include "app/services/amounts.h"
#include "app/services/tasks.h"

namespace norix {

QCoro::Task<Json> PurchaseApi::options() {
    return ApiService::request(QStringLiteral("GET"), QStringLiteral("/purchases/options"));
}

QCoro::Task<Json> PurchaseApi::start(QueryValues query) {
    return ApiService::requestAtMost(QStringLiteral("GET"), QStringLiteral("/purchases/start"),
                                     std::nullopt, std::move(query), kStartLimit);
}

QCoro::Task<Json> PurchaseApi::lookup(QString text, std::optional<qint64> shopId) {
    QueryValues query;
    query.insert(QStringLiteral("q"), text.trimmed());
    if (shopId) query.insert(QStringLiteral("warehouse_id"), QString::number(*shopId));
    return ApiService::request(QStringLiteral("GET"), QStringLiteral("/purchases/lookup"),
                               std::nullopt, std::move(query));
}

QCoro::Task<Json> PurchaseApi::quick(Json body) {
    // No limit of its own: the answer is awaited (up to the stall limit), so
    // a slow booking is shown as booked, never as a failure to save again.
    return ApiService::request(QStringLiteral("POST"), QStringLiteral("/purchases/quick"),
                               std::move(body));
}

std::optional<double> purchaseNumber(const QString& text) {
    return readAmount(text);
}

}  // namespace norix
