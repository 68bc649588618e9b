#include "app/services/scanning/scan_queue.h"

#include "app/services/json.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"

namespace norix {
Observable<int>& ScanQueue::pending() {
    static Observable<int> value(0);
    return value;
}

QString ScanQueue::storeKey() {
    const Json tenant = field(Session::user().value(), "tenant_id");
    const QString text = tenant.is_null() ? QString() : toText(tenant);
    return QStringLiteral("scan_queue:") + (text.isEmpty() ? QStringLiteral("0") : text);
}

QCoro::Task<> ScanQueue::refreshCount() {
    const auto stored = co_await SecureStore::readStrict(storeKey());
    if (!stored) {
        pending().set(0);
        co_return;
    }
    const auto parsed = parseJson(*stored);
    // An unreadable queue keeps the last count rather than claiming it empty.
    if (!parsed || !parsed->is_array()) co_return;
    pending().set(static_cast<int>(parsed->size()));
}

QCoro::Task<> ScanQueue::sync() {
    // Nothing on this device captures documents yet, so there is nothing to
    // send; the count stays as read.
    co_return;
}

void ScanQueue::resetForTests() {
    pending().set(0);
}

}  // namespace norix
