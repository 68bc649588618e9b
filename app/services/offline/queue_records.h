// The record readers both device queues use around the queue store: a queue
// of one record type (QueuedSale, QueuedAction) read from the store, counted
// into its pending and failed counters, listed oldest first, appended to,
// put back to "queued" and discarded, each whole operation one serialised
// read-change-write under the queue lock. The records keep their own stored
// form (toJson, fromJson); this only reads and writes them.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <functional>
#include <optional>

#include "app/services/json.h"
#include "app/services/observable.h"
#include "app/services/offline/queue_store.h"

namespace norix {

// The optional keys of a stored record. Each gives false when the key is
// there with a value of the wrong type (the record is then unreadable), and
// leaves `out` as it was when the key is absent.
// A text.
bool readOptionalText(const Json& record, const char* key, QString& out);
// "error": a text, or null for none.
bool readOptionalError(const Json& record, std::optional<QString>& out);

template <typename Record>
class QueueRecords {
  public:
    using Counter = Observable<int>& (*)();
    using Key = QString (*)();

    // `key` gives the queue's key, taken once the lock is held, so an
    // operation that waited for the lock works on the business signed in
    // then; `order` is the record's time text that lists it ("sold_at",
    // "saved_at"); `reader` reads the stored text (SecureStore::readStrict
    // when none is given).
    QueueRecords(Key key, Counter pending, Counter failed, QString Record::*order,
                 QueueStore::Reader reader = {})
        : key_(key),
          pending_(pending),
          failed_(failed),
          order_(order),
          reader_(std::move(reader)) {}

    static bool readable(const Json& j) { return Record::fromJson(j).has_value(); }

    // The readable records, in stored order.
    static QList<Record> recordsOf(const StoredQueue& q) {
        QList<Record> out;
        for (const QueueEntry& e : q.entries) {
            if (auto r = Record::fromJson(e.value)) out.append(std::move(*r));
        }
        return out;
    }

    // Every stored record with the reference, changed in place.
    static void change(StoredQueue& q, const QString& ref,
                       const std::function<void(Record&)>& edit) {
        for (QueueEntry& e : q.entries) {
            if (e.ref != ref) continue;
            auto r = Record::fromJson(e.value);
            if (!r) continue;
            edit(*r);
            e = QueueEntry::of(r->toJson());
        }
    }

    // Sets the counters from the queue: every entry, and those "failed".
    void count(const StoredQueue& q) const {
        int failed = 0;
        for (const QueueEntry& e : q.entries) {
            if (toText(e.value, "status") == QLatin1String("failed")) ++failed;
        }
        pending_().set(static_cast<int>(q.entries.size()));
        failed_().set(failed);
    }

    // With the lock held: the queue, checked against the store.
    QCoro::Task<StoredQueue*> load(QString key) const {
        return QueueStore::open(std::move(key), readable, reader_);
    }
    // With the lock held: the queue as held, for the steps of an upload run
    // between its posts.
    QCoro::Task<StoredQueue*> held(QString key) const {
        return QueueStore::open(std::move(key), readable, reader_, false);
    }
    // With the lock held: writes the held queue, then sets the counters from
    // what was written.
    QCoro::Task<> save(QString key, const StoredQueue& q) const {
        co_await QueueStore::write(key);
        count(q);
    }

    // The readable records, oldest first (stored order among equal times).
    QCoro::Task<QList<Record>> all() const {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const QString key = key_();
        const StoredQueue& q = *co_await load(key);
        QList<Record> out = recordsOf(q);
        const auto order = order_;
        std::stable_sort(out.begin(), out.end(),
                         [order](const Record& a, const Record& b) { return a.*order < b.*order; });
        co_return out;
    }

    // Appends the record unless its reference is already stored.
    QCoro::Task<> enqueue(Record record) const {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const QString key = key_();
        StoredQueue& q = *co_await load(key);
        if (q.find(record.clientRef) != q.entries.end()) co_return;
        q.entries.push_back(QueueEntry::of(record.toJson()));
        co_await save(key, q);
    }

    // Every record with the reference becomes "queued" with no error.
    QCoro::Task<> retry(QString ref) const {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const QString key = key_();
        StoredQueue& q = *co_await load(key);
        change(q, ref, [](Record& r) {
            r.status = QStringLiteral("queued");
            r.error.reset();
        });
        co_await save(key, q);
    }

    // Removes every entry with the reference.
    QCoro::Task<> discard(QString ref) const {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const QString key = key_();
        StoredQueue& q = *co_await load(key);
        q.remove(ref);
        co_await save(key, q);
    }

    // Counts the stored queue into the counters; writes nothing.
    QCoro::Task<> refreshCount() const {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const QString key = key_();
        const StoredQueue& q = *co_await load(key);
        count(q);
    }

  private:
    Key key_;
    Counter pending_;
    Counter failed_;
    QString Record::*order_;
    QueueStore::Reader reader_;
};

}  // namespace norix
