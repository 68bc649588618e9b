// What the supplier and purchasing screens share of the server client:
// named time limits, a request that counts as no connection once its limit
// has passed, a request whose every 2xx answer is success (also an empty or
// non-JSON one), and whether a failure's outcome is known. (The latest-load
// counter and the failure texts are everyone's: latest_load.h, failure_text.h.)
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <exception>
#include <optional>

#include "app/services/api_service.h"
#include "app/services/failure_text.h"
#include "app/services/latest_load.h"

namespace norix {

struct SupplierLimits {
    static constexpr std::chrono::seconds importConfirm{60};  // POST "/suppliers/import/confirm"
    static constexpr std::chrono::seconds portalRead{30};     // each of the portal's reads
    static constexpr std::chrono::seconds logout{10};         // POST "/auth/logout"
};

// ApiService::request whose wait ends with NetworkUnavailable once `limit`
// has passed (ApiService::limitFor applies the tests' override). The request
// itself is not withdrawn: the back-end may still take it, and `late` is told
// what it came to (ApiService::requestAtMost).
QCoro::Task<Json> requestWaitingAtMost(QString method, QString path, std::optional<Json> body,
                                       std::chrono::milliseconds limit,
                                       std::optional<QueryValues> query = std::nullopt,
                                       OnLateAnswer late = {});

// A call whose answer is not read: any 2xx answer is success, also an empty
// or non-JSON one (which ApiService::request raises as an ApiException with
// that status). Other failures pass to the caller.
QCoro::Task<> sendAccepted(QString method, QString path, std::optional<Json> body,
                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

// What became of the request is not known: no answer, a passed time limit or
// a server error (5xx); the back-end may have booked it. A refusal (another
// answer) or a request never sent booked nothing.
bool outcomeUnknown(const std::exception& e);

}  // namespace norix
