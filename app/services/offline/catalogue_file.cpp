// The local catalogue's worker, its connection and the opening of the file.
#include "app/services/offline/catalogue_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include "app/services/offline/offline_log.h"

namespace norix::local_db {

namespace {

const char* const kCreateTables[] = {
    "CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, category_id INTEGER, "
    "category_name TEXT, barcode TEXT, price REAL, stock_level INTEGER DEFAULT 0, "
    "min_stock_level INTEGER DEFAULT 10, uom TEXT DEFAULT 'piece', synced INTEGER DEFAULT 0, "
    "updated_at TEXT, sku TEXT, units TEXT)",
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT, email TEXT, "
    "credit_limit REAL DEFAULT 0, balance REAL DEFAULT 0, tin TEXT, vrn TEXT, "
    "synced INTEGER DEFAULT 0, updated_at TEXT)",
    "CREATE TABLE invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_number TEXT, "
    "customer_id INTEGER, customer_name TEXT, total REAL, tax REAL, discount REAL, "
    "grand_total REAL, invoice_type TEXT, status TEXT DEFAULT 'pending', items TEXT, "
    "payments TEXT, synced INTEGER DEFAULT 0, created_at TEXT)",
    "CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
    "record_id INTEGER, operation TEXT NOT NULL, data TEXT NOT NULL, created_at TEXT)",
};

}  // namespace

Connection& connection() {
    static Connection* c = new Connection;
    return *c;
}

std::atomic<bool> codesReady{false};
std::atomic<bool> codesFromRows{false};

std::atomic<quint64> clears{0};
std::atomic<bool> tooNewSeen{false};

QMutex& pathLock() {
    static QMutex m;
    return m;
}
QString& chosenPath() {
    static QString p;
    return p;
}

// One thread that never expires, so the connection is only ever used by the
// thread that opened it. Never destroyed: it must outlive every task.
QThreadPool& worker() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// ---- opening ------------------------------------------------------------------

QString defaultPath() {
    // The same per-user application-support folder as the preference store.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) return QString();
    return QDir(folder).filePath(QStringLiteral("databases/kivuro.db"));
}

QString currentPath() {
    QMutexLocker locked(&pathLock());
    return chosenPath().isEmpty() ? defaultPath() : chosenPath();
}

int userVersion(const Connection& c) {
    Stmt s(c, "PRAGMA user_version");
    return s.step() ? int(s.int64(0)) : 0;
}

// A new file gets the four tables; a file of version 1 gains sku and units;
// a newer file is left exactly as it is (its rows are then never changed).
void migrate(Connection& c) {
    inTransaction(c, [&] {
        const int version = userVersion(c);
        if (version == 0) {
            for (const char* sql : kCreateTables) exec(c, sql);
        } else if (version < OfflineDatabase::kSchemaVersion) {
            exec(c, "ALTER TABLE products ADD COLUMN sku TEXT");
            exec(c, "ALTER TABLE products ADD COLUMN units TEXT");
        }
        c.tooNew = version > OfflineDatabase::kSchemaVersion;
        // The version is a constant of this program, never outside input.
        if (version < OfflineDatabase::kSchemaVersion) exec(c, "PRAGMA user_version = 2");
    });
    if (c.tooNew) {
        tooNewSeen = true;
        qCWarning(lcOffline) << "local catalogue:" << kTooNew;
    }
}

void closeConnection() {
    Connection& c = connection();
    if (c.db) c.api->close_v2(c.db);
    c.db = nullptr;
    c.tooNew = false;
    c.codes = Codes::Building;
    c.codesUpTo.reset();
    c.table.clear();
    codesReady = false;
}

// The open connection, opened on first use. A failure leaves it unset, so the
// next operation tries again.
Connection& open() {
    Connection& c = connection();
    if (c.db) return c;
    c.api = &sqlite::api();
    const QString path = currentPath();
    if (path.isEmpty()) throw OfflineDatabaseError("There is no folder for the local catalogue.");
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw OfflineDatabaseError("The folder of the local catalogue cannot be created.");
    sqlite3* db = nullptr;
    // Only the worker ever uses the connection, so SQLite's own locking of it
    // is left out.
    const int rc =
        c.api->open_v2(QFile::encodeName(path).constData(), &db,
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = db ? c.api->errmsg(db) : c.api->errstr(rc);
        if (db) c.api->close_v2(db);
        throw OfflineDatabaseError("The local catalogue cannot be opened: " + why);
    }
    c.db = db;
    c.api->busy_timeout(db, 5000);
    try {
        migrate(c);
    } catch (...) {
        closeConnection();
        throw;
    }
    startCodes(c);
    return c;
}

void refuseIfTooNew(const Connection& c) {
    if (c.tooNew) throw OfflineDatabaseError(kTooNew);
}

}  // namespace norix::local_db
