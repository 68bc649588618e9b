// Reading and writing the local catalogue's rows.
#include <QDateTime>
#include <QScopeGuard>

#include "app/services/offline/catalogue_file.h"
#include "app/services/offline/catalogue_rows.h"
#include "app/services/offline/offline_log.h"

namespace norix::local_db {

namespace {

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

// From this many rows a write holds its changed pages in memory; see writeRows.
constexpr std::size_t kLargeWrite = 5000;

// Writes the rows in one transaction. Strict: the first refused row undoes
// all of them. Otherwise a refused row is skipped and logged.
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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace norix::local_db
