/*
 * Keeps scanned documents on the device until they are uploaded: sealed page files in one folder
 * per document, and a record of each in a queue per business. enqueue() writes the files first and
 * the record last. sync() opens each waiting document's pages into a shared folder, sends them,
 * then removes or updates the record; retry() and discard() deal with those left. The queue is
 * read and changed under QueueStore's lock, which is released while pages are sealed or sent, so
 * records are looked up again afterwards.
 */
#include "app/services/scanning/scan_queue.h"

#include <openssl/rand.h>
#include <qcoro/qcorofuture.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/atomic_file.h"
#include "app/services/logging.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/offline/queue_run.h"
#include "app/services/offline/queue_store.h"
#include "app/services/scanning/scan_vault.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"

namespace norix {

namespace {

// True while sync() runs. It is tested and set there with no co_await between, so two calls on one
// thread cannot both start and share the folder of opened pages.
bool running = false;

QString& folderOverride() {
    static QString folder;
    return folder;
}

bool readableScan(const Json& j) {
    return QueuedScan::fromJson(j).has_value();
}

bool knownExtension(const QString& e) {
    return e == QLatin1String("jpg") || e == QLatin1String("pdf");
}

// A name that stays one folder level: letters, digits, "-" and "_" only.
bool plainSegment(const QString& s) {
    // An empty name would make the path point at the parent folder, which holds the other
    // documents too.
    if (s.isEmpty()) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_';
    });
}

QString nowIso() {
    return QDateTime::fromMSecsSinceEpoch(DevicePolicy::nowMs(), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

// The caller holds the queue lock.
QCoro::Task<StoredQueue*> load(QString key) {
    return QueueStore::open(std::move(key), readableScan);
}

QCoro::Task<> save(QString key, const StoredQueue& q) {
    // write() is given only the key, so q must be the very queue load() returned for it; changes
    // made to a copy would not be saved.
    co_await QueueStore::write(key);
    ScanQueue::pending().set(static_cast<int>(q.entries.size()));
}

// Replaces every entry of the reference by `change` applied to its record.
template <class Change>
void changeEach(StoredQueue& q, const QString& ref, Change change) {
    for (QueueEntry& e : q.entries) {
        if (e.ref != ref) continue;
        auto scan = QueuedScan::fromJson(e.value);
        // An entry that cannot be read is left as it stands, not overwritten.
        if (!scan) continue;
        change(*scan);
        e = QueueEntry::of(scan->toJson());
    }
}

// The document's folder of sealed pages, when it lies inside the business's
// "scans/" folder (one level below it); nothing otherwise, so a record that
// names a page elsewhere never gets a folder outside removed.
std::optional<QString> ownFolder(const QueuedScan& scan, const QString& tenant) {
    // Only the first page's path decides. For "scans/7/app-x/page-1.enc" the folder is "app-x" and
    // its parent must be exactly "scans/7"; cleanPath resolves ".." first, so the comparison is
    // with where the path really leads.
    if (scan.pages.isEmpty()) return std::nullopt;
    const QString base =
        QDir::cleanPath(ScanQueue::supportFolder() + QStringLiteral("/scans/") + tenant);
    const QString folder = QDir::cleanPath(QFileInfo(scan.pages.front()).absolutePath());
    if (QDir::cleanPath(QFileInfo(folder).absolutePath()) != base) return std::nullopt;
    if (!plainSegment(QFileInfo(folder).fileName())) return std::nullopt;
    return folder;
}

void removeFolder(const std::optional<QString>& folder) {
    if (!folder) return;
    // Only logged: the record has left the queue by now, so there is nothing to set back.
    if (!QDir(*folder).removeRecursively())
        qCInfo(lcScanQueue).noquote() << "the folder of an uploaded document stays:" << *folder;
}

// Removes the readable copies of the pages. sync() also calls it before its first document, which
// clears what an interrupted run left behind.
void emptyOpened() {
    QDir dir(ScanQueue::openedFolder());
    if (dir.exists()) dir.removeRecursively();
}

struct FileRead {
    bool ok = false;
    QByteArray bytes;
    QString error;
};

FileRead readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    FileRead r;
    r.bytes = file.readAll();
    // readAll() returns what it got even when reading breaks off, so the error has to be asked
    // for, or a cut-off page would pass as whole.
    if (file.error() != QFileDevice::NoError)
        return {false, {}, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    r.ok = true;
    return r;
}

QCoro::Task<FileRead> readOnWorker(QString path) {
    // The path is captured by value, so the worker does not depend on the coroutine still being
    // there.
    std::function<FileRead()> work = [path] { return readWhole(path); };
    QFuture<FileRead> read = QtConcurrent::run(std::move(work));
    co_return co_await read;
}

QCoro::Task<FileWrite> writeOnWorker(QString path, QByteArray bytes) {
    std::function<FileWrite()> work = [path, bytes] { return writeFileAtomically(path, bytes); };
    QFuture<FileWrite> written = QtConcurrent::run(std::move(work));
    co_return co_await written;
}

// What one attempt came to.
struct Outcome {
    enum Kind {
        Accepted,
        Offline,  // "saved_offline", one more attempt, the run ends
        Hold,     // "saved_offline", attempts unchanged, the run ends
        Refused,  // "failed" with the answer's message and code, one more attempt
        Broken,   // "failed" with the failure's text, attempts unchanged
    };
    Kind kind = Accepted;
    QString error;
    std::optional<QString> code;

    // Both kinds tell of the connection, the session or the device and not of the document, so the
    // next one would most likely meet the same.
    bool endsRun() const { return kind == Offline || kind == Hold; }
};

// A page that cannot be written where it is opened, or a key unreadable at
// this moment: the document is sound, only this run cannot go on.
class NotNow : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The opened pages of the document, in page order. Throws NotNow, or the
// failure that makes the document "failed".
QCoro::Task<QStringList> openPages(QueuedScan scan) {
    if (scan.pages.isEmpty()) throw std::runtime_error("The document has no pages.");
    // Keeps extensions[i] in range below; surplus extensions are ignored.
    if (scan.extensions.size() < scan.pages.size())
        throw std::runtime_error("The document has fewer page kinds than pages.");
    for (qsizetype i = 0; i < scan.pages.size(); ++i) {
        if (!knownExtension(scan.extensions[i]))
            throw std::runtime_error(QStringLiteral("A page has an unknown kind: %1")
                                         .arg(scan.extensions[i])
                                         .toStdString());
    }
    const QString folder = ScanQueue::openedFolder();
    if (!QDir().mkpath(folder)) throw NotNow("the folder for opened pages cannot be made");
    QStringList paths;
    for (qsizetype i = 0; i < scan.pages.size(); ++i) {
        const FileRead sealed = co_await readOnWorker(scan.pages[i]);
        // A sealed page that cannot be read makes the document "failed", whereas a key or target
        // folder that is out of reach raises NotNow and leaves it waiting.
        if (!sealed.ok) throw std::runtime_error(sealed.error.toStdString());
        QByteArray plain;
        try {
            plain = co_await ScanVault::open(sealed.bytes);
        } catch (const SecureStoreUnreadable& e) {
            throw NotNow(e.what());
        }
        // The names begin at page-1 for each document, so the folder has to be emptied between two
        // of them; sync() does so after each attempt.
        const QString path =
            QDir(folder).filePath(QStringLiteral("page-%1.%2").arg(i + 1).arg(scan.extensions[i]));
        const FileWrite written = co_await writeOnWorker(path, plain);
        if (!written) throw NotNow(written.error.toStdString());
        paths << path;
    }
    co_return paths;
}

// Sorts a failed call by its status: 401 holds the run, 503, 408 or 429 count as offline, and the
// rest, such as 422, refuse the document with the answer's message and code.
Outcome ofApiFailure(const ApiException& e) {
    const int s = e.status();
    // The server took the request even though the call ended in an exception, so the record is
    // removed and not sent a second time.
    if (s >= 200 && s <= 299) return {Outcome::Accepted, {}, {}};
    if (s == 401) return {Outcome::Hold, {}, {}};
    if (s >= 500 || s == 408 || s == 429) return {Outcome::Offline, {}, {}};
    std::optional<QString> code;
    if (e.body() && e.body()->is_object()) {
        const Json& c = field(*e.body(), "code");
        if (!c.is_null()) code = toText(c);
    }
    return {Outcome::Refused, e.message(), code};
}

QCoro::Task<Outcome> attempt(QueuedScan scan) {
    QStringList paths;
    try {
        // Opening has its own try block: a failure here means nothing was sent, so it is never
        // judged as an answer from the server.
        paths = co_await openPages(scan);
    } catch (const NotNow& e) {
        qCInfo(lcScanQueue) << "upload run held:" << e.what();
        co_return Outcome{Outcome::Hold, {}, {}};
    } catch (const std::exception& e) {
        co_return Outcome{Outcome::Broken, QString::fromUtf8(e.what()), {}};
    }
    try {
        // Copied so that the callable outlives the wait even if the hook is replaced.
        const ScanQueue::Uploader send = ScanQueue::uploader;
        co_await send(paths, scan);
    } catch (const ApiException& e) {
        co_return ofApiFailure(e);
    } catch (const NetworkUnavailable&) {
        co_return Outcome{Outcome::Offline, {}, {}};
    } catch (const TransportFailure&) {
        co_return Outcome{Outcome::Offline, {}, {}};
    } catch (const SecureStoreUnreadable&) {
        co_return Outcome{Outcome::Hold, {}, {}};
    } catch (const std::exception& e) {
        co_return Outcome{Outcome::Broken, QString::fromUtf8(e.what()), {}};
    }
    co_return Outcome{Outcome::Accepted, {}, {}};
}

void applyOutcome(QueuedScan& s, const Outcome& o) {
    switch (o.kind) {
        case Outcome::Accepted:
            // Nothing to write, as sync() removes an accepted record instead of changing it.
            return;
        case Outcome::Offline:
            s.status = QStringLiteral("saved_offline");
            ++s.attempts;
            return;
        case Outcome::Hold:
            s.status = QStringLiteral("saved_offline");
            return;
        case Outcome::Refused:
            s.status = QStringLiteral("failed");
            s.error = o.error;
            s.code = o.code;
            ++s.attempts;
            return;
        case Outcome::Broken:
            s.status = QStringLiteral("failed");
            s.error = o.error;
            return;
    }
}

std::optional<qint64> wholeNumber(const Json& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // d != d is true only for NaN. The bounds lie just inside the 64-bit range, because
        // converting a double beyond it is undefined; a fraction is cut off, so 3.7 gives 3.
        if (d != d || d > 9.0e18 || d < -9.0e18) return std::nullopt;
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

std::optional<QString> textOrNull(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return toText(v);
}

QStringList texts(const Json& v) {
    QStringList out;
    // Anything but an array reads as an empty list. For "pages" the record then survives loading,
    // and openPages() reports it as having none.
    if (!v.is_array()) return out;
    for (const Json& e : v) out << toText(e);
    return out;
}

Json textList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

Json nullable(const std::optional<QString>& s) {
    return s ? Json(s->toStdString()) : Json(nullptr);
}

}  // namespace

ScanQueue::Uploader ScanQueue::uploader = ScanQueue::upload;

// changeEach() rebuilds entries from this, so a new field must be added both here and in
// fromJson(), or the next change of status drops it.
Json QueuedScan::toJson() const {
    Json j = Json::object();
    j["client_ref"] = clientRef.toStdString();
    j["created_at"] = createdAt.toStdString();
    j["doc_type"] = docType.toStdString();
    j["warehouse_id"] = warehouseId ? Json(*warehouseId) : Json(nullptr);
    j["pages"] = textList(pages);
    j["extensions"] = textList(extensions);
    j["status"] = status.toStdString();
    j["error"] = nullable(error);
    j["code"] = nullable(code);
    j["attempts"] = attempts;
    j["allow_duplicate"] = allowDuplicate;
    return j;
}

std::optional<QueuedScan> QueuedScan::fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const Json& ref = field(j, "client_ref");
    const Json& created = field(j, "created_at");
    // Only these two are required: the reference finds the record, the time orders it. Other
    // fields fall back to a default or to nothing when they are missing.
    if (!ref.is_string() || !created.is_string()) return std::nullopt;
    QueuedScan s;
    s.clientRef = toText(ref);
    s.createdAt = toText(created);
    if (const Json& t = field(j, "doc_type"); t.is_string()) s.docType = toText(t);
    s.warehouseId = wholeNumber(field(j, "warehouse_id"));
    s.pages = texts(field(j, "pages"));
    s.extensions = texts(field(j, "extensions"));
    if (const Json& st = field(j, "status"); st.is_string()) s.status = toText(st);
    s.error = textOrNull(field(j, "error"));
    s.code = textOrNull(field(j, "code"));
    s.attempts = wholeNumber(field(j, "attempts")).value_or(0);
    const Json& dup = field(j, "allow_duplicate");
    // Only a real true counts; text or a number does not allow a duplicate.
    s.allowDuplicate = dup.is_boolean() && dup.get<bool>();
    return s;
}

Observable<int>& ScanQueue::pending() {
    static Observable<int> value(0);
    return value;
}

Observable<bool>& ScanQueue::syncing() {
    static Observable<bool> value(false);
    return value;
}

QString ScanQueue::tenantText() {
    const Json tenant = field(Session::user().value(), "tenant_id");
    const QString text = tenant.is_null() ? QString() : toText(tenant);
    // No business, or an empty id, becomes "0", so the queue key and the folder path always have a
    // segment here.
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QString ScanQueue::storeKey(const std::optional<QString>& tenant) {
    return QString::fromLatin1(kPrefix) + u':' + tenant.value_or(tenantText());
}

QString ScanQueue::supportFolder() {
    if (!folderOverride().isEmpty()) return folderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString ScanQueue::documentFolder(const QString& tenant, const QString& clientRef) {
    return supportFolder() + QStringLiteral("/scans/") + tenant + u'/' + clientRef;
}

QString ScanQueue::openedFolder() {
    return supportFolder() + QStringLiteral("/scan-opened");
}

QString ScanQueue::refAt(qint64 ms, const std::array<quint16, 6>& random) {
    QString out = QStringLiteral("app-") + ClientRef::base36(ms) + u'-';
    // Each value is padded to four hex digits (10 becomes "000a"), so the random part is always 24
    // characters long.
    for (const quint16 v : random) out += QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
    return out;
}

QString ScanQueue::newRef() {
    std::array<unsigned char, 12> bytes{};
    // RAND_bytes returns 1 on success. Going on after a failure could leave the array at its
    // zeros, and references made in the same millisecond would then be equal.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the secure random source failed");
    std::array<quint16, 6> values{};
    // The first byte of each pair is the high one: 0x12 and 0x34 give 0x1234.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<quint16>((unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1]);
    return refAt(DevicePolicy::nowMs(), values);
}

QCoro::Task<QList<QueuedScan>> ScanQueue::all() {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const StoredQueue& q = *co_await load(storeKey());
    QList<QueuedScan> out;
    for (const QueueEntry& e : q.entries)
        if (auto s = QueuedScan::fromJson(e.value)) out.append(std::move(*s));
    // Comparing text gives time order because nowIso() writes UTC in one fixed layout; equal times
    // keep the queue's order.
    std::stable_sort(out.begin(), out.end(), [](const QueuedScan& a, const QueuedScan& b) {
        return a.createdAt < b.createdAt;
    });
    co_return out;
}

QCoro::Task<QueuedScan> ScanQueue::enqueue(QList<ScanPage> pages, QString clientRef,
                                           QString docType, std::optional<qint64> warehouseId,
                                           std::optional<QString> tenant) {
    // Fixed before the first wait, so a change of session while pages are being sealed cannot put
    // the files and the record under different businesses.
    const QString t = tenant.value_or(tenantText());
    // Both name folders: neither may climb out of "scans/".
    if (!plainSegment(clientRef))
        throw std::invalid_argument("the client reference is not a plain name");
    if (!plainSegment(t)) throw std::invalid_argument("the business id is not a plain name");
    for (const ScanPage& p : pages)
        if (!knownExtension(p.extension))
            throw std::invalid_argument("a page is neither \"jpg\" nor \"pdf\"");
    const QString key = storeKey(t);
    {
        // A reference already queued returns its stored record without sealing anything. The block
        // ends the lock before the slow work on the pages begins.
        co_await QueueStore::lock();
        const QueueLockRelease release;
        StoredQueue& q = *co_await load(key);
        if (const auto it = q.find(clientRef); it != q.entries.end())
            if (auto known = QueuedScan::fromJson(it->value)) co_return *known;
    }

    const QString folder = documentFolder(t, clientRef);
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("The folder %1 cannot be made.").arg(folder).toStdString());
    QueuedScan scan;
    scan.clientRef = clientRef;
    scan.docType = docType.isEmpty() ? QStringLiteral("auto") : docType;
    scan.warehouseId = warehouseId;
    // The files come before the record, so a failure in this loop never leaves a record that names
    // pages not written.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const SealedFile sealed = co_await ScanVault::seal(pages[i].bytes);
        const QString path = folder + QStringLiteral("/page-%1.enc").arg(i + 1);
        const FileWrite written = co_await writeOnWorker(path, sealed);
        if (!written) throw std::runtime_error(written.error.toStdString());
        scan.pages << path;
        scan.extensions << pages[i].extension;
    }
    scan.createdAt = nowIso();

    // Locked and loaded anew: the queue seen in the block above may have changed since that lock
    // was released.
    co_await QueueStore::lock();
    const QueueLockRelease release;
    StoredQueue& q = *co_await load(key);
    // Saved by another call meanwhile: that record stands.
    if (const auto it = q.find(clientRef); it != q.entries.end())
        if (auto known = QueuedScan::fromJson(it->value)) co_return *known;
    q.entries.push_back(QueueEntry::of(scan.toJson()));
    co_await save(key, q);
    co_return scan;
}

QCoro::Task<ScanSyncResult> ScanQueue::sync() {
    if (running) co_return ScanSyncResult{};
    running = true;
    syncing().set(true);
    const RunFlags flags(running, &syncing());
    const RunScope scope(storeKey());
    // Read together with the key before the first wait, so the folder removed later belongs to the
    // same business as the queue.
    const QString tenant = tenantText();
    emptyOpened();

    // Copies taken under the lock, so the run holds no reference into a queue that other calls may
    // change during an upload.
    std::vector<QueuedScan> work;
    {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const StoredQueue& q = *co_await load(scope.key);
        for (const QueueEntry& e : q.entries) {
            auto s = QueuedScan::fromJson(e.value);
            // Only "failed" is left out; it waits for retry(). A record still at "waiting_sync"
            // from an interrupted run is therefore taken up again.
            if (s && s->status != QLatin1String("failed")) work.push_back(std::move(*s));
        }
    }
    // The least tried first, so one document that keeps failing for want of
    // a connection does not stand before the rest every time.
    std::stable_sort(work.begin(), work.end(), [](const QueuedScan& a, const QueuedScan& b) {
        if (a.attempts != b.attempts) return a.attempts < b.attempts;
        return a.createdAt < b.createdAt;
    });

    for (const QueuedScan& taken : work) {
        // Asked before each document, since the upload before it may have lasted longer than the
        // session.
        if (!scope.stillCurrent()) {
            qCInfo(lcScanQueue) << "upload run stopped: the session or business changed";
            break;
        }
        QueuedScan current;
        {
            co_await QueueStore::lock();
            const QueueLockRelease release;
            StoredQueue& q = *co_await load(scope.key);
            // The copy in work may be stale: the document can have been discarded or refused
            // since. The stored record also brings in a duplicate permission given by retry()
            // meanwhile.
            const auto it = q.find(taken.clientRef);
            if (it == q.entries.end()) continue;
            auto stored = QueuedScan::fromJson(it->value);
            if (!stored || stored->status == QLatin1String("failed")) continue;
            current = *stored;
            changeEach(q, current.clientRef,
                       [](QueuedScan& s) { s.status = QStringLiteral("waiting_sync"); });
            co_await save(scope.key, q);
        }

        // Runs without the lock, so saving or discarding a document need not wait for the network.
        const Outcome outcome = co_await attempt(current);
        // The readable pages go whatever the outcome, and before the next document uses the same
        // names.
        emptyOpened();
        {
            co_await QueueStore::lock();
            const QueueLockRelease release;
            StoredQueue& q = *co_await load(scope.key);
            // If discard() took the record away during the upload, changeEach() finds no entry, so
            // the document does not come back.
            if (outcome.kind == Outcome::Accepted)
                q.remove(current.clientRef);
            else
                changeEach(q, current.clientRef,
                           [&outcome](QueuedScan& s) { applyOutcome(s, outcome); });
            co_await save(scope.key, q);
        }
        // Only once the list no longer names it.
        if (outcome.kind == Outcome::Accepted) removeFolder(ownFolder(current, tenant));
        if (outcome.endsRun()) break;
    }

    // Reached with nothing to send as well, so such a run still brings pending() up to date.
    co_await QueueStore::lock();
    const QueueLockRelease release;
    StoredQueue& q = *co_await load(scope.key);
    co_await save(scope.key, q);
    co_return ScanSyncResult{};
}

QCoro::Task<> ScanQueue::retry(QString clientRef, bool allowDuplicate) {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const QString key = storeKey();
    StoredQueue& q = *co_await load(key);
    // Nothing is sent here; the next sync() picks the document up. The attempts stay, so it still
    // comes after documents tried less often.
    changeEach(q, clientRef, [allowDuplicate](QueuedScan& s) {
        s.status = QStringLiteral("saved_offline");
        s.error.reset();
        s.code.reset();
        // A permission once given lasts: a later retry with false does not withdraw it.
        s.allowDuplicate = s.allowDuplicate || allowDuplicate;
    });
    co_await save(key, q);
}

QCoro::Task<> ScanQueue::discard(QString clientRef) {
    const QString tenant = tenantText();
    const QString key = storeKey(tenant);
    // Worked out while the records still exist, as removing them takes the page paths along. The
    // folders themselves go once the saved list no longer names them.
    std::vector<std::optional<QString>> folders;
    {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        StoredQueue& q = *co_await load(key);
        for (const QueueEntry& e : q.entries) {
            if (e.ref != clientRef) continue;
            if (auto s = QueuedScan::fromJson(e.value)) folders.push_back(ownFolder(*s, tenant));
        }
        q.remove(clientRef);
        co_await save(key, q);
    }
    for (const auto& f : folders) removeFolder(f);
}

QCoro::Task<int> ScanQueue::refreshCount() {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const StoredQueue& q = *co_await load(storeKey());
    // Counts every entry, failed ones included, just as save() does; all() may return fewer,
    // because it skips entries it cannot read.
    const int n = static_cast<int>(q.entries.size());
    pending().set(n);
    co_return n;
}

QCoro::Task<> ScanQueue::upload(QStringList pagePaths, QueuedScan record) {
    std::optional<Json> warehouse;
    if (record.warehouseId) warehouse = Json(*record.warehouseId);
    // The default uploader. attempt() takes a normal return as accepted, so any failure has to
    // arrive as an exception.
    co_await ApiService::uploadScan(pagePaths, record.allowDuplicate, record.clientRef,
                                    record.docType, warehouse);
}

void ScanQueue::useFolderForTests(const QString& folder) {
    folderOverride() = folder;
}

void ScanQueue::resetForTests() {
    running = false;
    pending().set(0);
    syncing().set(false);
    uploader = upload;
    folderOverride().clear();
    ScanVault::resetForTests();
}

}  // namespace norix
