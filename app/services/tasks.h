// Helpers for asynchronous steps.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>

namespace norix {

void logTaskFailure(const QString& what, const QString& message);

// The names of the tasks started through startDetached that have not ended
// yet, in the order they started. Tests drain them before the process ends.
QStringList runningDetachedTasks();

namespace detail {
// Counts one detached task from its start to its end (or the destruction of
// its frame).
class DetachedTaskMark {
  public:
    explicit DetachedTaskMark(const QString& what);
    ~DetachedTaskMark();
    DetachedTaskMark(const DetachedTaskMark&) = delete;
    DetachedTaskMark& operator=(const DetachedTaskMark&) = delete;

  private:
    quint64 id_;
};

template <class T>
QCoro::Task<> runGuarded(QCoro::Task<T> task, QString what) {
    const DetachedTaskMark mark(what);
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logTaskFailure(what, QString::fromUtf8(e.what()));
    } catch (...) {
        logTaskFailure(what, QStringLiteral("unknown failure"));
    }
}
}  // namespace detail

// Starts a task that nobody awaits. Every failure is caught and logged, so an
// escaped exception never ends the process.
template <class T>
void startDetached(QCoro::Task<T>&& task, const QString& what) {
    detail::runGuarded(std::move(task), what);
}

// After a co_await inside a view, the view may be gone. Take a guard before
// awaiting and test it after: `auto alive = stillShown(this); co_await ...;
// if (!alive) co_return;`
class StillShown {
  public:
    explicit StillShown(QObject* o) : p_(o) {}
    explicit operator bool() const { return !p_.isNull(); }

  private:
    QPointer<QObject> p_;
};

inline StillShown stillShown(QObject* o) {
    return StillShown(o);
}

}  // namespace norix
