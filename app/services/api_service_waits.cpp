// Waiting at most a while for a request that is not withdrawn.
#include <qcoro/qcorosignal.h>

#include <QLoggingCategory>
#include <QObject>
#include <exception>
#include <memory>
#include <utility>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

Q_LOGGING_CATEGORY(lcWaits, "norix.api")

// The answer of a request that runs on after its caller stopped waiting.
class PendingAnswer : public QObject {
    Q_OBJECT
  public:
    std::optional<Json> answer;
    std::exception_ptr failure;
    bool done = false;
    // The caller stopped waiting: what the request comes to goes to `late`.
    bool abandoned = false;
    OnLateAnswer late;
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
    if (!pending->abandoned || !pending->late) co_return;
    const OnLateAnswer late = std::move(pending->late);
    try {
        late(LateAnswer{pending->answer, pending->failure});
    } catch (const std::exception& e) {
        qCWarning(lcWaits) << "a late answer could not be handled:" << e.what();
    }
}

}  // namespace

QCoro::Task<Json> ApiService::requestAtMost(QString method, QString path, std::optional<Json> body,
                                            std::optional<QueryValues> query,
                                            std::chrono::milliseconds limit, OnLateAnswer late) {
    auto pending = std::make_shared<PendingAnswer>();
    pending->late = std::move(late);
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
    if (!pending->done) {
        pending->abandoned = true;
        throw NetworkUnavailable();
    }
    if (pending->failure) std::rethrow_exception(pending->failure);
    co_return *pending->answer;
}

}  // namespace norix

#include "api_service_waits.moc"
