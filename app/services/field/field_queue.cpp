/*
 * Keeps filled-in field forms on the device, with their attachments as sealed files, and fetches
 * forms and reviews from the back-end. Entries live in one stored queue per business and user.
 * Each change takes the QueueStore lock, opens the queue, turns its JSON into FieldEntry values,
 * edits them and hands the full list to save, which writes it and updates the shared pending
 * count. submit checks an entry with fieldCheck before queueing it. Session may change while a
 * coroutine waits, so storage keys are taken once at the start of an operation, and pull compares
 * them again before it writes.
 */
#include "app/services/field/field_queue.h"

#include <qcoro/qcorofuture.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>

#include "app/services/api_service.h"
#include "app/services/atomic_file.h"
#include "app/services/field/field_logic.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/scanning/scan_vault.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"

namespace norix {

namespace {

// A value of another type becomes none instead of being converted, so a damaged field reads as
// absent.
std::optional<QString> textOrNone(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return toText(v);
}

Json nullable(const std::optional<QString>& s) {
    return s ? jsonText(*s) : Json(nullptr);
}

Json textsOf(const Json& v) {
    Json out = Json::object();
    for (const auto& [k, value] : objectOf(v).items()) out[k] = toText(value).toStdString();
    return out;
}

// A text without a zone is read by Qt as local time; the conversion gives all instants in UTC, so
// they can be compared and sorted.
std::optional<QDateTime> instantOf(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    QDateTime at = QDateTime::fromString(toText(v), Qt::ISODateWithMs);
    if (!at.isValid()) return std::nullopt;
    return at.toUTC();
}

QDateTime nowUtc() {
    return QDateTime::fromMSecsSinceEpoch(DevicePolicy::nowMs(), Qt::UTC);
}

// Null and empty both become "0", so storage keys and folders always have a part in this place,
// even with nobody signed in.
QString textOrZero(const Json& v) {
    const QString text = v.is_null() ? QString() : toText(v);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// A name that stays one folder level.
bool plainSegment(const QString& s) {
    // Dots and slashes do not match, so "..", "a/b" and an empty text are all refused.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(s).hasMatch();
}

// The test openEntries hands to QueueStore: an entry counts as readable exactly when fromJson can
// rebuild it.
bool readable(const Json& j) {
    return FieldEntry::fromJson(j).has_value();
}

// Compares the cleaned parent folder with the given one, so ".." steps are resolved first and only
// a direct child passes, not a file in a subfolder.
bool insideFolder(const QString& path, const QString& folder) {
    return QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(folder);
}

// Path and bytes are taken by value and copied into the job, because the worker thread uses them
// while this coroutine is suspended.
QCoro::Task<FileWrite> writeOnWorker(QString path, QByteArray bytes) {
    std::function<FileWrite()> work = [path, bytes] { return writeFileAtomically(path, bytes); };
    QFuture<FileWrite> written = QtConcurrent::run(std::move(work));
    co_return co_await written;
}

QCoro::Task<std::optional<QByteArray>> readOnWorker(QString path) {
    std::function<std::optional<QByteArray>()> work = [path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray bytes = file.readAll();
        // readAll returns whatever it got before a failure, so the error state is what tells a
        // complete file from a cut one.
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return bytes;
    };
    QFuture<std::optional<QByteArray>> read = QtConcurrent::run(std::move(work));
    co_return co_await read;
}

}  // namespace

// Replaceable hook for the back-end call, which pull goes through; resetForTests puts this same
// default back.
FieldQueue::Api FieldQueue::api = [](QString method, QString path,
                                     std::optional<Json> body) -> QCoro::Task<Json> {
    return ApiService::request(std::move(method), std::move(path), std::move(body));
};

// The statuses save counts for pending. "sent" belongs neither here nor in editable.
bool FieldEntry::waiting() const {
    return status == QLatin1String("queued") || status == QLatin1String("sending") ||
           status == QLatin1String("files");
}

bool FieldEntry::editable() const {
    return status == QLatin1String("draft") || status == QLatin1String("invalid") ||
           status == QLatin1String("refused");
}

QString fieldIso(const QDateTime& at) {
    return at.toUTC().toString(Qt::ISODateWithMs);
}

// The keys written here must match those fromJson reads. Both instants keep their milliseconds, so
// a stored entry comes back with the same createdAt and keeps its place in the sorting.
Json FieldEntry::toJson() const {
    Json j = Json::object();
    j["client_ref"] = clientRef.toStdString();
    j["form_id"] = formId;
    j["version_id"] = versionId;
    j["form_name"] = formName.toStdString();
    j["answers"] = answers.is_object() ? answers : Json::object();
    j["files"] = textsOf(files);
    j["location"] = location ? *location : Json(nullptr);
    j["created_at"] = fieldIso(createdAt).toStdString();
    j["captured_at"] = capturedAt ? Json(fieldIso(*capturedAt).toStdString()) : Json(nullptr);
    j["status"] = status.toStdString();
    j["errors"] = textsOf(errors);
    j["message"] = nullable(message);
    j["review"] = nullable(review);
    j["review_note"] = nullable(reviewNote);
    return j;
}

// Only a text "client_ref" and a valid "created_at" are required, since an entry is found by the
// first and sorted by the second. Everything else falls back: ids to 0, optional texts to none,
// and a missing status to the default of FieldEntry.
std::optional<FieldEntry> FieldEntry::fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const Json& ref = field(j, "client_ref");
    if (!ref.is_string()) return std::nullopt;
    const std::optional<QDateTime> created = instantOf(field(j, "created_at"));
    if (!created) return std::nullopt;
    FieldEntry e;
    e.clientRef = toText(ref);
    e.createdAt = *created;
    e.formId = fieldform::wholeOf(field(j, "form_id")).value_or(0);
    e.versionId = fieldform::wholeOf(field(j, "version_id")).value_or(0);
    e.formName = toText(j, "form_name");
    e.answers = objectOf(j, "answers");
    e.files = textsOf(field(j, "files"));
    if (const Json& loc = field(j, "location"); !loc.is_null()) e.location = loc;
    e.capturedAt = instantOf(field(j, "captured_at"));
    if (const Json& s = field(j, "status"); s.is_string()) e.status = toText(s);
    e.errors = textsOf(field(j, "errors"));
    e.message = textOrNone(field(j, "message"));
    e.review = textOrNone(field(j, "review"));
    e.reviewNote = textOrNone(field(j, "review_note"));
    return e;
}

// Splits at the last slash because a question key may contain slashes, while attachmentName never
// produces one: "a/b/x.jpg" gives "a/b" and "x.jpg". Without a slash the name is empty.
std::pair<QString, QString> splitFilesKey(const QString& key) {
    const qsizetype at = key.lastIndexOf(u'/');
    if (at < 0) return {key, QString()};
    return {key.left(at), key.mid(at + 1)};
}

Observable<int>& FieldQueue::pending() {
    static Observable<int> value(0);
    return value;
}

QString FieldQueue::newRef() {
    // Takes a scan reference and swaps its four-character "app-" for "fld-", the prefix isOwnRef
    // demands.
    QString ref = ScanQueue::newRef();
    if (ref.startsWith(QLatin1String("app-"))) ref.replace(0, 4, QStringLiteral("fld-"));
    return ref;
}

// The pattern admits only lower-case letters, digits and hyphens, so a matching reference can
// serve as a folder name without leaving its parent.
bool FieldQueue::isOwnRef(const QString& clientRef) {
    static const QRegularExpression own(QStringLiteral("^fld-[0-9a-z]+-[0-9a-f]{24}$"));
    return own.match(clientRef).hasMatch();
}

QString FieldQueue::tenant() {
    return textOrZero(field(Session::user().value(), "tenant_id"));
}

QString FieldQueue::user() {
    return textOrZero(field(Session::user().value(), "id"));
}

// Business and user are both part of the key, so two people sharing a device have separate queues.
// It follows the current session, so a caller that waits in between must keep the value it started
// with.
QString FieldQueue::entriesKey() {
    return QString::fromLatin1(kEntriesPrefix) + u':' + tenant() + u':' + user();
}

QString FieldQueue::formsKey() {
    return QString::fromLatin1(kFormsPrefix) + u':' + tenant() + u':' + user();
}

// Joins the parts without testing them; addFile and deleteFiles check both the reference and the
// business id before they touch the result.
QString FieldQueue::folder(const QString& clientRef) {
    return ScanQueue::supportFolder() + QStringLiteral("/field/") + tenant() + u'/' + clientRef;
}

QString FieldQueue::attachmentName(const QString& questionKey, qint64 ms,
                                   const QString& extension) {
    QString base = questionKey;
    for (QChar& c : base) {
        // Whatever is not an ASCII letter, a digit or a hyphen becomes a hyphen, so "site/photo_1"
        // starts the name as "site-photo-1". The time part keeps later files for the same question
        // apart.
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'-';
        if (!keep) c = u'-';
    }
    return base + u'-' + ClientRef::base36(ms) + u'.' + extension;
}

// The returned queue is shared state, so callers hold the QueueStore lock from before this call
// until their save has finished.
QCoro::Task<StoredQueue*> FieldQueue::openEntries(const QString& key) {
    return QueueStore::open(key, readable);
}

std::vector<FieldEntry> FieldQueue::entriesOf(const StoredQueue& q) {
    std::vector<FieldEntry> out;
    out.reserve(q.entries.size());
    for (const QueueEntry& e : q.entries)
        if (auto entry = FieldEntry::fromJson(e.value)) out.push_back(std::move(*entry));
    return out;
}

// The caller must hold the lock. Unsent entries are all kept in their given order; sent ones
// follow, newest first, and only the latest kKeptSent of them survive.
QCoro::Task<> FieldQueue::save(const QString& key, StoredQueue& q,
                               std::vector<FieldEntry> entries) {
    std::vector<QueueEntry> kept;
    std::vector<FieldEntry> sent;
    int waiting = 0;
    for (FieldEntry& e : entries) {
        if (e.status == QLatin1String("sent")) {
            sent.push_back(std::move(e));
            continue;
        }
        if (e.waiting()) ++waiting;
        kept.push_back(QueueEntry::of(e.toJson()));
    }
    std::stable_sort(sent.begin(), sent.end(), [](const FieldEntry& a, const FieldEntry& b) {
        return a.createdAt > b.createdAt;
    });
    // Relies on the sort above: cutting the tail drops the oldest sent entries.
    if (sent.size() > static_cast<std::size_t>(kKeptSent)) sent.resize(kKeptSent);
    for (const FieldEntry& e : sent) kept.push_back(QueueEntry::of(e.toJson()));
    // QueueStore::write is given just the key, so the opened queue must hold the new entries
    // before the call.
    q.entries = std::move(kept);
    co_await QueueStore::write(key);
    // Set after the write, so if that throws, the count shown stays as it was.
    pending().set(waiting);
}

QCoro::Task<std::vector<FieldEntry>> FieldQueue::all() {
    co_await QueueStore::lock();
    // Declared once the lock is held, so it is let go on every way out, a thrown error included.
    const QueueLockRelease release;
    const StoredQueue& q = *co_await openEntries(entriesKey());
    std::vector<FieldEntry> out = entriesOf(q);
    std::stable_sort(out.begin(), out.end(), [](const FieldEntry& a, const FieldEntry& b) {
        return a.createdAt > b.createdAt;
    });
    co_return out;
}

// Stores the entry in place of any with the same reference, so saving twice leaves one. It takes
// the lock itself, so submit calls it without holding one; code already under the lock uses save
// instead.
QCoro::Task<> FieldQueue::put(FieldEntry entry) {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const QString key = entriesKey();
    StoredQueue& q = *co_await openEntries(key);
    std::vector<FieldEntry> entries = entriesOf(q);
    std::erase_if(entries,
                  [&entry](const FieldEntry& e) { return e.clientRef == entry.clientRef; });
    entries.push_back(std::move(entry));
    co_await save(key, q, std::move(entries));
}

// An entry that fails the check is still stored, with its errors but with its answers and status
// as passed in, so nothing typed is lost. One that passes loses its unused attachments, gets the
// clean values as its answers and becomes "queued".
QCoro::Task<FieldSubmitted> FieldQueue::submit(FieldEntry entry, Json schema) {
    const FieldCheck check = fieldCheck(schema, entry.answers);
    FieldSubmitted out;
    if (!check.usable) {
        // The empty key stands for the form as a whole, since no single question is at fault.
        out.errors = Json{{"", "This form cannot be used."}};
    } else {
        out.errors = check.errors;
    }
    entry.errors = out.errors;
    if (!out.errors.empty()) {
        co_await put(entry);
        out.entry = std::move(entry);
        co_return out;
    }
    // Attachments of hidden questions, and names no longer in the answer.
    std::vector<std::pair<QString, QString>> dropped;
    // The names are collected first because removeFile erases from entry.files, which must not
    // happen while this loop walks it.
    for (const auto& [k, path] : entry.files.items()) {
        const auto [question, name] = splitFilesKey(QString::fromStdString(k));
        // Read from the checked values, where hidden questions are absent; their attachments
        // therefore match nothing and are dropped.
        const Json& value = field(check.values, question.toStdString());
        bool held = false;
        if (value.is_array())
            for (const Json& n : value) held = held || (n.is_string() && toText(n) == name);
        if (!held) dropped.emplace_back(question, name);
    }
    for (const auto& [question, name] : dropped) removeFile(entry, question, name);
    entry.answers = check.values;
    // Set only once, so submitting again after a refusal keeps the first capture time.
    if (!entry.capturedAt) entry.capturedAt = nowUtc();
    entry.status = QStringLiteral("queued");
    entry.message.reset();
    co_await put(entry);
    out.entry = std::move(entry);
    co_return out;
}

// Deletes the entry's files and writes the queue without it. An unknown reference removes nothing,
// and the remaining entries are written back.
QCoro::Task<> FieldQueue::discard(QString clientRef) {
    co_await QueueStore::lock();
    const QueueLockRelease release;
    const QString key = entriesKey();
    StoredQueue& q = *co_await openEntries(key);
    std::vector<FieldEntry> entries = entriesOf(q);
    std::vector<FieldEntry> kept;
    for (FieldEntry& e : entries) {
        if (e.clientRef == clientRef)
            deleteFiles(e);
        else
            kept.push_back(std::move(e));
    }
    co_await save(key, q, std::move(kept));
}

void FieldQueue::deleteFiles(FieldEntry& entry) {
    entry.files = Json::object();
    // The folder is deleted with all its contents and its path is built from these two names; a
    // reference such as ".." would point the deletion at a parent folder.
    if (!isOwnRef(entry.clientRef) || !plainSegment(tenant())) return;
    QDir dir(folder(entry.clientRef));
    if (dir.exists()) dir.removeRecursively();
}

// Seals the bytes, writes them under the entry's folder and returns a changed copy of the entry.
// The stored queue is not touched, so the caller has to pass that copy to put or submit to keep
// the attachment. All checks run before anything is created, and failures are thrown.
QCoro::Task<FieldFileAdded> FieldQueue::addFile(FieldEntry entry, QString questionKey,
                                                QByteArray bytes, QString extension) {
    // Both name folders on the device: neither may climb out of "field/".
    if (!isOwnRef(entry.clientRef))
        throw std::invalid_argument("the entry's reference is not one of this device");
    if (!plainSegment(tenant())) throw std::invalid_argument("the business id is not a plain name");
    // The extension becomes part of the file name: "jpg" passes, while "tar.gz" or anything with a
    // slash is refused.
    if (!plainSegment(extension)) throw std::invalid_argument("the extension is not a plain name");
    const QString dir = folder(entry.clientRef);
    if (!QDir().mkpath(dir))
        throw std::runtime_error(
            QStringLiteral("The folder %1 cannot be made.").arg(dir).toStdString());
    const QString name = attachmentName(questionKey, DevicePolicy::nowMs(), extension);
    const SealedFile sealed = co_await ScanVault::seal(std::move(bytes));
    // The ".enc" ending exists on disk only; the key in entry.files and the returned name leave it
    // out, and submit compares that name with the answer.
    const QString path = dir + u'/' + name + QStringLiteral(".enc");
    const FileWrite written = co_await writeOnWorker(path, sealed);
    if (!written) throw std::runtime_error(written.error.toStdString());
    // Recorded only after the write succeeded, so the entry never points at a file that failed to
    // be written.
    entry.files[(questionKey + u'/' + name).toStdString()] = path.toStdString();
    co_return FieldFileAdded{std::move(entry), name};
}

// Gives none alike for an attachment the entry does not list, a file that is gone or unreadable,
// and content the vault refuses with ScanVaultError. Other exceptions from the vault pass through
// to the caller.
QCoro::Task<std::optional<QByteArray>> FieldQueue::readFile(FieldEntry entry, QString questionKey,
                                                            QString name) {
    const Json& path = field(entry.files, (questionKey + u'/' + name).toStdString());
    if (!path.is_string()) co_return std::nullopt;
    const QString p = toText(path);
    if (!QFileInfo::exists(p)) co_return std::nullopt;
    const std::optional<QByteArray> sealed = co_await readOnWorker(p);
    if (!sealed) co_return std::nullopt;
    try {
        co_return co_await ScanVault::open(*sealed);
    } catch (const ScanVaultError&) {
        co_return std::nullopt;
    }
}

void FieldQueue::removeFile(FieldEntry& entry, const QString& questionKey, const QString& name) {
    const std::string k = (questionKey + u'/' + name).toStdString();
    // A copy, not a reference: the erase below destroys the value inside entry.files, and the path
    // is still needed after it.
    const Json path = field(entry.files, k);
    if (entry.files.is_object()) entry.files.erase(k);
    if (!path.is_string()) return;
    // Only a file of the entry's own folder.
    const QString p = toText(path);
    // The path comes from stored data, so a file elsewhere is left on disk and only its record in
    // the entry goes.
    if (isOwnRef(entry.clientRef) && insideFolder(p, folder(entry.clientRef))) QFile::remove(p);
}

// A record that was never stored and one that does not parse both read as an empty list, so a
// caller cannot tell them apart.
QCoro::Task<Json> FieldQueue::forms() {
    const std::optional<QString> text = co_await SecureStore::readStrict(formsKey());
    if (!text) co_return Json::array();
    const std::optional<Json> record = parseJson(*text);
    if (!record) co_return Json::array();
    co_return listOf(*record, "forms");
}

QCoro::Task<std::optional<Json>> FieldQueue::form(qint64 formId) {
    const Json list = co_await forms();
    for (const Json& f : list)
        if (wholeId(f, "id") == formId) co_return f;
    co_return std::nullopt;
}

// Asks for changes since the last stored "server_time", adds the reviews to the matching entries,
// then stores the forms with the new time. Both keys are fixed before the first wait, so the
// answer cannot land in the storage of someone who signs in meanwhile.
QCoro::Task<> FieldQueue::pull() {
    const QString formsAt = formsKey();
    const QString entriesAt = entriesKey();
    std::optional<QString> since;
    try {
        const std::optional<QString> text = co_await SecureStore::readStrict(formsAt);
        if (text)
            if (const auto record = parseJson(*text);
                record && field(*record, "server_time").is_string())
                since = toText(*record, "server_time");
    } catch (const std::exception&) {
        // Only the "since" is lost: the whole list comes.
    }
    QString path = QStringLiteral("/field/sync/pull");
    // Encoded because the time may contain "+" and ":", and a bare plus in a query is commonly
    // read as a space.
    if (since)
        path += QStringLiteral("?since=") + QString::fromLatin1(QUrl::toPercentEncoding(*since));
    // A local copy lives as long as this coroutine, so replacing the hook during the request does
    // not destroy the function being run.
    const Api call = api;
    const Json answer = co_await call(QStringLiteral("GET"), path, std::nullopt);

    // Reviews first: the new "server_time" is stored only once they are, so a
    // failed write fetches them again next time.
    const Json& reviews = listOf(answer, "reviews");
    if (!reviews.empty()) {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        // Tested after the lock is taken, as the wait for it also gives the session time to
        // change. Leaving here skips the new "server_time" too.
        if (entriesKey() != entriesAt) co_return;  // signed in as someone else meanwhile
        StoredQueue& q = *co_await openEntries(entriesAt);
        std::vector<FieldEntry> entries = entriesOf(q);
        for (const Json& r : reviews) {
            const QString ref = toText(r, "client_ref");
            for (FieldEntry& e : entries) {
                // A review whose reference is not in this queue changes nothing. For a matching
                // entry, a missing status or note clears the earlier one.
                if (e.clientRef != ref) continue;
                e.review = textOrNone(field(r, "status"));
                e.reviewNote = textOrNone(field(r, "note"));
            }
        }
        co_await save(entriesAt, q, std::move(entries));
    }
    // Compared once more because saving the reviews waited as well.
    if (formsKey() != formsAt) co_return;
    Json record = Json::object();
    record["forms"] = listOf(answer, "forms");
    // Time and forms go into one record and one write, so a stored time always belongs to the
    // forms beside it.
    record["server_time"] = field(answer, "server_time");
    co_await SecureStore::write(formsAt, toJsonString(record));
}

// Resets the count and the hook only; entries and forms already stored stay where they are.
void FieldQueue::resetForTests() {
    pending().set(0);
    api = [](QString method, QString path, std::optional<Json> body) -> QCoro::Task<Json> {
        return ApiService::request(std::move(method), std::move(path), std::move(body));
    };
}

}  // namespace norix
