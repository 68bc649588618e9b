#include "app/services/offline/offline_database.h"

#include <qcoro/qcorofuture.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>

#include "app/services/offline/catalogue_rows.h"
#include "app/services/offline/code_table.h"
#include "app/services/offline/sqlite_library.h"
#include "platform/connectivity.h"
#include "platform/registry.h"

namespace norix {

namespace {

Q_LOGGING_CATEGORY(lcOffline, "norix.offline")

const char* const kTooNew =
    "The local catalogue was saved by a newer version of the program and is kept as it is.";

// The schema of version 2, table by table, in the order a new file gets them.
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

// ---- the worker's state ----------------------------------------------------
//
// Touched only on the worker thread, except where an atomic or the lock says
// otherwise.

// The codes of every product and of every unit, in memory, so a scan is
// answered without reading every row. Built on the worker right after the
// connection opens, a slice of rows at a time, each slice a job of its own
// behind the jobs already waiting, so a caller waits at most one slice; kept
// in step by every write. Until it is built, or when it could not be, a
// lookup reads the rows.
enum class Codes { Building, Ready, Unavailable };

struct Connection {
    const sqlite::Api* api = nullptr;
    sqlite3* db = nullptr;
    bool tooNew = false;
    // Which opening this is: a slice left over from an earlier one does nothing.
    quint64 opening = 0;
    Codes codes = Codes::Building;
    // The build has read every row up to this id (none: no row yet).
    std::optional<std::int64_t> codesUpTo;
    catalogue::CodeTable table;
};

// Never destroyed: a slice may still be running on the worker while the
// process ends.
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

[[noreturn]] void fail(const Connection& c, const std::string& what) {
    throw OfflineDatabaseError(what + ": " + (c.db ? c.api->errmsg(c.db) : "no connection"));
}

// ---- statements ---------------------------------------------------------------

class Stmt {
  public:
    Stmt(const Connection& c, const char* sql) : c_(c) {
        if (c_.api->prepare_v2(c_.db, sql, -1, &s_, nullptr) != SQLITE_OK)
            fail(c_, std::string("could not prepare ") + sql);
    }
    ~Stmt() { c_.api->finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    void bind(int i, const SqlValue& v) {
        const auto& a = *c_.api;
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(v))
            rc = a.bind_null(s_, i);
        else if (const auto* n = std::get_if<std::int64_t>(&v))
            rc = a.bind_int64(s_, i, *n);
        else if (const auto* d = std::get_if<double>(&v))
            rc = a.bind_double(s_, i, *d);
        else
            rc = bindText(i, std::get<std::string>(v));
        if (rc != SQLITE_OK) fail(c_, "could not bind a value");
    }
    int bindText(int i, std::string_view text) {
        return c_.api->bind_text(s_, i, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
    }
    void text(int i, std::string_view t) {
        if (bindText(i, t) != SQLITE_OK) fail(c_, "could not bind a value");
    }
    void integer(int i, std::int64_t n) {
        if (c_.api->bind_int64(s_, i, n) != SQLITE_OK) fail(c_, "could not bind a value");
    }
    void real(int i, double d) {
        if (c_.api->bind_double(s_, i, d) != SQLITE_OK) fail(c_, "could not bind a value");
    }

    // SQLITE_ROW, SQLITE_DONE or the error code.
    int stepRaw() { return c_.api->step(s_); }
    // True for a row, false when done; raises on an error.
    bool step() {
        const int rc = stepRaw();
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(c_, "statement failed");
    }
    void run() {
        while (step()) {
        }
    }
    void reset() {
        c_.api->reset(s_);
        c_.api->clear_bindings(s_);
    }

    std::int64_t int64(int col) { return c_.api->column_int64(s_, col); }
    bool isNull(int col) { return c_.api->column_type(s_, col) == SQLITE_NULL; }
    std::string textAt(int col) {
        const auto* p = reinterpret_cast<const char*>(c_.api->column_text(s_, col));
        return p ? std::string(p, static_cast<std::size_t>(c_.api->column_bytes(s_, col)))
                 : std::string();
    }
    Json valueAt(int col) {
        switch (c_.api->column_type(s_, col)) {
            case SQLITE_INTEGER:
                return Json(c_.api->column_int64(s_, col));
            case SQLITE_FLOAT:
                return Json(c_.api->column_double(s_, col));
            case SQLITE_NULL:
                return Json();
            default:
                return Json(textAt(col));
        }
    }
    const std::vector<std::string>& names() {
        if (names_.empty()) {
            const int n = c_.api->column_count(s_);
            for (int i = 0; i < n; ++i) names_.emplace_back(c_.api->column_name(s_, i));
        }
        return names_;
    }
    // The current row as a map from column name to value.
    Json row() {
        Json r = Json::object();
        const auto& n = names();
        for (int i = 0; i < int(n.size()); ++i) r[n[std::size_t(i)]] = valueAt(i);
        return r;
    }

  private:
    const Connection& c_;
    sqlite3_stmt* s_ = nullptr;
    std::vector<std::string> names_;
};

void exec(const Connection& c, const char* sql) {
    if (c.api->exec(c.db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(c, sql);
}

// Runs `body` inside one transaction: all of it or nothing.
template <class F>
auto inTransaction(const Connection& c, F body) {
    exec(c, "BEGIN IMMEDIATE");
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            exec(c, "COMMIT");
        } else {
            auto result = body();
            exec(c, "COMMIT");
            return result;
        }
    } catch (...) {
        if (!c.api->get_autocommit(c.db)) c.api->exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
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

void startCodes(Connection& c);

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

// ---- the code table -------------------------------------------------------------

// About a few milliseconds of reading: the longest a caller waits behind it.
constexpr int kCodeSlice = 1000;

void codesUnavailable(Connection& c, const std::exception& e) {
    qCWarning(lcOffline) << "local catalogue: codes are looked up row by row:" << e.what();
    c.codes = Codes::Unavailable;
    c.table.clear();
    codesReady = false;
}

void queueCodeSlice(quint64 opening);

// Reads the codes of the next slice of rows, in id order, then queues the
// next slice behind whatever waits for the worker by then.
void readCodeSlice(quint64 opening) {
    Connection& c = connection();
    if (!c.db || c.opening != opening || c.codes != Codes::Building) return;
    try {
        Stmt rows(c, c.codesUpTo
                         ? "SELECT id, barcode, units FROM products WHERE id > ?1 ORDER BY id "
                           "LIMIT ?2"
                         : "SELECT id, barcode, units FROM products ORDER BY id LIMIT ?2");
        if (c.codesUpTo) rows.integer(1, *c.codesUpTo);
        rows.integer(2, kCodeSlice);
        int read = 0;
        while (rows.step()) {
            const std::int64_t id = rows.int64(0);
            if (!rows.isNull(1)) c.table.add(rows.textAt(1), catalogue::CodeKind::Own, id);
            if (!rows.isNull(2))
                for (const std::string& code : catalogue::unitCodesOfUnitsText(rows.textAt(2)))
                    c.table.add(code, catalogue::CodeKind::Unit, id);
            c.codesUpTo = id;
            ++read;
        }
        if (read < kCodeSlice) {
            c.codes = Codes::Ready;
            codesReady = true;
            return;
        }
    } catch (const std::exception& e) {
        codesUnavailable(c, e);
        return;
    }
    queueCodeSlice(opening);
}

void queueCodeSlice(quint64 opening) {
    worker().start([opening] { readCodeSlice(opening); });
}

void startCodes(Connection& c) {
    static quint64 openings = 0;  // the worker's alone
    c.opening = ++openings;
    c.codes = Codes::Building;
    c.codesUpTo.reset();
    c.table.clear();
    codesReady = false;
    queueCodeSlice(c.opening);
}

// The codes of rows just committed. A row the build has not reached yet is
// left to it: it reads the row as it now is.
void noteCodes(Connection& c, const std::vector<const ProductRow*>& rows) {
    if (c.codes == Codes::Unavailable) return;
    try {
        std::unique_ptr<Stmt> stored;
        for (const ProductRow* r : rows) {
            if (c.codes == Codes::Building && (!c.codesUpTo || r->id > *c.codesUpTo)) continue;
            if (const auto* own = std::get_if<std::string>(&r->barcode)) {
                c.table.add(*own, catalogue::CodeKind::Own, r->id);
            } else if (!std::holds_alternative<std::monostate>(r->barcode)) {
                // A number: the file holds it as SQLite wrote it in text.
                if (!stored)
                    stored =
                        std::make_unique<Stmt>(c, "SELECT barcode FROM products WHERE id = ?1");
                stored->integer(1, r->id);
                if (stored->step() && !stored->isNull(0))
                    c.table.add(stored->textAt(0), catalogue::CodeKind::Own, r->id);
                stored->reset();
            }
            for (const std::string& u : r->unitCodes)
                c.table.add(u, catalogue::CodeKind::Unit, r->id);
        }
    } catch (const std::exception& e) {
        codesUnavailable(c, e);
    }
}

// ---- rows ---------------------------------------------------------------------------

// A products row with its units merged back: a product record again. A units
// text that is not a JSON object gives a product without units.
Json withUnits(Json row) {
    auto it = row.find("units");
    if (it == row.end()) return row;
    const Json units =
        it->is_string() ? Json::parse(it->get_ref<const std::string&>(), nullptr, false) : Json();
    row.erase("units");
    if (units.is_object())
        for (auto& [key, value] : units.items()) row[key] = value;
    return row;
}

bool unitCarries(const Json& product, const QString& code) {
    for (const Json& e : listOf(product, "uom_prices"))
        if (e.is_object() && toText(e, "barcode") == code) return true;
    return false;
}

bool refused(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG;
}

QString nowText() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// Writes the rows in one transaction. Strict: the first refused row undoes
// all of them. Otherwise a refused row is skipped and logged.
// From this many rows a write holds its changed pages in memory; see writeRows.
constexpr std::size_t kLargeWrite = 5000;

template <class Row, class Bind, class After>
int writeRows(Connection& c, const std::vector<Row>& rows, const char* sql, bool strict,
              const char* what, Bind bindRow, After afterRow) {
    // A large list changes most pages of the file. SQLite's default cache
    // (2 MB) would spill changed pages to the file in the middle of the
    // transaction, syncing the journal each time, and the commit would
    // write them again: the cache holds them until the commit instead, and
    // shrinks back after it.
    const bool large = rows.size() >= kLargeWrite;
    if (large) exec(c, "PRAGMA cache_size = -262144");
    auto shrink = qScopeGuard([&c, large] {
        if (large) c.api->exec(c.db, "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr);
    });
    return inTransaction(c, [&] {
        Stmt s(c, sql);
        const std::string now = nowText().toStdString();
        int saved = 0;
        for (const Row& row : rows) {
            bindRow(s, row, now);
            const int rc = s.stepRaw();
            if (rc == SQLITE_DONE) {
                ++saved;
                afterRow(row);
            } else if (strict || !refused(rc) || c.api->get_autocommit(c.db)) {
                fail(c, std::string("could not save a ") + what);
            } else {
                qCWarning(lcOffline).nospace() << "catalogue: " << what << " " << row.id
                                               << " skipped: " << c.api->errmsg(c.db);
            }
            s.reset();
        }
        return saved;
    });
}

int writeProducts(Connection& c, const std::vector<ProductRow>& rows, bool strict) {
    refuseIfTooNew(c);
    auto bindRow = [](Stmt& s, const ProductRow& r, const std::string& now) {
        s.integer(1, r.id);
        s.bind(2, r.name);
        s.bind(3, r.categoryId);
        s.bind(4, r.categoryName);
        s.bind(5, r.barcode);
        s.real(6, r.price);
        s.bind(7, r.sku);
        s.text(8, r.units);
        s.bind(9, r.stockLevel);
        s.bind(10, r.minStockLevel);
        s.bind(11, r.uom);
        s.text(12, now);
    };
    std::vector<const ProductRow*> saved;
    saved.reserve(rows.size());
    const int count =
        writeRows(c, rows,
                  // Every column is given, so a stored row becomes exactly the
                  // new one, as a replace would make it; updated in place, a row
                  // is not taken out of the table and put back.
                  "INSERT INTO products (id, name, category_id, category_name, "
                  "barcode, price, sku, units, stock_level, min_stock_level, uom, synced, "
                  "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1, ?12) "
                  "ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
                  "category_id = excluded.category_id, category_name = excluded.category_name, "
                  "barcode = excluded.barcode, price = excluded.price, sku = excluded.sku, "
                  "units = excluded.units, stock_level = excluded.stock_level, "
                  "min_stock_level = excluded.min_stock_level, uom = excluded.uom, "
                  "synced = excluded.synced, updated_at = excluded.updated_at",
                  strict, "product", bindRow, [&](const ProductRow& r) { saved.push_back(&r); });
    // Only once committed: a list that rolled back left the file as it was.
    // A code an earlier version of a row carried stays noted; the lookup
    // checks the row itself.
    noteCodes(c, saved);
    return count;
}

int writeCustomers(Connection& c, const std::vector<CustomerRow>& rows, bool strict) {
    refuseIfTooNew(c);
    auto bindRow = [](Stmt& s, const CustomerRow& r, const std::string& now) {
        s.integer(1, r.id);
        s.bind(2, r.name);
        s.bind(3, r.phone);
        s.bind(4, r.email);
        s.bind(5, r.creditLimit);
        s.bind(6, r.balance);
        s.bind(7, r.tin);
        s.bind(8, r.vrn);
        s.text(9, now);
    };
    return writeRows(c, rows,
                     "INSERT OR REPLACE INTO customers (id, name, phone, email, credit_limit, "
                     "balance, tin, vrn, synced, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9)",
                     strict, "customer", bindRow, [](const CustomerRow&) {});
}

// Decoding the units texts is most of the cost of a large catalogue: it is
// shared out over the pool's threads in slices, in the rows' order.
void mergeUnits(Json::array_t& rows) {
    constexpr std::size_t kSlice = 1000;
    if (rows.size() <= kSlice) {
        for (Json& r : rows) r = withUnits(std::move(r));
        return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> slices;
    for (std::size_t b = 0; b < rows.size(); b += kSlice)
        slices.emplace_back(b, std::min(rows.size(), b + kSlice));
    QtConcurrent::blockingMap(slices, [&rows](const std::pair<std::size_t, std::size_t>& s) {
        for (std::size_t i = s.first; i < s.second; ++i) rows[i] = withUnits(std::move(rows[i]));
    });
}

Json allRows(Connection& c, const char* sql, bool merge) {
    Stmt s(c, sql);
    Json list = Json::array();
    auto& rows = list.get_ref<Json::array_t&>();
    while (s.step()) rows.push_back(s.row());
    if (merge) mergeUnits(rows);
    return list;
}

std::optional<Json> productByCode(Connection& c, const QString& code) {
    const std::string text = code.toStdString();
    if (c.codes == Codes::Ready && !codesFromRows) {
        // The same answer as the rows give: the lowest id whose own code it
        // is, else the lowest id one of whose units carries it.
        Stmt own(c, "SELECT * FROM products WHERE id = ?1 AND barcode = ?2");
        for (const std::int64_t id : c.table.candidates(text, catalogue::CodeKind::Own)) {
            own.integer(1, id);
            own.text(2, text);
            if (own.step()) return withUnits(own.row());
            own.reset();
        }
        Stmt byId(c, "SELECT * FROM products WHERE id = ?1");
        for (const std::int64_t id : c.table.candidates(text, catalogue::CodeKind::Unit)) {
            byId.integer(1, id);
            if (byId.step()) {
                Json product = withUnits(byId.row());
                if (unitCarries(product, code)) return product;
            }
            byId.reset();
        }
        return std::nullopt;
    }
    Stmt own(c, "SELECT * FROM products WHERE barcode = ?1");
    own.text(1, text);
    if (own.step()) return withUnits(own.row());
    // A cheap prefilter on the units text before any JSON is decoded.
    Stmt like(c, "SELECT * FROM products WHERE units LIKE ?1");
    like.text(1, "%" + text + "%");
    while (like.step()) {
        Json product = withUnits(like.row());
        if (unitCarries(product, code)) return product;
    }
    return std::nullopt;
}

// ---- handing work to the worker -------------------------------------------------

template <class R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
};

// The end of a job, awaited always through the event loop. Awaiting a
// finished QFuture goes on at once, so a short read that the worker finished
// before the await would run the rest of its caller inside the caller's own
// step: a screen loading from its constructor then finished before it was on
// screen, and its message bar was dropped. Whether that happened depended on
// which thread was quicker.
struct JobEnd {
    QFuture<void> future;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        // A watcher reports a future that has already finished by a posted event.
        auto* watcher = new QFutureWatcher<void>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiting] {
            watcher->deleteLater();
            waiting.resume();
        });
        watcher->setFuture(future);
    }
    void await_resume() const noexcept {}
};

// Work handed to the worker: awaited through `done`, its result or failure
// then taken from the shared slot (so a catalogue of rows is never copied).
template <class R>
struct Job {
    using Slot = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::shared_ptr<Outcome<Slot>> out;
    JobEnd done;

    R take() {
        if (out->error) std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<R>) return std::move(*out->value);
    }
};

// Runs `work` on the pool. A plain function: the lambdas it is given are
// built outside any co_await expression, where g++ 12 would destroy them
// twice.
template <class F>
auto runOn(QThreadPool& pool, F work) -> Job<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    Job<R> job{std::make_shared<Outcome<typename Job<R>::Slot>>(), JobEnd{QFuture<void>()}};
    auto run = [out = job.out, w = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                w();
                out->value.emplace();
            } else {
                out->value.emplace(w());
            }
        } catch (...) {
            out->error = std::current_exception();
        }
    };
    job.done.future = QtConcurrent::run(&pool, std::move(run));
    return job;
}

// Runs `work` on the worker with the open connection.
template <class F>
auto submit(F work) {
    return runOn(worker(), [w = std::move(work)]() mutable { return w(open()); });
}

// Waits for the worker from a test, outside any event loop. Not through a
// future: waiting on one runs a job that has not started yet on the waiting
// thread, beside a slice of the code table on the worker.
template <class F>
void onWorkerNow(F work) {
    QSemaphore done;
    worker().start([&] {
        work();
        done.release();
    });
    done.acquire();
}

PageSave notWritten(int lastPage, int skipped) {
    qCInfo(lcOffline) << "catalogue: the local catalogue was emptied since the refresh began; "
                         "the page is not written";
    return PageSave{false, 0, skipped, lastPage};
}

}  // namespace

// ---- the catalogue's operations ------------------------------------------------

namespace {

void writeWholeProductList(Connection& c, const ProductPage& page) {
    refuseIfTooNew(c);
    if (page.skipped > 0)
        throw OfflineDatabaseError(
            "A product without a whole-number id or a name cannot be "
            "saved; nothing of the list was saved.");
    writeProducts(c, page.rows, true);
}

}  // namespace

QCoro::Task<> OfflineDatabase::saveProducts(Json records) {
    auto job = submit([records = std::move(records)](Connection& c) {
        refuseIfTooNew(c);
        writeWholeProductList(c, productRows(records));
    });
    co_await job.done;
    job.take();
}

QCoro::Task<> OfflineDatabase::saveProductList(ProductPage page) {
    auto job = submit([page = std::move(page)](Connection& c) { writeWholeProductList(c, page); });
    co_await job.done;
    job.take();
}

QCoro::Task<> OfflineDatabase::saveCustomers(Json records) {
    auto job = submit([records = std::move(records)](Connection& c) {
        refuseIfTooNew(c);
        const CustomerPage page = customerRows(records);
        if (page.skipped > 0)
            throw OfflineDatabaseError(
                "A customer without a whole-number id or a name cannot be "
                "saved; nothing of the list was saved.");
        writeCustomers(c, page.rows, true);
    });
    co_await job.done;
    job.take();
}

QCoro::Task<Json> OfflineDatabase::getProducts() {
    auto job = submit(
        [](Connection& c) { return allRows(c, "SELECT * FROM products ORDER BY name", true); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<std::optional<Json>> OfflineDatabase::getProductByBarcode(QString code) {
    // An empty code would match every product whose code is empty.
    if (code.isEmpty()) co_return std::nullopt;
    auto job = submit([code](Connection& c) { return productByCode(c, code); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<Json> OfflineDatabase::getCustomers() {
    auto job = submit(
        [](Connection& c) { return allRows(c, "SELECT * FROM customers ORDER BY name", false); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<Json> OfflineDatabase::getLowStock() {
    auto job = submit([](Connection& c) {
        return allRows(c, "SELECT * FROM products WHERE stock_level <= min_stock_level", false);
    });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<> OfflineDatabase::setStock(Json productId, std::optional<double> stock) {
    auto job = submit([id = catalogue::sqlValue(productId), stock](Connection& c) {
        refuseIfTooNew(c);
        Stmt s(c, "UPDATE products SET stock_level = ?1 WHERE id = ?2");
        if (stock)
            s.real(1, *stock);
        else
            s.bind(1, std::monostate{});
        s.bind(2, id);
        s.run();
    });
    co_await job.done;
    job.take();
}

QCoro::Task<> OfflineDatabase::clearAll() {
    // Raised before the rows go, so a refresh that began earlier sees it
    // whenever it looks.
    ++clears;
    auto job = submit([](Connection& c) {
        // Also on a file of a newer version: only rows go, its schema stays,
        // and another business's catalogue must not stay behind.
        inTransaction(c, [&] {
            exec(c, "DELETE FROM products");
            exec(c, "DELETE FROM customers");
            exec(c, "DELETE FROM invoices");
            exec(c, "DELETE FROM sync_queue");
        });
        c.table.clear();
    });
    co_await job.done;
    job.take();
}

QCoro::Task<bool> OfflineDatabase::isOnline() {
    auto connectivity = platform::Registry::find<platform::Connectivity>();
    // Without the platform's service there is no way to tell: online.
    if (!connectivity) co_return true;
    const platform::NetworkStatus status = co_await connectivity->check();
    co_return platform::hasNetwork(status);
}

// ---- the catalogue refresh ---------------------------------------------------------

quint64 OfflineDatabase::clearCount() {
    return clears.load();
}

QCoro::Task<ProductPage> OfflineDatabase::readProductPage(QByteArray page) {
    auto job = runOn(*QThreadPool::globalInstance(),
                     [page = std::move(page)] { return parseProductPage(page); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<CustomerPage> OfflineDatabase::readCustomerPage(QByteArray page) {
    auto job = runOn(*QThreadPool::globalInstance(),
                     [page = std::move(page)] { return parseCustomerPage(page); });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<PageSave> OfflineDatabase::saveProductRows(std::vector<ProductRow> rows,
                                                       quint64 epoch) {
    auto job = submit([rows = std::move(rows), epoch](Connection& c) {
        if (clears.load() != epoch) return notWritten(1, 0);
        const int saved = writeProducts(c, rows, false);
        return PageSave{true, saved, int(rows.size()) - saved, 1};
    });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<PageSave> OfflineDatabase::saveCustomerRows(std::vector<CustomerRow> rows,
                                                        quint64 epoch) {
    auto job = submit([rows = std::move(rows), epoch](Connection& c) {
        if (clears.load() != epoch) return notWritten(1, 0);
        const int saved = writeCustomers(c, rows, false);
        return PageSave{true, saved, int(rows.size()) - saved, 1};
    });
    co_await job.done;
    co_return job.take();
}

QCoro::Task<PageSave> OfflineDatabase::saveProductPage(QByteArray page, quint64 epoch) {
    ProductPage read = co_await readProductPage(std::move(page));
    PageSave saved = co_await saveProductRows(std::move(read.rows), epoch);
    saved.skipped += read.skipped;
    saved.lastPage = read.lastPage;
    co_return saved;
}

QCoro::Task<PageSave> OfflineDatabase::saveCustomerPage(QByteArray page, quint64 epoch) {
    CustomerPage read = co_await readCustomerPage(std::move(page));
    PageSave saved = co_await saveCustomerRows(std::move(read.rows), epoch);
    saved.skipped += read.skipped;
    saved.lastPage = read.lastPage;
    co_return saved;
}

// ---- the file ------------------------------------------------------------------------

QString OfflineDatabase::filePath() {
    return currentPath();
}

bool OfflineDatabase::schemaTooNew() {
    return tooNewSeen.load();
}

void OfflineDatabase::useFile(const QString& path) {
    onWorkerNow(closeConnection);
    QMutexLocker locked(&pathLock());
    chosenPath() = path;
}

bool OfflineDatabase::codeTableReady() {
    return codesReady.load();
}

void OfflineDatabase::readCodesFromRowsForTests(bool on) {
    codesFromRows = on;
}

void OfflineDatabase::resetForTests() {
    onWorkerNow(closeConnection);
    codesFromRows = false;
    {
        QMutexLocker locked(&pathLock());
        chosenPath().clear();
    }
    clears = 0;
    tooNewSeen = false;
}

}  // namespace norix
