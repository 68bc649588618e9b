#include "app/services/offline/offline_actions.h"

namespace norix {

bool OfflineActions::running = false;

Observable<int>& OfflineActions::pending() {
    static Observable<int> v(0);
    return v;
}
Observable<int>& OfflineActions::failed() {
    static Observable<int> v(0);
    return v;
}
Json QueuedAction::toJson() const { return Json::object(); }
std::optional<QueuedAction> QueuedAction::fromJson(const Json&) { return std::nullopt; }
QString OfflineActions::key() { return {}; }
QCoro::Task<bool> OfflineActions::sendOrQueue(Json, QString, QString, QString) { co_return false; }
QCoro::Task<> OfflineActions::enqueue(QueuedAction) { co_return; }
QCoro::Task<QList<QueuedAction>> OfflineActions::all() { co_return {}; }
QCoro::Task<int> OfflineActions::sync() { co_return 0; }
QCoro::Task<> OfflineActions::retry(QString) { co_return; }
QCoro::Task<> OfflineActions::discard(QString) { co_return; }
QCoro::Task<> OfflineActions::refreshCount() { co_return; }
void OfflineActions::resetForTests() {}

}  // namespace norix
