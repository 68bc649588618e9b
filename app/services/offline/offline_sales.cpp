#include "app/services/offline/offline_sales.h"

#include <openssl/rand.h>

#include <QElapsedTimer>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_log.h"
#include "app/services/offline/queue_records.h"
#include "app/services/offline/queue_run.h"
#include "app/services/offline/queue_store.h"
#include "app/services/secure_store.h"

namespace norix {

namespace {
const QString kPrefix = QStringLiteral("offline_sales");

// An upload run writes back after this many acceptances, or this long after
// its last write-back, whichever comes first.
constexpr qsizetype kWriteBackEvery = 25;
constexpr qint64 kWriteBackAfterMs = 500;

bool isText(const Json& j) {
    return j.is_string();
}

// The stored text of the business's queue. The first read by a user with a
// tenant id moves a queue left by an older version under the plain key to
// the business's key.
QCoro::Task<std::optional<QString>> readMovingOldKey(QString key) {
    std::optional<QString> text = co_await SecureStore::readStrict(key);
    if (!text && QueueStore::hasTenant()) {
        const QString oldKey = QString::fromUtf8(OfflineSales::kOldKey);
        const std::optional<QString> old = co_await SecureStore::readStrict(oldKey);
        if (old) {
            co_await SecureStore::write(key, *old);
            co_await SecureStore::remove(oldKey);
            text = old;
        }
    }
    co_return text;
}

// The sale queue's records, read through the old key's move.
const QueueRecords<QueuedSale>& records() {
    static const QueueRecords<QueuedSale> r(&OfflineSales::key, &OfflineSales::pending,
                                            &OfflineSales::failed, &QueuedSale::soldAt,
                                            readMovingOldKey);
    return r;
}

// What became of one post.
enum class Outcome { Accepted, Approval, Refused, SessionEnded, ServerError, NoConnection };

struct PostResult {
    Outcome outcome = Outcome::Accepted;
    QString message;
};

QCoro::Task<PostResult> postSale(Json body) {
    PostResult r;
    try {
        co_await ApiService::postInvoice(std::move(body));
        co_return r;
    } catch (const ApprovalRequired& e) {
        r = {Outcome::Approval, e.message()};
    } catch (const ApiException& e) {
        if (e.status() >= 200 && e.status() <= 299)
            r = {Outcome::Accepted, {}};
        else if (e.status() == 401)
            r = {Outcome::SessionEnded, e.message()};
        else if (e.status() >= 500)
            r = {Outcome::ServerError, e.message()};
        else
            r = {Outcome::Refused, e.message()};
    } catch (const NetworkUnavailable& e) {
        r = {Outcome::NoConnection, e.message()};
    } catch (const TransportFailure& e) {
        r = {Outcome::NoConnection, e.message()};
    }
    co_return r;
}

// Applies one post's outcome to every stored entry with the reference.
void apply(StoredQueue& q, const QString& ref, const PostResult& r) {
    if (r.outcome == Outcome::Accepted) {
        q.remove(ref);
        return;
    }
    QueueRecords<QueuedSale>::change(q, ref, [&r](QueuedSale& sale) {
        switch (r.outcome) {
            case Outcome::Approval:
                sale.status = QStringLiteral("failed");
                sale.error = r.message;
                break;
            case Outcome::Refused:
                sale.status = QStringLiteral("failed");
                sale.error = r.message;
                ++sale.attempts;
                break;
            case Outcome::ServerError:
            case Outcome::NoConnection:
                ++sale.attempts;
                break;
            case Outcome::Accepted:
            case Outcome::SessionEnded:
                break;
        }
    });
}

// A sale the run means to post, with the text it was stored as when the run
// began.
struct Candidate {
    QueuedSale sale;
    QByteArray text;
};
}  // namespace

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

QString ClientRef::base36(qint64 value) {
    if (value <= 0) return QStringLiteral("0");
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out;
    while (value > 0) {
        out.prepend(QLatin1Char(kDigits[value % 36]));
        value /= 36;
    }
    return out;
}

QString ClientRef::build(qint64 ms, const std::array<quint16, 8>& random) {
    QString out = base36(ms) + u'-';
    for (const quint16 v : random) out += QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
    return out;
}

Json QueuedSale::toJson() const {
    Json j = Json::object();
    j["client_ref"] = clientRef.toStdString();
    j["sold_at"] = soldAt.toStdString();
    j["body"] = body;
    j["total"] = total;
    j["summary"] = summary.toStdString();
    j["status"] = status.toStdString();
    j["error"] = error ? Json(error->toStdString()) : Json(nullptr);
    j["attempts"] = attempts;
    return j;
}

std::optional<QueuedSale> QueuedSale::fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const Json& ref = field(j, "client_ref");
    const Json& soldAt = field(j, "sold_at");
    const Json& body = field(j, "body");
    const Json& total = field(j, "total");
    if (!isText(ref) || !isText(soldAt) || !body.is_object() || !total.is_number())
        return std::nullopt;
    QueuedSale s;
    s.clientRef = toText(ref);
    s.soldAt = toText(soldAt);
    s.body = body;
    s.total = total.get<double>();
    if (!readOptionalText(j, "summary", s.summary) || !readOptionalText(j, "status", s.status) ||
        !readOptionalError(j, s.error))
        return std::nullopt;
    if (j.contains("attempts")) {
        const Json& a = j["attempts"];
        if (!a.is_number()) return std::nullopt;
        s.attempts = a.is_number_float() ? static_cast<qint64>(a.get<double>()) : a.get<qint64>();
    }
    return s;
}

QString OfflineSales::key() {
    return QueueStore::scopedKey(kPrefix);
}

QCoro::Task<QList<QueuedSale>> OfflineSales::all() {
    return records().all();
}

QCoro::Task<> OfflineSales::enqueue(QueuedSale sale) {
    return records().enqueue(std::move(sale));
}

QCoro::Task<> OfflineSales::retry(QString ref) {
    return records().retry(std::move(ref));
}

QCoro::Task<> OfflineSales::discard(QString ref) {
    return records().discard(std::move(ref));
}

QCoro::Task<> OfflineSales::refreshCount() {
    return records().refreshCount();
}

QCoro::Task<SyncResult> OfflineSales::sync() {
    if (running) co_return SyncResult{};
    running = true;
    syncing().set(true);
    const RunFlags flags(running, &syncing());

    const RunScope scope(key());
    std::vector<Candidate> queued;
    // The read of the held queue the run's changes were made in.
    quint64 seen = 0;
    {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const StoredQueue& q = *co_await records().load(scope.key);
        seen = q.generation;
        for (const QueueEntry& e : q.entries) {
            auto s = QueuedSale::fromJson(e.value);
            if (s && s->status == QLatin1String("queued"))
                queued.push_back({std::move(*s), e.text});
        }
    }
    std::stable_sort(queued.begin(), queued.end(), [](const Candidate& a, const Candidate& b) {
        return a.sale.soldAt < b.sale.soldAt;
    });

    SyncResult result;
    std::size_t at = 0;
    // The outcome of the last post, not yet applied.
    std::optional<std::pair<QString, PostResult>> outcome;
    // Accepted since the last write-back: applied in memory only. A crash
    // sends these again; the back-end knows them by their reference.
    QStringList unwritten;
    bool dirty = false;
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    std::exception_ptr failure;
    bool stop = false;
    while (true) {
        // The outcome of the last post goes into the queue as held now (so
        // changes made during the post survive), and the next sale is taken
        // only while it is still stored, unchanged, waiting (one discarded,
        // refused or changed since the run began is passed over). Acceptances
        // are written back in batches; a refusal, a stop and the end of the
        // run are written at once. A refused write-back ends the run.
        const Candidate* next = nullptr;
        {
            co_await QueueStore::lock();
            const QueueLockRelease release;
            StoredQueue& q = *co_await records().held(scope.key);
            if (q.generation != seen) {
                // Read again from the store (a refused write, a change of
                // session): the acceptances not yet written are not in it.
                for (const QString& ref : unwritten) q.remove(ref);
                seen = q.generation;
            }
            bool writeNow = false;
            if (outcome) {
                apply(q, outcome->first, outcome->second);
                dirty = true;
                if (outcome->second.outcome == Outcome::Accepted)
                    unwritten << outcome->first;
                else
                    writeNow = true;
                outcome.reset();
            }
            while (!stop && at < queued.size()) {
                const Candidate& candidate = queued[at++];
                const auto it = q.find(candidate.sale.clientRef);
                if (it != q.entries.end() && it->text == candidate.text) {
                    next = &candidate;
                    break;
                }
            }
            const bool ending = !next || !scope.stillCurrent();
            if (dirty && (writeNow || ending || unwritten.size() >= kWriteBackEvery ||
                          sinceWrite.elapsed() >= kWriteBackAfterMs)) {
                co_await records().save(scope.key, q);
                dirty = false;
                unwritten.clear();
                sinceWrite.restart();
            }
        }
        if (!next) break;
        if (!scope.stillCurrent()) {
            qCInfo(lcOffline) << "sale upload stopped: the session or business changed";
            break;
        }

        Json body = next->sale.body;
        body["client_ref"] = next->sale.clientRef.toStdString();
        body["sold_at"] = next->sale.soldAt.toStdString();
        PostResult r;
        try {
            r = co_await postSale(std::move(body));
        } catch (...) {
            // Ends the run; what was accepted before is still written back.
            failure = std::current_exception();
            stop = true;
            continue;
        }
        if (r.outcome == Outcome::SessionEnded) {
            stop = true;
            continue;
        }
        if (r.outcome == Outcome::Accepted) ++result.sent;
        if (r.outcome == Outcome::Approval || r.outcome == Outcome::Refused) ++result.failed;
        if (r.outcome == Outcome::ServerError || r.outcome == Outcome::NoConnection) {
            result.offline = true;
            stop = true;
        }
        outcome.emplace(next->sale.clientRef, r);
    }
    if (failure) std::rethrow_exception(failure);
    if (result.sent > 0 && !result.offline)
        lastSynced().set(QDateTime::fromMSecsSinceEpoch(DevicePolicy::nowMs()).toLocalTime());
    co_return result;
}

QString OfflineSales::newRef() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the secure random source failed");
    std::array<quint16, 8> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<quint16>((unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1]);
    return ClientRef::build(DevicePolicy::nowMs(), values);
}

void OfflineSales::resetForTests() {
    running = false;
    pending().set(0);
    failed().set(0);
    syncing().set(false);
    lastSynced().set(std::nullopt);
    QueueStore::resetForTests();
}

}  // namespace norix
