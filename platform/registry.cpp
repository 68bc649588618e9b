/*
 * Holds one process-wide table from plugin name to implementation, plus the registration order,
 * both guarded by one mutex.
 */
#include "platform/registry.h"

#include <map>
#include <mutex>

namespace norix::platform {
namespace {
struct State {
    std::mutex mutex;
    // The type is erased here; the cast back is right because set and find take the name from the
    // same interface.
    std::map<std::string, std::shared_ptr<void>> entries;
    QStringList order;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

void Registry::put(const char* name, std::shared_ptr<void> impl) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.entries[name] = std::move(impl);
    // Registering a, b, then a again leaves the order b, a.
    s.order.removeAll(QString::fromLatin1(name));
    s.order.push_back(QString::fromLatin1(name));
}

std::shared_ptr<void> Registry::lookup(const char* name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.entries.find(name);
    return it == s.entries.end() ? nullptr : it->second;
}

QStringList Registry::registrationOrder() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.order;
}

void Registry::reset() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.entries.clear();
    s.order.clear();
}

}  // namespace norix::platform
