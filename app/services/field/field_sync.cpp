// The sync run of the field entry store.
//
// The run works on its own copy of the entries and writes back, after each
// step, only the fields it changed since it last read or wrote each entry:
// a draft saved, an entry submitted or discarded, or a review pulled while
// the run waits for the back-end stays as stored.
#include <qcoro/qcorofuture.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "app/services/atomic_file.h"
#include "app/services/field/field_queue.h"
#include "app/services/offline/queue_run.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/scanning/scan_vault.h"
#include "app/services/secure_store.h"

namespace norix {

// The run's own log lines go to this category. They carry counts, fixed texts and exception texts,
// but no answers and no client references.
Q_LOGGING_CATEGORY(lcFieldSync, "norix.field")

namespace {

// Upper limit of submissions in one push. With 45 waiting entries, sync sends batches of 20, 20
// and 5.
constexpr std::size_t kBatch = 20;
constexpr const char* kUnreadableAttachment =
    "A photo or signature could not be read and was not sent.";

// Shared by all calls of sync. It is tested and set there with no suspension in between, so a
// second call during a run sees it and returns an empty result.
bool running = false;

// The sign-in changed during the run: it stops and writes nothing more.
class ScopeChanged : public std::runtime_error {
  public:
    ScopeChanged() : std::runtime_error("the sign-in changed during the field sync") {}
};

// A temporary failure of the back-end: the run stops as offline.
class Offline : public std::runtime_error {
  public:
    Offline() : std::runtime_error("the back-end is not reachable now") {}
};

// State of one run, passed by reference through push, uploadFiles and merge. The scope is fixed
// from the key at the start. The steps change `work` only, and merge works out what to store by
// comparing `work` with `base`.
struct Run {
    explicit Run(const QString& key) : scope(key) {}
    RunScope scope;
    // The run's copy, newest first, and each entry's stored form as the run
    // last read or wrote it.
    std::vector<FieldEntry> work;
    // Keyed by client reference. A field that differs between this form and the one in `work` is
    // the run's own change; without it, merge could not tell such a change from an edit the user
    // made in the store.
    std::map<QString, Json> base;
    int failed = 0;
    // Holds the first refusal of a push, because push sets it only while it is empty.
    std::optional<QString> message;

    // The pointer leads into `work`, which merge replaces as a whole. Look the entry up again
    // after each merge, and expect null when it was discarded meanwhile.
    FieldEntry* find(const QString& ref) {
        for (FieldEntry& e : work)
            if (e.clientRef == ref) return &e;
        return nullptr;
    }
};

// Needed after a suspension and before a request or write, because the user can sign out or switch
// business while the run waits.
void checkScope(const Run& run) {
    if (!run.scope.stillCurrent()) throw ScopeChanged();
}

// Writes back what the run changed, field by field, onto the stored entries;
// then takes the stored entries as its copy. Entries no longer stored leave
// the run.
QCoro::Task<> merge(Run& run) {
    checkScope(run);
    co_await QueueStore::lock();
    const QueueLockRelease release;
    // Tested a second time because waiting for the lock may take long enough for the sign-in to
    // change. The lock then stays held from the read to the save, so no other change of the list
    // falls between them.
    checkScope(run);
    StoredQueue& q = *co_await FieldQueue::openEntries(run.scope.key);
    std::vector<FieldEntry> stored = FieldQueue::entriesOf(q);
    std::map<QString, Json> changed;
    for (const FieldEntry& w : run.work) {
        const Json now = w.toJson();
        const auto b = run.base.find(w.clientRef);
        if (b == run.base.end() || b->second != now) changed[w.clientRef] = now;
    }
    bool write = false;
    for (FieldEntry& s : stored) {
        const auto c = changed.find(s.clientRef);
        if (c == changed.end()) continue;
        // Example: the run turned "queued" into "sending" while a pull stored a new review. The
        // status differs from `before` and is copied; the review in the run's copy equals
        // `before`, so the stored one stays. Where both sides changed the same field, the run's
        // value wins.
        const Json& before = run.base[s.clientRef];
        Json merged = s.toJson();
        for (const auto& [k, v] : c->second.items())
            if (field(before, k) != v) merged[k] = v;
        // If the merged form cannot be read back as an entry, the stored one stays as it was.
        if (auto e = FieldEntry::fromJson(merged)) s = std::move(*e);
        write = true;
    }
    if (write) {
        co_await FieldQueue::save(run.scope.key, q, stored);
        // Read again, so the run's copy follows the list as save left it.
        stored = FieldQueue::entriesOf(q);
    }
    std::map<QString, const FieldEntry*> byRef;
    for (const FieldEntry& s : stored) byRef.emplace(s.clientRef, &s);
    // Walks the run's entries, not the stored ones, which keeps their order. An entry added to the
    // store since the run began is not taken in and waits for the next run.
    std::vector<FieldEntry> next;
    for (const FieldEntry& w : run.work) {
        const auto s = byRef.find(w.clientRef);
        if (s == byRef.end()) {
            run.base.erase(w.clientRef);
            continue;
        }
        next.push_back(*s->second);
        run.base[w.clientRef] = s->second->toJson();
    }
    // From here on, pointers into the former `work` are invalid.
    run.work = std::move(next);
}

// The answers part of an entry as the back-end gets it. Attachments are not part of it;
// uploadFiles sends them later. A missing location or capture time is sent as null, so the keys
// are present in each submission.
Json submission(const FieldEntry& e) {
    return Json{{"client_ref", e.clientRef.toStdString()},
                {"form_id", e.formId},
                {"version_id", e.versionId},
                {"answers", e.answers},
                {"location", e.location ? *e.location : Json(nullptr)},
                {"captured_at",
                 e.capturedAt ? Json(fieldIso(*e.capturedAt).toStdString()) : Json(nullptr)}};
}

Json textMap(const Json& v) {
    Json out = Json::object();
    for (const auto& [k, value] : objectOf(v).items()) out[k] = toText(value).toStdString();
    return out;
}

// Sends the entries of `refs` still waiting in one request; a refusal for
// good of several is sent again one entry per request.
QCoro::Task<> push(Run& run, std::vector<QString> refs) {
    // "sending" is stored before the request goes out. If the run ends before an answer is
    // handled, the entry keeps that status, and the next sync picks it up again just like a
    // "queued" one.
    std::vector<QString> batch;
    for (const QString& ref : refs) {
        FieldEntry* e = run.find(ref);
        if (!e || (e->status != QLatin1String("queued") && e->status != QLatin1String("sending")))
            continue;
        e->status = QStringLiteral("sending");
        batch.push_back(ref);
    }
    if (batch.empty()) co_return;
    co_await merge(run);
    Json submissions = Json::array();
    std::vector<QString> sent;
    // The merge may have dropped entries or taken over another stored status, so the request is
    // built from a fresh look at each one. `sent` lists just what really goes into the body.
    for (const QString& ref : batch) {
        const FieldEntry* e = run.find(ref);
        if (!e || e->status != QLatin1String("sending")) continue;
        submissions.push_back(submission(*e));
        sent.push_back(ref);
    }
    if (sent.empty()) co_return;
    checkScope(run);
    Json answer;
    bool oneByOne = false;
    try {
        // A local copy keeps the callable alive during the wait, even if the static is replaced
        // meanwhile.
        const FieldQueue::Api call = FieldQueue::api;
        Json body = Json::object();
        body["submissions"] = std::move(submissions);
        answer = co_await call(QStringLiteral("POST"), QStringLiteral("/field/sync/push"),
                               std::move(body));
    } catch (const ApiException& e) {
        // Leaves push before any status is changed; sync then ends the run as offline and the
        // entries stay "sending".
        if (FieldQueue::temporary(e)) throw;
        if (!run.message) run.message = e.message();
        // A lone entry takes the blame itself. The code then goes on to the merge at the end,
        // which stores "refused".
        if (sent.size() == 1) {
            if (FieldEntry* one = run.find(sent.front())) {
                one->status = QStringLiteral("refused");
                one->message = e.message();
                ++run.failed;
            }
        } else {
            // Only noted here, because C++ allows no co_await inside a catch handler.
            oneByOne = true;
        }
    }
    if (oneByOne) {
        qCInfo(lcFieldSync) << "a batch of" << sent.size()
                            << "was refused; its entries go one at a time";
        // The entries are still "sending", which push accepts. A call with one reference cannot
        // set `oneByOne`, so the recursion goes one level deep: a refused batch of 20 leads to at
        // most 20 single requests.
        for (const QString& ref : sent) {
            std::vector<QString> alone{ref};
            co_await push(run, std::move(alone));
        }
        co_return;
    }
    // The first usable result for a reference counts; repeated results and references not in this
    // request are passed over, so `failed` rises at most once per entry here. An entry without a
    // result stays "sending" for the next run.
    std::set<QString> answered;
    for (const Json& r : listOf(answer, "results")) {
        const QString ref = toText(r, "client_ref");
        if (std::find(sent.begin(), sent.end(), ref) == sent.end() || answered.count(ref)) continue;
        FieldEntry* e = run.find(ref);
        if (!e) continue;
        answered.insert(ref);
        const QString status = toText(r, "status");
        // "duplicate" means success too, which is what makes sending an entry again after a lost
        // answer work. An entry with attachments moves on to "files" instead of "sent".
        if (status == QLatin1String("accepted") || status == QLatin1String("duplicate")) {
            e->review = QStringLiteral("submitted");
            e->errors = Json::object();
            e->message.reset();
            e->status = e->files.empty() ? QStringLiteral("sent") : QStringLiteral("files");
        } else if (status == QLatin1String("invalid")) {
            e->status = QStringLiteral("invalid");
            e->errors = textMap(field(r, "errors"));
            e->message =
                isPresent(r, "message") ? std::optional(toText(r, "message")) : std::nullopt;
            ++run.failed;
        } else {
            // Taken for any other status text, including one that is missing.
            e->status = QStringLiteral("refused");
            e->message =
                isPresent(r, "message") ? std::optional(toText(r, "message")) : std::nullopt;
            ++run.failed;
        }
    }
    co_await merge(run);
}

// Reads on a worker thread so that the calling thread is not blocked. An empty file gives empty
// bytes, not nothing.
QCoro::Task<std::optional<QByteArray>> readSealed(QString path) {
    std::function<std::optional<QByteArray>()> work = [path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray bytes = file.readAll();
        // readAll reports no failure itself, so a broken read shows only in the file's error
        // state.
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return bytes;
    };
    QFuture<std::optional<QByteArray>> read = QtConcurrent::run(std::move(work));
    co_return co_await read;
}

QCoro::Task<FileWrite> writeOnWorker(QString path, QByteArray bytes) {
    std::function<FileWrite()> work = [path, bytes] { return writeFileAtomically(path, bytes); };
    QFuture<FileWrite> written = QtConcurrent::run(std::move(work));
    co_return co_await written;
}

// Deletes the folder itself as well, so uploadOne has to make it anew each time.
void emptyOpened() {
    QDir dir(FieldQueue::openedFolder());
    if (dir.exists()) dir.removeRecursively();
}

// Removes the opened folder however the upload ends.
struct OpenedCleanup {
    OpenedCleanup() = default;
    OpenedCleanup(const OpenedCleanup&) = delete;
    OpenedCleanup& operator=(const OpenedCleanup&) = delete;
    ~OpenedCleanup() { emptyOpened(); }
};

// Uploads one attachment. False when its sealed file is missing or cannot
// be opened: it is skipped.
QCoro::Task<bool> uploadOne(Run& run, FieldEntry entry, QString question, QString name,
                            QString sealedPath) {
    const std::optional<QByteArray> sealed = co_await readSealed(sealedPath);
    if (!sealed) co_return false;
    QByteArray plain;
    try {
        plain = co_await ScanVault::open(*sealed);
    } catch (const ScanVaultError&) {
        co_return false;
    }
    // Declared before the folder is made, so a failed write or upload is cleaned up as well.
    const OpenedCleanup cleanup;
    const QString dir = FieldQueue::openedFolder();
    if (!QDir().mkpath(dir))
        throw std::runtime_error("the folder for opened attachments cannot be made");
    // Limits the folder to its owner before the opened attachment is written into it.
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString plainPath = dir + u'/' + name;
    const FileWrite written = co_await writeOnWorker(plainPath, plain);
    // Unlike an unreadable sealed file, a failed write is not skipped: it ends the whole run as
    // offline, and the entry stays in "files".
    if (!written) throw std::runtime_error(written.error.toStdString());
    checkScope(run);
    const FormFields fields{{QStringLiteral("client_ref"), entry.clientRef},
                            {QStringLiteral("question_key"), question},
                            {QStringLiteral("name"), name}};
    const FieldQueue::FileUploader upload = FieldQueue::fileUploader;
    try {
        co_await upload(fields, plainPath);
    } catch (const ApiException& e) {
        // A temporary failure leaves the entry's files list untouched. If the third of three
        // uploads fails this way, the next run sends all three again.
        if (FieldQueue::temporary(e)) throw;
        // A refusal for good becomes the entry's message and the function still gives true, so
        // uploadFiles goes on with the next attachment.
        if (FieldEntry* w = run.find(entry.clientRef)) w->message = e.message();
    }
    co_return true;
}

QCoro::Task<> uploadFiles(Run& run, QString ref) {
    const FieldEntry* start = run.find(ref);
    if (!start || start->status != QLatin1String("files")) co_return;
    // Copied out first, so the loop holds no iterator into the entry's JSON across the uploads.
    std::vector<std::pair<QString, QString>> keys;  // files key, sealed path
    for (const auto& [k, path] : start->files.items())
        keys.emplace_back(QString::fromStdString(k), toText(path));
    for (const auto& [key, path] : keys) {
        const FieldEntry* e = run.find(ref);
        if (!e || e->status != QLatin1String("files")) co_return;  // gone or changed meanwhile
        const auto [question, name] = splitFilesKey(key);
        const bool read = co_await uploadOne(run, *e, question, name, path);
        if (!read) {
            qCWarning(lcFieldSync) << "an attachment of an entry could not be read; skipped";
            if (FieldEntry* w = run.find(ref))
                w->message = QString::fromUtf8(kUnreadableAttachment);
        }
    }
    FieldEntry* e = run.find(ref);
    if (!e || e->status != QLatin1String("files")) co_return;
    e->status = QStringLiteral("sent");
    // The copy keeps the file names for deleteFiles, since the entry's own list is emptied before
    // it is stored. If the merge throws, the sealed files are still in place.
    FieldEntry withFolder = *e;
    e->files = Json::object();
    co_await merge(run);
    // Only once the list no longer names the files.
    FieldQueue::deleteFiles(withFolder);
}

}  // namespace

FieldQueue::FileUploader FieldQueue::fileUploader = [](FormFields fields,
                                                       QString filePath) -> QCoro::Task<Json> {
    return ApiService::uploadMultipart(std::move(fields), std::move(filePath));
};

// Sorts failures into those that stop the run and those that settle an entry: 503 is tried again
// in a later run, while 422 is a refusal for good.
bool FieldQueue::temporary(const ApiException& e) {
    return e.status() == 401 || e.status() == 429 || e.status() >= 500;
}

// One folder serves all uploads, which works because a run opens one attachment at a time and
// `running` bars a second run.
QString FieldQueue::openedFolder() {
    return ScanQueue::supportFolder() + QStringLiteral("/field-opened");
}

QCoro::Task<FieldSyncResult> FieldQueue::sync() {
    if (running) co_return FieldSyncResult{};
    running = true;
    const RunFlags flags(running, nullptr);
    Run run(entriesKey());
    // Clears what a process that ended during an upload may have left behind.
    emptyOpened();
    std::set<QString> notSent;
    FieldSyncResult result;
    try {
        {
            // The inner block ends the lock's hold before the first request.
            co_await QueueStore::lock();
            const QueueLockRelease release;
            checkScope(run);
            const StoredQueue& q = *co_await openEntries(run.scope.key);
            run.work = entriesOf(q);
        }
        std::stable_sort(
            run.work.begin(), run.work.end(),
            [](const FieldEntry& a, const FieldEntry& b) { return a.createdAt > b.createdAt; });
        for (const FieldEntry& e : run.work) {
            run.base[e.clientRef] = e.toJson();
            // Remembered so that entries already "sent" before the run are not counted in its
            // result.
            if (e.status != QLatin1String("sent")) notSent.insert(e.clientRef);
        }

        std::vector<const FieldEntry*> waiting;
        for (const FieldEntry& e : run.work)
            if (e.status == QLatin1String("queued") || e.status == QLatin1String("sending"))
                waiting.push_back(&e);
        std::stable_sort(
            waiting.begin(), waiting.end(),
            [](const FieldEntry* a, const FieldEntry* b) { return a->createdAt < b->createdAt; });
        // References are copied because the pointers in `waiting` end with the first merge inside
        // push.
        std::vector<QString> order;
        for (const FieldEntry* e : waiting) order.push_back(e->clientRef);
        for (std::size_t i = 0; i < order.size(); i += kBatch) {
            const std::size_t end = std::min(order.size(), i + kBatch);
            std::vector<QString> batch(order.begin() + static_cast<std::ptrdiff_t>(i),
                                       order.begin() + static_cast<std::ptrdiff_t>(end));
            co_await push(run, std::move(batch));
        }

        // Collected after the pushes, so it covers entries accepted just now as well as those an
        // earlier run left in "files".
        std::vector<QString> withFiles;
        for (const FieldEntry& e : run.work)
            if (e.status == QLatin1String("files")) withFiles.push_back(e.clientRef);
        for (const QString& ref : withFiles) co_await uploadFiles(run, ref);
    } catch (const ScopeChanged&) {
        qCInfo(lcFieldSync) << "field sync stopped: the sign-in changed";
        result.offline = true;
    } catch (const ApiException& e) {
        if (temporary(e))
            result.offline = true;
        else
            run.message = e.message();
    } catch (const std::exception& e) {
        qCInfo(lcFieldSync) << "field sync stopped:" << e.what();
        result.offline = true;
    }
    emptyOpened();
    try {
        // Saves changes made since the last merge, such as a message set on an entry whose next
        // upload then failed. After a change of sign-in nothing is written.
        if (run.scope.stillCurrent()) co_await merge(run);
    } catch (const std::exception& e) {
        qCInfo(lcFieldSync) << "field sync could not write its last step back:" << e.what();
        result.offline = true;
    }
    // Counted on the merged copy: with three waiting entries, two delivered and one refused,
    // `sent` is 2 and `failed` is 1.
    for (const FieldEntry& e : run.work)
        if (e.status == QLatin1String("sent") && notSent.count(e.clientRef)) ++result.sent;
    result.failed = run.failed;
    result.message = run.message;
    co_return result;
}

}  // namespace norix
