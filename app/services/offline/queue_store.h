// The store shared by the device queues: each queue is one JSON array of
// objects under one secure-store key. Every read-change-write of any queue
// runs under one lock (QueueLock), so two operations never interleave between
// their read and their write.
//
// Reads are strict: a secure store that cannot be read throws
// SecureStoreUnreadable and the operation writes nothing. Stored text that
// cannot be read as queue entries (not JSON, not an array, an entry of the
// wrong shape) is never written over: before the next write replaces the
// queue it is appended under the key followed by ":unreadable", and the
// readable entries go on.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "app/services/json.h"

namespace norix {

// A lock for coroutines on the UI thread: waiters are resumed one at a time,
// in the order they came, from the event loop.
class AsyncMutex {
  public:
    struct Awaiter {
        AsyncMutex& mutex;
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() noexcept {}
    };
    Awaiter lock() { return Awaiter{*this}; }
    void unlock();
    bool held() const { return held_; }
    void resetForTests();

  private:
    bool held_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

// Releases the queue lock when it goes out of scope. Take it right after
// `co_await QueueStore::lock()`.
class QueueLockRelease {
  public:
    QueueLockRelease() = default;
    QueueLockRelease(const QueueLockRelease&) = delete;
    QueueLockRelease& operator=(const QueueLockRelease&) = delete;
    ~QueueLockRelease();
};

// One queue as read from the store.
struct StoredQueue {
    // The readable entries, in stored order.
    std::vector<Json> entries;
    // What could not be read, as text; kept aside at the next write.
    QStringList unreadable;
};

class QueueStore {
  public:
    using Readable = std::function<bool(const Json&)>;

    static AsyncMutex::Awaiter lock();
    static bool locked();

    // "<prefix>:" + the signed-in user's "tenant_id" as it stands in the
    // record ("0" when there is none).
    static QString scopedKey(const QString& prefix);
    // Whether the signed-in user record has a "tenant_id" that is not null.
    static bool hasTenant();

    // Decodes stored text (nothing stored: an empty queue).
    static StoredQueue decode(const std::optional<QString>& text, const Readable& readable);
    // Reads and decodes the queue under `key`. Throws SecureStoreUnreadable.
    static QCoro::Task<StoredQueue> read(QString key, Readable readable);
    // Keeps the unreadable text aside, then writes the entries under `key`.
    // Throws when either write is refused (the queue is then unchanged).
    static QCoro::Task<> write(QString key, StoredQueue queue);

    static void resetForTests();
};

}  // namespace norix
