#include "app/services/purchasing/purchase_api.h"

#include <QObject>
#include <exception>
#include <memory>
#include <utility>

#include "app/services/amounts.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

// The answer of a request that may run on after its caller stopped waiting.
QCoro::Task<Json> requestWithin(QString method, QString path, std::optional<Json> body,
                                std::optional<QueryValues> query, std::chrono::milliseconds limit) {
    return ApiService::requestAtMost(std::move(method), std::move(path), std::move(body),
                                     std::move(query), limit);
}

}  // namespace

QCoro::Task<Json> PurchaseApi::options() {
    return ApiService::request(QStringLiteral("GET"), QStringLiteral("/purchases/options"));
}

QCoro::Task<Json> PurchaseApi::start(QueryValues query) {
    return requestWithin(QStringLiteral("GET"), QStringLiteral("/purchases/start"), std::nullopt,
                         std::move(query), ApiService::limitFor(kStartLimit));
}

QCoro::Task<Json> PurchaseApi::lookup(QString text, std::optional<qint64> shopId) {
    QueryValues query;
    query.insert(QStringLiteral("q"), text.trimmed());
    if (shopId) query.insert(QStringLiteral("warehouse_id"), QString::number(*shopId));
    return ApiService::request(QStringLiteral("GET"), QStringLiteral("/purchases/lookup"),
                               std::nullopt, std::move(query));
}

QCoro::Task<Json> PurchaseApi::quick(Json body) {
    return requestWithin(QStringLiteral("POST"), QStringLiteral("/purchases/quick"),
                         std::move(body), std::nullopt, ApiService::limitFor(kSaveLimit));
}

std::optional<double> purchaseNumber(const QString& text) {
    return readAmount(text);
}

}  // namespace norix
