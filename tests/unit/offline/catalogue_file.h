// Looks into a catalogue file apart from the program's connection, the way
// another tool would: its own SQLite connection, plain SQL.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "app/services/json.h"

struct sqlite3;

namespace norix::testing {

class CatalogueFile {
  public:
    explicit CatalogueFile(const QString& path);
    ~CatalogueFile();
    CatalogueFile(const CatalogueFile&) = delete;
    CatalogueFile& operator=(const CatalogueFile&) = delete;

    void exec(const std::string& sql);
    // Every row of the query, as maps from column name to value.
    Json rows(const std::string& sql);
    Json one(const std::string& sql);  // the first row, null when none
    int userVersion();
    // Column names of a table, in order.
    std::vector<std::string> columns(const std::string& table);
    std::vector<std::string> tables();

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace norix::testing
