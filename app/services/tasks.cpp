/*
 * Keeps a process-wide register of the detached tasks still running: a DetachedTaskMark adds its
 * name when made and removes it when destroyed, and runningDetachedTasks copies the names under
 * the same mutex.
 */
#include "app/services/tasks.h"

#include <QMutex>
#include <QMutexLocker>
#include <map>

#include "app/services/logging.h"

namespace norix {

void logTaskFailure(const QString& what, const QString& message) {
    qCWarning(lcTasks).noquote() << "failed:" << what << "-" << message;
}

namespace {
struct Running {
    QMutex lock;
    quint64 next = 0;
    std::map<quint64, QString> names;
};
Running& running() {
    static Running r;
    return r;
}
}  // namespace

QStringList runningDetachedTasks() {
    Running& r = running();
    QMutexLocker locked(&r.lock);
    QStringList out;
    // The map is sorted by id and ids only rise, which gives the order of starting.
    for (const auto& [id, name] : r.names) out << name;
    return out;
}

namespace detail {
DetachedTaskMark::DetachedTaskMark(const QString& what) {
    Running& r = running();
    QMutexLocker locked(&r.lock);
    // Keyed by number, so two tasks with the same name stay apart and each mark erases only its
    // own entry.
    id_ = ++r.next;
    r.names.emplace(id_, what);
}

DetachedTaskMark::~DetachedTaskMark() {
    Running& r = running();
    QMutexLocker locked(&r.lock);
    r.names.erase(id_);
}
}  // namespace detail

}  // namespace norix
