// Waiting at most a while for a request that is not withdrawn.
#include <qcoro/qcorosignal.h>

#include <QObject>
#include <exception>
#include <memory>
#include <utility>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

// The answer of a request that runs on after its caller stopped waiting.
class PendingAnswer : public QObject {
    Q_OBJECT
  public:
    std::optional<Json> answer;
    std::exception_ptr failure;
    bool done = false;
  signals:
    void finished();
};

QCoro::Task<> settle(QCoro::Task<Json> request, std::shared_ptr<PendingAnswer> pending) {
    try {
        pending->answer = co_await std::move(request);
    } catch (...) {
        pending->failure = std::current_exception();
    }
    pending->done = true;
    emit pending->finished();
}

}  // namespace

QCoro::Task<Json> ApiService::requestAtMost(QString method, QString path, std::optional<Json> body,
                                            std::optional<QueryValues> query,
                                            std::chrono::milliseconds limit) {
    auto pending = std::make_shared<PendingAnswer>();
    // Tracked until it ends: it holds the shared answer, and a test waits
    // for it before its back-end goes.
    startDetached(
        settle(request(std::move(method), std::move(path), std::move(body), std::move(query)),
               pending),
        QStringLiteral("request past its wait"));
    if (!pending->done) {
        const auto woke = co_await qCoro(pending.get(), &PendingAnswer::finished, limitFor(limit));
        Q_UNUSED(woke);
    }
    if (!pending->done) throw NetworkUnavailable();
    if (pending->failure) std::rethrow_exception(pending->failure);
    co_return *pending->answer;
}

}  // namespace norix

#include "api_service_waits.moc"
