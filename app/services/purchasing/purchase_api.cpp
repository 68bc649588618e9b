#include "app/services/purchasing/purchase_api.h"

#include <qcoro/qcorosignal.h>

#include <QObject>
#include <exception>
#include <memory>
#include <utility>

#include "app/services/amounts.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

// The answer of a request that may run on after its caller stopped waiting.
class PendingPurchaseAnswer : public QObject {
    Q_OBJECT
  public:
    std::optional<Json> answer;
    std::exception_ptr failure;
    bool done = false;
  signals:
    void finished();
};

QCoro::Task<> settle(QCoro::Task<Json> request, std::shared_ptr<PendingPurchaseAnswer> pending) {
    try {
        pending->answer = co_await std::move(request);
    } catch (...) {
        pending->failure = std::current_exception();
    }
    pending->done = true;
    emit pending->finished();
}

QCoro::Task<Json> requestWithin(QString method, QString path, std::optional<Json> body,
                                std::optional<QueryValues> query, std::chrono::milliseconds limit) {
    auto pending = std::make_shared<PendingPurchaseAnswer>();
    // Runs on by itself; it holds the shared answer until it ends.
    startDetached(settle(ApiService::request(std::move(method), std::move(path), std::move(body),
                                             std::move(query)),
                         pending),
                  QStringLiteral("purchase answer"));
    if (!pending->done) {
        const auto woke = co_await qCoro(pending.get(), &PendingPurchaseAnswer::finished, limit);
        Q_UNUSED(woke);
    }
    if (!pending->done) throw NetworkUnavailable();
    if (pending->failure) std::rethrow_exception(pending->failure);
    co_return *pending->answer;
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

#include "purchase_api.moc"
