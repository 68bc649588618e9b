#include "app/services/offline/offline_sales.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "app/services/api_service.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_log.h"
#include "app/services/offline/queue_run.h"
#include "app/services/offline/queue_store.h"
#include "app/services/secure_store.h"

namespace norix {

namespace {
const QString kPrefix = QStringLiteral("offline_sales");

bool isText(const Json& j) {
    return j.is_string();
}

bool readableSale(const Json& j) {
    return QueuedSale::fromJson(j).has_value();
}

QList<QueuedSale> salesOf(const StoredQueue& q) {
    QList<QueuedSale> out;
    for (const Json& e : q.entries) {
        if (auto s = QueuedSale::fromJson(e)) out.append(std::move(*s));
    }
    return out;
}

void count(const StoredQueue& q) {
    int failed = 0;
    for (const Json& e : q.entries) {
        if (toText(e, "status") == QLatin1String("failed")) ++failed;
    }
    OfflineSales::pending().set(static_cast<int>(q.entries.size()));
    OfflineSales::failed().set(failed);
}

// Reads the business's queue; the caller holds the queue lock. The first read
// by a user with a tenant id moves a queue left by an older version under the
// plain key to the business's key.
QCoro::Task<StoredQueue> load(QString key) {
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
    co_return QueueStore::decode(text, readableSale);
}

// Writes the queue and sets the counters from what was written.
QCoro::Task<> save(QString key, StoredQueue q) {
    int failed = 0;
    for (const Json& e : q.entries) {
        if (toText(e, "status") == QLatin1String("failed")) ++failed;
    }
    const int total = static_cast<int>(q.entries.size());
    co_await QueueStore::write(key, std::move(q));
    OfflineSales::pending().set(total);
    OfflineSales::failed().set(failed);
}

std::vector<Json>::iterator findRef(std::vector<Json>& entries, const QString& ref) {
    return std::find_if(entries.begin(), entries.end(),
                        [&ref](const Json& e) { return toText(e, "client_ref") == ref; });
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
    auto& entries = q.entries;
    if (r.outcome == Outcome::Accepted) {
        entries.erase(
            std::remove_if(entries.begin(), entries.end(),
                           [&ref](const Json& e) { return toText(e, "client_ref") == ref; }),
            entries.end());
        return;
    }
    for (Json& e : entries) {
        if (toText(e, "client_ref") != ref) continue;
        auto sale = QueuedSale::fromJson(e);
        if (!sale) continue;
        switch (r.outcome) {
            case Outcome::Approval:
                sale->status = QStringLiteral("failed");
                sale->error = r.message;
                break;
            case Outcome::Refused:
                sale->status = QStringLiteral("failed");
                sale->error = r.message;
                ++sale->attempts;
                break;
            case Outcome::ServerError:
            case Outcome::NoConnection:
                ++sale->attempts;
                break;
            case Outcome::Accepted:
            case Outcome::SessionEnded:
                break;
        }
        e = sale->toJson();
    }
}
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
    if (j.contains("summary")) {
        if (!isText(j["summary"])) return std::nullopt;
        s.summary = toText(j["summary"]);
    }
    if (j.contains("status")) {
        if (!isText(j["status"])) return std::nullopt;
        s.status = toText(j["status"]);
    }
    if (j.contains("error")) {
        const Json& e = j["error"];
        if (e.is_string())
            s.error = toText(e);
        else if (!e.is_null())
            return std::nullopt;
    }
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
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const StoredQueue q = co_await load(key());
    QList<QueuedSale> out = salesOf(q);
    std::stable_sort(out.begin(), out.end(),
                     [](const QueuedSale& a, const QueuedSale& b) { return a.soldAt < b.soldAt; });
    co_return out;
}

QCoro::Task<> OfflineSales::enqueue(QueuedSale sale) {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const QString k = key();
    StoredQueue q = co_await load(k);
    if (findRef(q.entries, sale.clientRef) != q.entries.end()) co_return;
    q.entries.push_back(sale.toJson());
    co_await save(k, std::move(q));
}

QCoro::Task<> OfflineSales::retry(QString ref) {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const QString k = key();
    StoredQueue q = co_await load(k);
    for (Json& e : q.entries) {
        if (toText(e, "client_ref") != ref) continue;
        auto s = QueuedSale::fromJson(e);
        s->status = QStringLiteral("queued");
        s->error.reset();
        e = s->toJson();
    }
    co_await save(k, std::move(q));
}

QCoro::Task<> OfflineSales::discard(QString ref) {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const QString k = key();
    StoredQueue q = co_await load(k);
    auto& entries = q.entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&ref](const Json& e) { return toText(e, "client_ref") == ref; }),
                  entries.end());
    co_await save(k, std::move(q));
}

QCoro::Task<> OfflineSales::refreshCount() {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const StoredQueue q = co_await load(key());
    count(q);
}

QCoro::Task<SyncResult> OfflineSales::sync() {
    if (running) co_return SyncResult{};
    running = true;
    syncing().set(true);
    const RunFlags flags(running, &syncing());

    const RunScope scope(key());
    QList<QueuedSale> queued;
    {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const StoredQueue q = co_await load(scope.key);
        for (const QueuedSale& s : salesOf(q)) {
            if (s.status == QLatin1String("queued")) queued.append(s);
        }
    }
    std::stable_sort(queued.begin(), queued.end(),
                     [](const QueuedSale& a, const QueuedSale& b) { return a.soldAt < b.soldAt; });

    SyncResult result;
    qsizetype at = 0;
    // The outcome of the last post, not yet written back.
    std::optional<std::pair<QString, PostResult>> outcome;
    bool stop = false;
    while (true) {
        // One read and one write per sale, under the lock: the outcome of the
        // last post goes into what is stored now (so changes made during the
        // post survive), and the next sale is taken only while it is still
        // stored, unchanged, waiting (one discarded, refused or changed since
        // the run began is passed over). A refused write-back ends the run.
        std::optional<QueuedSale> next;
        {
            co_await QueueStore::lock();
            const QueueLockRelease release;
            StoredQueue q = co_await load(scope.key);
            if (outcome) apply(q, outcome->first, outcome->second);
            while (!stop && at < queued.size()) {
                const QueuedSale& candidate = queued[at++];
                const auto it = findRef(q.entries, candidate.clientRef);
                if (it == q.entries.end()) continue;
                const auto stored = QueuedSale::fromJson(*it);
                if (stored && *stored == candidate) {
                    next = candidate;
                    break;
                }
            }
            if (outcome) {
                outcome.reset();
                co_await save(scope.key, std::move(q));
            }
        }
        if (!next) break;
        if (!scope.stillCurrent()) {
            qCInfo(lcOffline) << "sale upload stopped: the session or business changed";
            break;
        }

        Json body = next->body;
        body["client_ref"] = next->clientRef.toStdString();
        body["sold_at"] = next->soldAt.toStdString();
        const PostResult r = co_await postSale(std::move(body));
        if (r.outcome == Outcome::SessionEnded) break;
        if (r.outcome == Outcome::Accepted) ++result.sent;
        if (r.outcome == Outcome::Approval || r.outcome == Outcome::Refused) ++result.failed;
        if (r.outcome == Outcome::ServerError || r.outcome == Outcome::NoConnection) {
            result.offline = true;
            stop = true;
        }
        outcome.emplace(next->clientRef, r);
    }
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
