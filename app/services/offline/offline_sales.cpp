#include "app/services/offline/offline_sales.h"

namespace norix {

bool OfflineSales::running = false;

Observable<int>& OfflineSales::pending() {
    static Observable<int> v(0);
    return v;
}
Observable<int>& OfflineSales::failed() {
    static Observable<int> v(0);
    return v;
}
Observable<bool>& OfflineSales::syncing() {
    static Observable<bool> v(false);
    return v;
}
Observable<std::optional<QDateTime>>& OfflineSales::lastSynced() {
    static Observable<std::optional<QDateTime>> v;
    return v;
}
QString ClientRef::base36(qint64) { return {}; }
QString ClientRef::build(qint64, const std::array<quint16, 8>&) { return {}; }
Json QueuedSale::toJson() const { return Json::object(); }
std::optional<QueuedSale> QueuedSale::fromJson(const Json&) { return std::nullopt; }
QString OfflineSales::key() { return {}; }
QCoro::Task<QList<QueuedSale>> OfflineSales::all() { co_return {}; }
QCoro::Task<> OfflineSales::enqueue(QueuedSale) { co_return; }
QCoro::Task<SyncResult> OfflineSales::sync() { co_return {}; }
QCoro::Task<> OfflineSales::retry(QString) { co_return; }
QCoro::Task<> OfflineSales::discard(QString) { co_return; }
QCoro::Task<> OfflineSales::refreshCount() { co_return; }
QString OfflineSales::newRef() { return {}; }
void OfflineSales::resetForTests() {}

}  // namespace norix
