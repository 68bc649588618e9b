/*
 * Fills a table of SQLite function pointers from the shared library at run time and hands out one
 * instance for the whole process. The first call to api() runs load(), which opens the library,
 * looks up each function by name and tries an in-memory database. The table is published only
 * after all of that succeeds; later calls just take the mutex and return it.
 */
#include "app/services/offline/sqlite_library.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <memory>

#include "app/services/offline/offline_database.h"

namespace norix::sqlite {

namespace {

QString libraryName() {
#ifdef _WIN32
    return QStringLiteral("sqlite3.dll");
#else
    return QStringLiteral("libsqlite3.so.0");
#endif
}

// F comes from the slot, whose type is taken from sqlite3.h, so the cast restores the right
// signature. Nothing checks that the name belongs to the slot: keep each pair below matched.
template <class F>
void resolve(QLibrary& lib, F& slot, const char* name) {
    slot = reinterpret_cast<F>(lib.resolve(name));
    if (!slot) throw OfflineDatabaseError(std::string("SQLite lacks the function ") + name + ".");
}

std::unique_ptr<Api> load() {
    // Kept loaded for the rest of the process: the catalogue's connection
    // lives as long.
    static QLibrary lib;
    lib.setFileName(libraryName());
    if (!lib.isLoaded() && !lib.load())
        throw OfflineDatabaseError("SQLite could not be loaded: " +
                                   lib.errorString().toStdString());
    auto a = std::make_unique<Api>();
    resolve(lib, a->libversion, "sqlite3_libversion");
    resolve(lib, a->open_v2, "sqlite3_open_v2");
    resolve(lib, a->close_v2, "sqlite3_close_v2");
    resolve(lib, a->errmsg, "sqlite3_errmsg");
    resolve(lib, a->errstr, "sqlite3_errstr");
    resolve(lib, a->busy_timeout, "sqlite3_busy_timeout");
    resolve(lib, a->exec, "sqlite3_exec");
    resolve(lib, a->get_autocommit, "sqlite3_get_autocommit");
    resolve(lib, a->extended_errcode, "sqlite3_extended_errcode");
    resolve(lib, a->prepare_v2, "sqlite3_prepare_v2");
    resolve(lib, a->step, "sqlite3_step");
    resolve(lib, a->reset, "sqlite3_reset");
    resolve(lib, a->clear_bindings, "sqlite3_clear_bindings");
    resolve(lib, a->finalize, "sqlite3_finalize");
    resolve(lib, a->bind_null, "sqlite3_bind_null");
    resolve(lib, a->bind_int64, "sqlite3_bind_int64");
    resolve(lib, a->bind_double, "sqlite3_bind_double");
    resolve(lib, a->bind_text, "sqlite3_bind_text");
    resolve(lib, a->column_count, "sqlite3_column_count");
    resolve(lib, a->column_name, "sqlite3_column_name");
    resolve(lib, a->column_type, "sqlite3_column_type");
    resolve(lib, a->column_int64, "sqlite3_column_int64");
    resolve(lib, a->column_double, "sqlite3_column_double");
    resolve(lib, a->column_text, "sqlite3_column_text");
    resolve(lib, a->column_bytes, "sqlite3_column_bytes");

    // Prove that it works before any file is touched.
    sqlite3* probe = nullptr;
    const int rc =
        a->open_v2(":memory:", &probe, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite can hand back a handle even when opening fails, so closing depends on the pointer,
    // not on rc.
    if (probe) a->close_v2(probe);
    // errstr needs only the code; errmsg would need the handle closed above.
    if (rc != SQLITE_OK)
        throw OfflineDatabaseError(std::string("SQLite does not work: ") + a->errstr(rc));
    return a;
}

}  // namespace

const Api& api() {
    static QMutex lock;
    static std::unique_ptr<Api> loaded;
    QMutexLocker locked(&lock);
    // If load() throws, the assignment never happens and the pointer stays null.
    if (!loaded) loaded = load();
    // The table is never replaced once set, so the reference stays valid after the mutex is
    // released.
    return *loaded;
}

}  // namespace norix::sqlite
