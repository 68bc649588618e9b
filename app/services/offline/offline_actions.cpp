/*
 * Sends a change to the back-end at once and, when no usable answer comes, keeps it in a
 * per-business queue that a later run posts again. sendOrQueue and sync both post through
 * postWithin: the first passes refusals on to its caller, the second records them on the queued
 * entry. sync works from a snapshot and holds the queue lock only around its looks and changes,
 * not during a post, so the queue can change under it. It therefore looks every record up again by
 * its reference before posting and before applying the answer.
 */
#include "app/services/offline/offline_actions.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_log.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/offline/queue_records.h"
#include "app/services/offline/queue_run.h"
#include "app/services/offline/queue_store.h"

namespace norix {

namespace {
const QString kPrefix = QStringLiteral("offline_actions");

// An upload run writes back after this many acceptances, or this long after
// its last write-back, whichever comes first.
constexpr qsizetype kWriteBackEvery = 25;
// Looked at only after an answer has been applied; no timer runs, so one slow post can stretch the
// gap well past this.
constexpr qint64 kWriteBackAfterMs = 500;

// Binds the shared queue code to this queue's key, its two counters and the "saved_at" field;
// built on the first call and reused after that.
const QueueRecords<QueuedAction>& records() {
    static const QueueRecords<QueuedAction> r(&OfflineActions::key, &OfflineActions::pending,
                                              &OfflineActions::failed, &QueuedAction::savedAt);
    return r;
}

// UTC with milliseconds in a fixed layout, so comparing two of these texts compares their times.
// The ordering in sync relies on that.
QString nowIso() {
    return QDateTime::fromMSecsSinceEpoch(DevicePolicy::nowMs(), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

// POST within the named limit. As ApiService::request, except that any 2xx
// answer is accepted (also an empty 201 or 204) and that no answer within the
// limit counts as no connection.
QCoro::Task<> postWithin(QString path, Json body) {
    const auto token = co_await ApiService::getToken();
    // Thrown before anything is sent. As a 401 it makes sendOrQueue throw without queueing, and
    // makes sync stop with the record still waiting.
    if (!token)
        throw ApiException(QString::fromUtf8(ApiService::kNotSignedInText), 401, std::nullopt,
                           false);
    const QString method = QStringLiteral("POST");
    const QUrl address = ApiService::url(path);
    const HeaderList sent = ApiService::headers();
    const QByteArray payload = toJsonBytes(body);
    const auto limit = ApiService::limitFor(OfflineActions::kPostLimit);
    const HttpAnswer answer = co_await ApiService::exchange(method, address, sent, payload, limit);

    // A refusal such as 422 still proves that the back-end was reached. A 503, or a status of 0,
    // does not count as contact.
    if (answer.status >= 1 && answer.status <= 499) DevicePolicy::markOnline();
    if (answer.status == 401) {
        // Awaited before the throw, so whoever catches the 401 runs after the session has been
        // ended.
        co_await ApiService::endSession();
        throw ApiException(QString::fromUtf8(ApiService::kSessionEndedText), 401, answer.object);
    }
    if (answer.status >= 200 && answer.status <= 299) co_return;
    throw ApiException(ApiService::errorMessage(
                           answer.object, QStringLiteral("Request failed (%1)").arg(answer.status)),
                       answer.status, answer.object);
}

// Accepted takes the record out of the queue, Refused keeps it there as failed and lets the run go
// on, Stop ends the run and leaves the record as it was.
enum class Outcome { Accepted, Refused, Stop };

struct PostResult {
    Outcome outcome = Outcome::Accepted;
    QString message;
};

// Turns each failure into a value, so sync decides on an outcome and needs no exception handling
// around its locks.
QCoro::Task<PostResult> post(QString path, Json body) {
    PostResult r;
    try {
        co_await postWithin(std::move(path), std::move(body));
    } catch (const ApiException& e) {
        // An exception that carries a 2xx status still means the record was taken, so it must not
        // be posted again.
        if (e.status() >= 200 && e.status() <= 299)
            r = {Outcome::Accepted, {}};
        else if (e.status() == 401 || e.status() >= 500)
            r = {Outcome::Stop, e.message()};
        else
            r = {Outcome::Refused, e.message()};
    } catch (const std::exception& e) {
        r = {Outcome::Stop, QString::fromUtf8(e.what())};
    }
    co_return r;
}
}  // namespace

bool OfflineActions::running = false;

Observable<int>& OfflineActions::pending() {
    static Observable<int> v(0);
    return v;
}

Observable<int>& OfflineActions::failed() {
    static Observable<int> v(0);
    return v;
}

Json QueuedAction::toJson() const {
    Json j = Json::object();
    j["client_ref"] = clientRef.toStdString();
    j["kind"] = kind.toStdString();
    j["path"] = path.toStdString();
    j["body"] = body;
    j["summary"] = summary.toStdString();
    j["saved_at"] = savedAt.toStdString();
    j["status"] = status.toStdString();
    j["error"] = error ? Json(error->toStdString()) : Json(nullptr);
    return j;
}

// Gives nothing unless the five required fields have the right type and the readers of summary,
// status and error accept theirs too. sync passes such an entry over and leaves it in the store.
std::optional<QueuedAction> QueuedAction::fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const Json& ref = field(j, "client_ref");
    const Json& kind = field(j, "kind");
    const Json& path = field(j, "path");
    const Json& body = field(j, "body");
    const Json& savedAt = field(j, "saved_at");
    if (!ref.is_string() || !kind.is_string() || !path.is_string() || !body.is_object() ||
        !savedAt.is_string())
        return std::nullopt;
    QueuedAction a;
    a.clientRef = toText(ref);
    a.kind = toText(kind);
    a.path = toText(path);
    a.body = body;
    a.savedAt = toText(savedAt);
    if (!readOptionalText(j, "summary", a.summary) || !readOptionalText(j, "status", a.status) ||
        !readOptionalError(j, a.error))
        return std::nullopt;
    return a;
}

// Follows whoever is signed in at the moment of the call, which is why sync fixes the key once for
// its whole run.
QString OfflineActions::key() {
    return QueueStore::scopedKey(kPrefix);
}

QCoro::Task<bool> OfflineActions::sendOrQueue(Json body, QString kind, QString path,
                                              QString summary) {
    if (!body.is_object()) throw std::invalid_argument("the record to send is not an object");
    const Json& given = field(body, "client_ref");
    if (!given.is_null() && !given.is_string())
        throw std::invalid_argument("the record's client_ref is not a text");
    // Fixed before the first post. A post that timed out may still have been taken, and the queued
    // repeat then carries the same reference, by which the back-end knows it.
    const QString ref = given.is_string() ? toText(given) : OfflineSales::newRef();
    Json copy = body;
    copy["client_ref"] = ref.toStdString();

    // C++ does not allow co_await inside a catch handler, so the handlers only set this and the
    // queueing happens after them.
    bool queue = false;
    try {
        co_await postWithin(path, copy);
        co_return true;
    } catch (const ApiException& e) {
        if (e.status() >= 200 && e.status() <= 299) co_return true;
        // Includes the 401 of an ended session: the caller gets the error and nothing is queued. A
        // 500 or 503 goes on to the queue.
        if (e.status() < 500) throw;
        queue = true;
    } catch (const std::exception& e) {
        qCInfo(lcOffline).noquote() << "posting to" << path << "failed, queued:" << e.what();
        queue = true;
    }
    if (!queue) co_return true;
    QueuedAction action;
    action.clientRef = ref;
    action.kind = kind;
    action.path = path;
    action.body = copy;
    action.summary = summary;
    action.savedAt = nowIso();
    // False is returned only after this has finished; a failure to store the record reaches the
    // caller instead.
    co_await enqueue(std::move(action));
    co_return false;
}

QCoro::Task<> OfflineActions::enqueue(QueuedAction action) {
    return records().enqueue(std::move(action));
}

QCoro::Task<QList<QueuedAction>> OfflineActions::all() {
    return records().all();
}

QCoro::Task<int> OfflineActions::sync() {
    // A second call during a run returns 0 at once rather than posting the same records twice.
    if (running) co_return 0;
    running = true;
    const RunFlags flags(running, nullptr);

    const RunScope scope(key());
    // The stored text is kept beside the parsed action so that a later change to the entry can be
    // noticed.
    struct Candidate {
        QueuedAction action;
        QByteArray text;
    };
    std::vector<Candidate> queued;
    // The read of the held queue the run's changes were made in.
    quint64 seen = 0;
    {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const StoredQueue& q = *co_await records().load(scope.key);
        seen = q.generation;
        for (const QueueEntry& e : q.entries) {
            auto a = QueuedAction::fromJson(e.value);
            if (a && a->status == QLatin1String("queued"))
                queued.push_back({std::move(*a), e.text});
        }
    }
    // Stable, so records with the same "saved_at" keep their stored order.
    std::stable_sort(queued.begin(), queued.end(), [](const Candidate& a, const Candidate& b) {
        return a.action.savedAt < b.action.savedAt;
    });

    // Accepted since the last write-back: applied in memory only. A crash
    // posts these again; the back-end knows them by their reference.
    QStringList unwritten;
    bool dirty = false;
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    // Under the lock: the held queue with the run's unwritten acceptances in
    // it, also when it was read again from the store since.
    const auto heldQueue = [&]() -> QCoro::Task<StoredQueue*> {
        StoredQueue* q = co_await records().held(scope.key);
        // A fresh read from the store still holds records that were accepted but not yet written
        // back. Removing them again keeps the next save from bringing them back.
        if (q->generation != seen) {
            for (const QString& ref : unwritten) q->remove(ref);
            seen = q->generation;
        }
        co_return q;
    };

    int sent = 0;
    for (const Candidate& snapshot : queued) {
        if (!scope.stillCurrent()) {
            qCInfo(lcOffline)
                << "upload of waiting changes stopped: the session or business changed";
            // Leaves the loop rather than the function, so acceptances not yet written are still
            // saved below, under the key the run began with.
            break;
        }
        bool stillWaiting = false;
        {
            co_await QueueStore::lock();
            const QueueLockRelease release;
            StoredQueue& q = *co_await heldQueue();
            const auto it = q.find(snapshot.action.clientRef);
            // A record that was discarded or altered since the snapshot is skipped, because the
            // copy in hand is no longer what the queue holds.
            stillWaiting = it != q.entries.end() && it->text == snapshot.text;
        }
        if (!stillWaiting) continue;

        const PostResult r = co_await post(snapshot.action.path, snapshot.action.body);
        if (r.outcome == Outcome::Stop) break;
        {
            co_await QueueStore::lock();
            const QueueLockRelease release;
            StoredQueue& q = *co_await heldQueue();
            const QString& ref = snapshot.action.clientRef;
            if (r.outcome == Outcome::Accepted) {
                q.remove(ref);
                unwritten << ref;
            } else {
                // The record stays with its message, and later runs pass it over because they take
                // only the status "queued".
                QueueRecords<QueuedAction>::change(q, ref, [&r](QueuedAction& a) {
                    a.status = QStringLiteral("failed");
                    a.error = r.message;
                });
            }
            dirty = true;
            // A refusal is written at once: heldQueue can reapply acceptances after a new read,
            // but not a failed mark. With quick posts and no refusals, 40 acceptances are saved at
            // the 25th and the last 15 after the loop.
            if (r.outcome != Outcome::Accepted || unwritten.size() >= kWriteBackEvery ||
                sinceWrite.elapsed() >= kWriteBackAfterMs) {
                co_await records().save(scope.key, q);
                dirty = false;
                unwritten.clear();
                sinceWrite.restart();
            }
        }
        if (r.outcome == Outcome::Accepted) ++sent;
    }
    // Saves the acceptances left since the last write-back, also when the loop ended early.
    if (dirty) {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        StoredQueue& q = *co_await heldQueue();
        co_await records().save(scope.key, q);
    }
    co_return sent;
}

QCoro::Task<> OfflineActions::retry(QString ref) {
    return records().retry(std::move(ref));
}

QCoro::Task<> OfflineActions::discard(QString ref) {
    return records().discard(std::move(ref));
}

QCoro::Task<> OfflineActions::refreshCount() {
    return records().refreshCount();
}

void OfflineActions::resetForTests() {
    running = false;
    pending().set(0);
    failed().set(0);
    QueueStore::resetForTests();
}

}  // namespace norix
