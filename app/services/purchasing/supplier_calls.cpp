/*
 * Wraps ApiService for calls that need a time limit or whose answer does not matter, and judges
 * failures afterwards. sendAccepted lets failures through with their type intact, and
 * outcomeUnknown depends on that type to tell whether the request may have been booked.
 */
#include "app/services/purchasing/supplier_calls.h"

#include <QObject>
#include <memory>
#include <utility>

#include "app/services/lang.h"
#include "app/services/tasks.h"

namespace norix {

QCoro::Task<Json> requestWaitingAtMost(QString method, QString path, std::optional<Json> body,
                                       std::chrono::milliseconds limit,
                                       std::optional<QueryValues> query, OnLateAnswer late) {
    return ApiService::requestAtMost(std::move(method), std::move(path), std::move(body),
                                     std::move(query), limit, std::move(late));
}

QCoro::Task<> sendAccepted(QString method, QString path, std::optional<Json> body,
                           std::optional<std::chrono::milliseconds> limit) {
    try {
        if (limit) {
            const Json answer = co_await requestWaitingAtMost(std::move(method), std::move(path),
                                                              std::move(body), *limit);
            Q_UNUSED(answer);
        } else {
            const Json answer =
                co_await ApiService::request(std::move(method), std::move(path), std::move(body));
            Q_UNUSED(answer);
        }
    } catch (const ApiException& e) {
        if (e.status() >= 200 && e.status() <= 299) co_return;
        // A bare throw keeps the exception's real type, which the casts in outcomeUnknown need.
        throw;
    }
}

// An answered 503 gives true, an answered 422 false. An exception type not named here counts as
// unknown, the cautious reading.
bool outcomeUnknown(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e))
        return api->answered() && api->status() >= 500;
    if (isNoConnection(e)) return true;
    // A plain failure of the older operations was told by the back-end.
    return dynamic_cast<const PlainFailure*>(&e) == nullptr;
}

}  // namespace norix
