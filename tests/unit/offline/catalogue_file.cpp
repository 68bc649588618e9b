/*
 * Opens a SQLite file on a connection of its own and runs plain SQL on it, turning results into
 * JSON. Every call goes through the function table from sqlite::api(). exec is for statements
 * whose rows don't matter, rows collects a result, and the remaining readers are queries built on
 * rows. The connection lasts as long as the object, and a failure to open, prepare or execute is
 * raised as std::runtime_error.
 */
#include "tests/unit/offline/catalogue_file.h"

#include <QFile>
#include <stdexcept>

#include "app/services/offline/sqlite_library.h"

namespace norix::testing {

CatalogueFile::CatalogueFile(const QString& path) {
    const auto& a = sqlite::api();
    if (a.open_v2(QFile::encodeName(path).constData(), &db_,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.toStdString());
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    a.busy_timeout(db_, 5000);
}

CatalogueFile::~CatalogueFile() {
    sqlite::api().close_v2(db_);
}

void CatalogueFile::exec(const std::string& sql) {
    const auto& a = sqlite::api();
    if (a.exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + a.errmsg(db_));
}

Json CatalogueFile::rows(const std::string& sql) {
    const auto& a = sqlite::api();
    sqlite3_stmt* s = nullptr;
    if (a.prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + a.errmsg(db_));
    Json list = Json::array();
    while (a.step(s) == SQLITE_ROW) {
        Json row = Json::object();
        for (int i = 0; i < a.column_count(s); ++i) {
            Json v;
            switch (a.column_type(s, i)) {
                case SQLITE_INTEGER:
                    v = a.column_int64(s, i);
                    break;
                case SQLITE_FLOAT:
                    v = a.column_double(s, i);
                    break;
                // v stays a null JSON value, so the column is still present in the row.
                case SQLITE_NULL:
                    break;
                default:
                    // Takes text and blobs by their byte length, so a zero byte inside doesn't cut
                    // the value short.
                    v = std::string(reinterpret_cast<const char*>(a.column_text(s, i)),
                                    static_cast<std::size_t>(a.column_bytes(s, i)));
            }
            // Columns of the same name share one key and the last wins, so joins need aliases.
            row[a.column_name(s, i)] = v;
        }
        list.push_back(std::move(row));
    }
    a.finalize(s);
    return list;
}

Json CatalogueFile::one(const std::string& sql) {
    const Json list = rows(sql);
    return list.empty() ? Json() : list[0];
}

int CatalogueFile::userVersion() {
    return one("PRAGMA user_version")["user_version"].get<int>();
}

std::vector<std::string> CatalogueFile::columns(const std::string& table) {
    std::vector<std::string> names;
    // An unknown table gives no rows here and so an empty list, not an error.
    for (const Json& c : rows("PRAGMA table_info(" + table + ")"))
        names.push_back(c["name"].get<std::string>());
    return names;
}

std::vector<std::string> CatalogueFile::tables() {
    std::vector<std::string> names;
    for (const Json& t : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'sqlite_%' ORDER BY rowid"))
        names.push_back(t["name"].get<std::string>());
    return names;
}

}  // namespace norix::testing
