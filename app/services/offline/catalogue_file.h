// The inside of the local catalogue (OfflineDatabase): the worker thread and
// its one connection, statements, transactions, the jobs handed to the
// worker, the in-memory code table and the reading and writing of rows. Only
// the catalogue's own files include this.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/services/json.h"
#include "app/services/offline/code_table.h"
#include "app/services/offline/offline_database.h"
#include "app/services/offline/sqlite_library.h"

namespace norix::local_db {

inline constexpr const char* kTooNew =
    "The local catalogue was saved by a newer version of the program and is kept as it is.";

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

// The one connection. Never destroyed: a slice may still be running on the
// worker while the process ends.
Connection& connection();

extern std::atomic<bool> codesReady;
extern std::atomic<bool> codesFromRows;
extern std::atomic<quint64> clears;
extern std::atomic<bool> tooNewSeen;

// The file chosen by OfflineDatabase::useFile, under its lock.
QMutex& pathLock();
QString& chosenPath();

// One thread that never expires, so the connection is only ever used by the
// thread that opened it. Never destroyed: it must outlive every task.
QThreadPool& worker();

[[noreturn]] inline void fail(const Connection& c, const std::string& what) {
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

inline void exec(const Connection& c, const char* sql) {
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

// ---- the file ------------------------------------------------------------------

// The chosen file, else "databases/kivuro.db" in the application-support folder.
QString currentPath();
void closeConnection();
// The open connection, opened on first use. A failure leaves it unset, so the
// next operation tries again.
Connection& open();
void refuseIfTooNew(const Connection& c);

// ---- the code table --------------------------------------------------------------

// Starts building the code table of a connection just opened.
void startCodes(Connection& c);
// The codes of rows just committed.
void noteCodes(Connection& c, const std::vector<const ProductRow*>& rows);

// ---- rows --------------------------------------------------------------------------

// Writes the rows in one transaction. Strict: the first refused row undoes
// all of them. Otherwise a refused row is skipped and logged. Gives how many
// were written.
int writeProducts(Connection& c, const std::vector<ProductRow>& rows, bool strict);
int writeCustomers(Connection& c, const std::vector<CustomerRow>& rows, bool strict);
// Every row the query gives; `merge`: products rows with their units merged
// back.
Json allRows(Connection& c, const char* sql, bool merge);
std::optional<Json> productByCode(Connection& c, const QString& code);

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

}  // namespace norix::local_db
