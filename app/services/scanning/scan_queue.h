// The device queue of scanned documents of the signed-in business. Saving
// needs no connection: the pages are sealed (ScanVault) into
// "scans/<tenant>/<client reference>/page-<n>.enc" in the per-user
// application-support folder and a record is added to the business's list
// in the secure store ("scan_queue:" + tenant). An upload run sends the
// waiting documents one at a time and removes each one the back-end took.
//
// The list lives on the shared queue store (QueueStore): every
// read-change-write holds its one lock, a store that cannot be read writes
// nothing, and stored text that cannot be read as records (not JSON, a
// record without "client_ref" or "created_at") is kept aside under the key
// + ":unreadable". A run changes the list as it is stored at that moment,
// record by record, so a document saved, retried or discarded during a run
// keeps that change. Before each document the run reads again that it is
// still stored and not "failed"; a document no longer stored is neither sent
// nor put back.
//
// A document taken by the back-end leaves the list first and its sealed
// folder afterwards: a crash between the two leaves a folder no record names,
// never a record of an uploaded document that would be sent again or fail.
// Only folders inside the business's "scans/" are ever removed.
//
// Opened pages exist only in "scan-opened" of the application-support
// folder, during their own upload; the folder is emptied at the start of
// every run, so none outlive a crash beyond the next one.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "app/services/json.h"
#include "app/services/observable.h"

namespace norix {

struct QueuedScan {
    QString clientRef;
    QString createdAt;  // ISO 8601 UTC, milliseconds, trailing "Z"
    QString docType = QStringLiteral("auto");
    std::optional<qint64> warehouseId;
    QStringList pages;       // full paths of the sealed page files, in page order
    QStringList extensions;  // "jpg" or "pdf", one per page
    QString status = QStringLiteral("saved_offline");  // "waiting_sync", "failed"
    std::optional<QString> error;
    std::optional<QString> code;
    qint64 attempts = 0;
    bool allowDuplicate = false;

    // All eleven keys, in their fixed order.
    Json toJson() const;
    // Lenient, as stored records are read; nothing without a text
    // "client_ref" and "created_at".
    static std::optional<QueuedScan> fromJson(const Json& j);
    bool operator==(const QueuedScan&) const = default;
};

// One page to save: its bytes and what it is once opened ("jpg" or "pdf").
struct ScanPage {
    QByteArray bytes;
    QString extension;
};

// What a run returns; nobody reads it.
struct ScanSyncResult {};

class ScanQueue {
  public:
    static constexpr const char* kPrefix = "scan_queue";

    // Documents in the stored list, whatever their status ("failed" too).
    static Observable<int>& pending();
    static Observable<bool>& syncing();
    // Sends one document; by default `upload`. Replaced in tests.
    using Uploader = std::function<QCoro::Task<>(QStringList pagePaths, QueuedScan record)>;
    static Uploader uploader;

    // "app-" + ms since 1970 in base 36 + "-" + 24 hexadecimal digits.
    static QString newRef();
    // The reference of a given time and six random groups.
    static QString refAt(qint64 ms, const std::array<quint16, 6>& random);

    // Oldest first. Throws SecureStoreUnreadable.
    static QCoro::Task<QList<QueuedScan>> all();
    // Seals the pages and adds the record to the business's list (`tenant`,
    // the tenant text the document was saved under; the signed-in one by
    // default). A reference already listed gives that record, unchanged.
    // Every page is written before the list is.
    static QCoro::Task<QueuedScan> enqueue(QList<ScanPage> pages, QString clientRef,
                                           QString docType, std::optional<qint64> warehouseId,
                                           std::optional<QString> tenant = std::nullopt);
    // One upload run; a call during a run returns at once.
    static QCoro::Task<ScanSyncResult> sync();
    static QCoro::Task<> retry(QString clientRef, bool allowDuplicate);
    static QCoro::Task<> discard(QString clientRef);
    // Reads the list and sets `pending`; writes nothing. An unreadable store
    // keeps the count it had.
    static QCoro::Task<int> refreshCount();
    // The default uploader: ApiService::uploadScan with the record's fields.
    static QCoro::Task<> upload(QStringList pagePaths, QueuedScan record);

    // "scan_queue:" + the tenant text.
    static QString storeKey(const std::optional<QString>& tenant = std::nullopt);
    // The signed-in user's "tenant_id" as text, or "0".
    static QString tenantText();
    // The per-user application-support folder the pages lie under.
    static QString supportFolder();
    // "<support>/scans/<tenant>/<ref>".
    static QString documentFolder(const QString& tenant, const QString& clientRef);
    static QString openedFolder();

    // Tests put the pages in a folder of their own.
    static void useFolderForTests(const QString& folder);
    static void resetForTests();
};

}  // namespace norix
