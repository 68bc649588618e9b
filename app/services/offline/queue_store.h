// The store shared by the device queues: each queue is one JSON array of
// objects under one secure-store key. Every read-change-write of any queue
// runs under one lock (QueueLock), so two operations never interleave between
// their read and their write.
//
// The decoded queue is held in memory, each entry with the text it is stored
// as, so a change costs no decode and a write only joins texts. An operation
// still reads the stored text first and decodes it again only when it is not
// the text last read or written (changed elsewhere); the steps of an upload
// run use what is held without reading. What is held belongs to the
// signed-in user and business it was read for: it is dropped when either
// changes, and after any refused write, so an old copy is never written over
// a newer one.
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

// One readable entry: its object, its "client_ref" and its stored text.
struct QueueEntry {
    Json value;
    QString ref;
    QByteArray text;

    static QueueEntry of(Json value);
};

// One queue as read from the store.
struct StoredQueue {
    // The readable entries, in stored order.
    std::vector<QueueEntry> entries;
    // What could not be read, as text; kept aside at the next write.
    QStringList unreadable;
    // Changes each time the queue is read from the store again: a change of
    // the queue made in memory before that is not in it.
    quint64 generation = 0;

    std::vector<QueueEntry>::iterator find(const QString& ref);
    // Removes every entry with the reference.
    void remove(const QString& ref);
    // The stored form: the entries' texts joined into one JSON array.
    QString text() const;
};

class QueueStore {
  public:
    using Readable = std::function<bool(const Json&)>;
    using Reader = std::function<QCoro::Task<std::optional<QString>>(QString key)>;

    static AsyncMutex::Awaiter lock();
    static bool locked();

    // "<prefix>:" + the signed-in user's "tenant_id" as it stands in the
    // record ("0" when there is none).
    static QString scopedKey(const QString& prefix);
    // Whether the signed-in user record has a "tenant_id" that is not null.
    static bool hasTenant();

    // Decodes stored text (nothing stored: an empty queue).
    static StoredQueue decode(const std::optional<QString>& text, const Readable& readable);
    // With the lock held: the queue under `key` as held in memory. With
    // `check`, the stored text is read first (with `reader`,
    // SecureStore::readStrict when none is given) and decoded again unless it
    // is the text last read or written; without, it is read only when nothing
    // is held for the key and the signed-in user and business. Throws
    // SecureStoreUnreadable. The queue stays valid until the lock is released.
    static QCoro::Task<StoredQueue*> open(QString key, Readable readable, Reader reader = {},
                                          bool check = true);
    // With the lock held: keeps the unreadable text of the held queue aside,
    // then writes its entries under `key`. Throws when either write is
    // refused; the queue is then no longer held, so the next open reads it
    // again.
    static QCoro::Task<> write(QString key);

    static void resetForTests();
};

}  // namespace norix
