#include "app/services/purchasing/supplier_calls.h"

#include <qcoro/qcorosignal.h>

#include <QObject>
#include <memory>
#include <utility>

#include "app/services/lang.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

// The answer of a request that runs on after its caller stopped waiting.
class PendingCall : public QObject {
    Q_OBJECT
  public:
    std::optional<Json> answer;
    std::exception_ptr failure;
    bool done = false;
  signals:
    void finished();
};

QCoro::Task<> settle(QCoro::Task<Json> request, std::shared_ptr<PendingCall> pending) {
    try {
        pending->answer = co_await std::move(request);
    } catch (...) {
        pending->failure = std::current_exception();
    }
    pending->done = true;
    emit pending->finished();
}

}  // namespace

QCoro::Task<Json> requestWithin(QString method, QString path, std::optional<Json> body,
                                std::chrono::milliseconds limit, std::optional<QueryValues> query) {
    auto pending = std::make_shared<PendingCall>();
    // Runs on its own; it holds the shared answer until it ends.
    startDetached(settle(ApiService::request(std::move(method), std::move(path), std::move(body),
                                             std::move(query)),
                         pending),
                  QStringLiteral("supplier answer"));
    if (!pending->done) {
        const auto within = ApiService::limitFor(limit);
        const auto woke = co_await qCoro(pending.get(), &PendingCall::finished, within);
        Q_UNUSED(woke);
    }
    if (!pending->done) throw NetworkUnavailable();
    if (pending->failure) std::rethrow_exception(pending->failure);
    co_return *pending->answer;
}

QCoro::Task<> sendAccepted(QString method, QString path, std::optional<Json> body,
                           std::optional<std::chrono::milliseconds> limit) {
    try {
        if (limit) {
            const Json answer =
                co_await requestWithin(std::move(method), std::move(path), std::move(body), *limit);
            Q_UNUSED(answer);
        } else {
            const Json answer =
                co_await ApiService::request(std::move(method), std::move(path), std::move(body));
            Q_UNUSED(answer);
        }
    } catch (const ApiException& e) {
        if (e.status() >= 200 && e.status() <= 299) co_return;
        throw;
    }
}

bool isNoConnection(const std::exception& e) {
    return dynamic_cast<const TransportFailure*>(&e) != nullptr ||
           dynamic_cast<const NetworkUnavailable*>(&e) != nullptr;
}

QString failureMessage(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) return api->message();
    if (isNoConnection(e)) return norix::tr(QStringLiteral("No connection"));
    if (const auto* plain = dynamic_cast<const PlainFailure*>(&e)) return plain->message();
    return QString::fromUtf8(e.what());
}

}  // namespace norix

#include "supplier_calls.moc"
