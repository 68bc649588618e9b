// The sale queue: sales the checkout could not post, kept on the device per
// business in the secure store under "offline_sales:" + tenant id, and
// uploaded later in the order they were made, each with its client reference
// and sale time, so the back-end books each sale once and at the right time.
//
// Every change of the stored queue is one serialised read-change-write on the
// shared queue store, so an upload run, enqueue, retry and discard never undo
// each other. A run checks, just before each post, that the sale is still
// held unchanged with status "queued", and writes back after every 25
// accepted sales or half a second, at once after a refusal, and at every
// stop and the end of the run; a crash between write-backs sends those sales
// again, with their references, so the back-end books each once. Enqueue,
// retry and discard write before they return.
// A secure store that cannot be read fails the operation
// (SecureStoreUnreadable) and nothing is written.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "app/services/json.h"
#include "app/services/observable.h"

namespace norix {

// "<ms since 1970 in base 36>-<32 hexadecimal digits>".
class ClientRef {
  public:
    // Lower-case base 36 without leading zeros ("0" for 0).
    static QString base36(qint64 value);
    // The reference of the given time and 8 random values (each 4 digits).
    static QString build(qint64 ms, const std::array<quint16, 8>& random);
};

struct QueuedSale {
    QString clientRef;
    QString soldAt;  // ISO-8601 UTC, ending in "Z"
    Json body = Json::object();
    double total = 0;
    QString summary;
    QString status = QStringLiteral("queued");  // "queued" or "failed"
    std::optional<QString> error;
    qint64 attempts = 0;

    Json toJson() const;
    // Nothing when the object is unreadable (a required key missing, a wrong
    // type under any key).
    static std::optional<QueuedSale> fromJson(const Json& j);
    bool operator==(const QueuedSale&) const = default;
};

struct SyncResult {
    int sent = 0;
    int failed = 0;
    bool offline = false;
    bool operator==(const SyncResult&) const = default;
};

class OfflineSales {
  public:
    static constexpr const char* kOldKey = "offline_sales";

    // Entries in the queue, queued and failed together.
    static Observable<int>& pending();
    // Entries with status "failed".
    static Observable<int>& failed();
    // An upload run is under way.
    static Observable<bool>& syncing();
    // Local time at which the last run that sent something ended online.
    static Observable<std::optional<QDateTime>>& lastSynced();
    // Guards the single upload run.
    static bool running;

    // "offline_sales:" + the signed-in user's tenant id ("0" without one).
    static QString key();

    // Oldest "sold_at" first. Unreadable entries are left out (and kept
    // aside at the next write). Throws SecureStoreUnreadable.
    static QCoro::Task<QList<QueuedSale>> all();
    // Appends the sale unless its reference is already stored.
    static QCoro::Task<> enqueue(QueuedSale sale);
    // One upload run; a second one while a run is under way returns at once
    // with an empty result.
    static QCoro::Task<SyncResult> sync();
    // Every entry with the reference becomes "queued" with no error.
    static QCoro::Task<> retry(QString ref);
    // Removes every entry with the reference.
    static QCoro::Task<> discard(QString ref);
    // Counts the stored queue into pending and failed; writes nothing.
    static QCoro::Task<> refreshCount();
    // A new client reference from the secure random source and the clock.
    static QString newRef();

    static void resetForTests();
};

}  // namespace norix
