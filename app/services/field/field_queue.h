// Filled-in field forms kept on the device until the back-end has them, per
// business and signed-in user: the entry list ("field_entries:" + tenant +
// ":" + user) and the forms given to the user ("field_forms:" + tenant + ":"
// + user) in the secure store, and the photos and signatures of each entry
// sealed (ScanVault) in "field/<tenant>/<client reference>" of the per-user
// application-support folder.
//
// The entry list lives on the shared queue store (QueueStore): every
// read-change-write holds its one lock (never across a request), a store that
// cannot be read fails the operation (SecureStoreUnreadable) and writes
// nothing, and an entry that cannot be read is kept aside under the key +
// ":unreadable" while the others load, so one bad entry never empties the
// list. The forms record is read as strictly.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/services/observable.h"
#include "app/services/offline/queue_store.h"

namespace norix {

struct FieldEntry {
    QString clientRef;
    qint64 formId = 0;
    qint64 versionId = 0;
    QString formName;
    Json answers = Json::object();
    // question key + "/" + attachment name -> the sealed file's full path,
    // in the order the attachments were added.
    Json files = Json::object();
    std::optional<Json> location;
    QDateTime createdAt;  // UTC
    std::optional<QDateTime> capturedAt;
    QString status = QStringLiteral("draft");
    Json errors = Json::object();  // question key -> message
    std::optional<QString> message;
    std::optional<QString> review;
    std::optional<QString> reviewNote;

    // "queued", "sending" or "files".
    bool waiting() const;
    // "draft", "invalid" or "refused".
    bool editable() const;

    // Every key, none written as null.
    Json toJson() const;
    // Nothing without a text "client_ref" and a readable "created_at".
    static std::optional<FieldEntry> fromJson(const Json& j);
    bool operator==(const FieldEntry&) const = default;
};

// A files key split into its question key and attachment name, at its last
// "/" (a question key may hold one; a name never does).
std::pair<QString, QString> splitFilesKey(const QString& key);

// The ISO 8601 text of an instant in UTC, with milliseconds.
QString fieldIso(const QDateTime& at);

struct FieldSubmitted {
    FieldEntry entry;
    Json errors = Json::object();  // empty: queued
};

// The outcome of one sync run.
struct FieldSyncResult {
    int sent = 0;    // entries not "sent" when the run began and "sent" at its end
    int failed = 0;  // results of this run that made an entry "invalid" or "refused"
    bool offline = false;
    std::optional<QString> message;  // the back-end's refusal of a push of answers
    bool operator==(const FieldSyncResult&) const = default;
};

struct FieldFileAdded {
    FieldEntry entry;
    QString name;
};

class FieldQueue {
  public:
    static constexpr const char* kEntriesPrefix = "field_entries";
    static constexpr const char* kFormsPrefix = "field_forms";
    // Sent entries kept on the device, newest first.
    static constexpr int kKeptSent = 100;

    // Waiting entries in the stored list, set after every write of it.
    static Observable<int>& pending();

    using Api =
        std::function<QCoro::Task<Json>(QString method, QString path, std::optional<Json> body)>;
    // The back-end calls of the field queue; ApiService::request by default.
    static Api api;

    using FileUploader = std::function<QCoro::Task<Json>(FormFields fields, QString filePath)>;
    // Uploads one attachment; ApiService::uploadMultipart by default.
    static FileUploader fileUploader;

    // "fld-" + ms since 1970 in base 36 + "-" + 24 hexadecimal digits.
    static QString newRef();
    // The signed-in user's "tenant_id" and "id" as texts, "0" without.
    static QString tenant();
    static QString user();

    // Fetches forms and review results: the reviews are written into the
    // entries first, then the forms with the new "server_time".
    static QCoro::Task<> pull();
    // The stored forms; empty when none are stored or the record is not a
    // forms record. Throws SecureStoreUnreadable.
    static QCoro::Task<Json> forms();
    static QCoro::Task<std::optional<Json>> form(qint64 formId);
    // The readable entries, newest first by created time.
    static QCoro::Task<std::vector<FieldEntry>> all();
    // Stores the entry in place of the stored one with its reference.
    static QCoro::Task<> put(FieldEntry entry);
    // Checks and queues the entry; gives it as stored and the problems. A
    // form that cannot be used gives the problem under the key "".
    static QCoro::Task<FieldSubmitted> submit(FieldEntry entry, Json schema);
    // Deletes every entry with the reference and its attachment folder.
    static QCoro::Task<> discard(QString clientRef);
    // Seals one attachment into the entry's folder and records it in the
    // entry's files; the entry is not stored.
    static QCoro::Task<FieldFileAdded> addFile(FieldEntry entry, QString questionKey,
                                               QByteArray bytes, QString extension);
    // The plain bytes, or none when the entry has no such attachment or its
    // sealed file is gone or cannot be opened.
    static QCoro::Task<std::optional<QByteArray>> readFile(FieldEntry entry, QString questionKey,
                                                           QString name);
    // Forgets the attachment and deletes its sealed file (failures ignored);
    // the entry is not stored.
    static void removeFile(FieldEntry& entry, const QString& questionKey, const QString& name);

    // Delivers the waiting entries: their answers in batches of 20, oldest
    // first, then their attachments one at a time. A call during a run gives
    // an empty result at once. The run is fixed to the business and user
    // signed in when it starts and stops when that changes. It writes back
    // only what it changed in each entry, so edits, deletions and reviews
    // made meanwhile stay. A push refused for good is sent again one entry
    // per request, so one bad entry becomes "refused" and the rest go on.
    static QCoro::Task<FieldSyncResult> sync();
    // 401, 429, or 500 and above.
    static bool temporary(const ApiException& e);
    // Where attachments lie opened during their upload; emptied at the start
    // of every run and after every upload.
    static QString openedFolder();

    // The attachment name: the question key with every character but an
    // ASCII letter, digit or "-" as "-", "-", the time in base 36, ".", the
    // extension.
    static QString attachmentName(const QString& questionKey, qint64 ms, const QString& extension);
    // "<support>/field/<tenant>/<ref>".
    static QString folder(const QString& clientRef);
    // Whether the text has the form of a reference of `newRef`.
    static bool isOwnRef(const QString& clientRef);
    static QString entriesKey();
    static QString formsKey();
    // Empties the entry's files and removes its folder, only when that is
    // directly inside "field/<tenant>" and named like a reference.
    static void deleteFiles(FieldEntry& entry);

    // With the queue lock held: the stored list as held, and its write.
    static QCoro::Task<StoredQueue*> openEntries(const QString& key);
    static QCoro::Task<> save(const QString& key, StoredQueue& q, std::vector<FieldEntry> entries);
    static std::vector<FieldEntry> entriesOf(const StoredQueue& q);

    static void resetForTests();
};

}  // namespace norix
