// The local catalogue: a copy of the business's products and customers in the
// SQLite file "kivuro.db", so the till can sell and look codes up while the
// back-end cannot be reached.
//
// SQLite is loaded at run time ("libsqlite3.so.0" / "sqlite3.dll"). Every
// SQLite call runs on one worker thread of its own, which owns the one
// connection; the operations below are awaited from the UI thread and never
// block it. The file lies in the per-user application-support folder,
// "databases/kivuro.db", found again on every start whatever the working
// directory.
//
// What the catalogue refresh calls:
//   1. Before the first request: `const quint64 epoch = OfflineDatabase::clearCount();`
//   2. For each product page as it arrives (the raw bytes of GET "/products"):
//      `co_await OfflineDatabase::saveProductPage(bytes, epoch)`; its
//      `lastPage` says whether to ask for the next one (stop after page 50).
//   3. For the customer list (the raw bytes of GET "/customers"):
//      `co_await OfflineDatabase::saveCustomerPage(bytes, epoch)`.
// Each page is parsed on a worker straight into typed rows and written in one
// transaction. A record that cannot be stored (no whole-number "id", no
// "name", not an object) is skipped and logged; the rest of the page is kept.
// When `clearAll` ran since `epoch` was taken (another business signed in),
// the page writes nothing and `written` is false: the refresh should stop.
// A page that is not a readable JSON object raises and writes nothing.
//
// Failures raise `OfflineDatabaseError` (SQLite missing, the file cannot be
// opened or created, a statement failed, or the file was written by a newer
// version of the program, whose rows are never changed).
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/services/json.h"

namespace norix {

class OfflineDatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One value bound to a statement as SQLite stores it: NULL, an integer, a
// real or UTF-8 text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// One products row, as saveProducts writes it (columns in the table's order).
struct ProductRow {
    std::int64_t id = 0;
    SqlValue name;
    SqlValue categoryId;
    SqlValue categoryName;
    SqlValue barcode;
    double price = 0;  // OfflineDatabase::basePrice of the record
    SqlValue sku;
    // JSON object text with "base_uom_id", "base_uom", "default_sale_uom_id"
    // and "uom_prices", in that order, each as the record carried it.
    std::string units;
    SqlValue stockLevel = std::int64_t{0};
    SqlValue minStockLevel = std::int64_t{10};
    SqlValue uom = std::string("piece");
    // The barcodes its units carry, as text: the lookup finds a product by
    // them without reading every row.
    std::vector<std::string> unitCodes;

    bool operator==(const ProductRow&) const = default;
};

// One customers row, as saveCustomers writes it.
struct CustomerRow {
    std::int64_t id = 0;
    SqlValue name;
    SqlValue phone;
    SqlValue email;
    SqlValue creditLimit = std::int64_t{0};
    SqlValue balance = std::int64_t{0};
    SqlValue tin;
    SqlValue vrn;

    bool operator==(const CustomerRow&) const = default;
};

// A page of a list as the back-end sends it, read into rows.
template <class Row>
struct RowPage {
    std::vector<Row> rows;
    int lastPage = 1;  // "last_page" as a whole number, 1 when missing
    int skipped = 0;   // records left out because they cannot be stored
};
using ProductPage = RowPage<ProductRow>;
using CustomerPage = RowPage<CustomerRow>;

// What a page save did.
struct PageSave {
    bool written = false;  // false: the catalogue was emptied since the epoch
    int saved = 0;
    int skipped = 0;
    int lastPage = 1;
};

class OfflineDatabase {
  public:
    // ---- the catalogue's operations ----------------------------------------

    // Insert or replace one products row per record, all in one transaction.
    // A record that cannot be stored fails the whole list and nothing of it is
    // written.
    static QCoro::Task<> saveProducts(Json records);
    // The same from the rows of such a list (productRows): one with skipped
    // records fails and nothing of it is written.
    static QCoro::Task<> saveProductList(ProductPage page);
    // The same for customers.
    static QCoro::Task<> saveCustomers(Json records);
    // Every products row ordered by name, its units merged back (a list of
    // product records).
    static QCoro::Task<Json> getProducts();
    // The product whose barcode is the code, else one whose unit carries it
    // exactly; nothing for an empty code.
    static QCoro::Task<std::optional<Json>> getProductByBarcode(QString code);
    // Every customers row ordered by name, as stored.
    static QCoro::Task<Json> getCustomers();
    // Rows with stock_level <= min_stock_level, units left as text.
    static QCoro::Task<Json> getLowStock();
    // Sets stock_level of one product; none writes NULL.
    static QCoro::Task<> setStock(Json productId, std::optional<double> stock);
    // Empties products, customers, invoices and sync_queue in one
    // transaction. Raises clearCount at once, before the rows go.
    static QCoro::Task<> clearAll();
    // False only when the platform reports no network at all.
    static QCoro::Task<bool> isOnline();

    // The retail price of the record's base unit: the "retail_price" of the
    // entry of "uom_prices" whose "uom_id" has the whole-number value of
    // "base_uom_id" ("5" and 5 alike), else the first entry's, else 0; a
    // record without unit entries gives its own "price".
    static double basePrice(const Json& record);

    // ---- the catalogue refresh ------------------------------------------------

    // How many times clearAll was called in this run.
    static quint64 clearCount();

    // Read a page on a worker (simdjson) into rows. Raises OfflineDatabaseError
    // when the page is not a JSON object.
    static QCoro::Task<ProductPage> readProductPage(QByteArray page);
    static QCoro::Task<CustomerPage> readCustomerPage(QByteArray page);
    // The same, synchronous, on the calling thread.
    static ProductPage parseProductPage(const QByteArray& page);
    static CustomerPage parseCustomerPage(const QByteArray& page);
    // The rows of decoded records (the path of saveProducts/saveCustomers).
    static ProductPage productRows(const Json& records);
    static CustomerPage customerRows(const Json& records);

    // Write rows in one transaction; a row SQLite refuses is skipped and
    // logged. Writes nothing when clearAll was called since `epoch`.
    static QCoro::Task<PageSave> saveProductRows(std::vector<ProductRow> rows, quint64 epoch);
    static QCoro::Task<PageSave> saveCustomerRows(std::vector<CustomerRow> rows, quint64 epoch);
    // Read a page and write its rows (see the top of this file).
    static QCoro::Task<PageSave> saveProductPage(QByteArray page, quint64 epoch);
    static QCoro::Task<PageSave> saveCustomerPage(QByteArray page, quint64 epoch);

    // ---- the file ---------------------------------------------------------------

    // "databases/kivuro.db" in the application-support folder, or the file
    // chosen by useFile.
    static QString filePath();
    // The file's schema version is newer than this program knows: its rows
    // are read but never changed. Known once the file was opened.
    static bool schemaTooNew();
    static constexpr int kSchemaVersion = 2;

    // Whether the codes of every product are in memory. They are read on the
    // worker right after the file opens; until then a lookup reads the rows.
    static bool codeTableReady();
    // Tests: lookups read the rows even when the codes are in memory.
    static void readCodesFromRowsForTests(bool on);

    // Tests: use another file (empty: the default). Closes the connection.
    static void useFile(const QString& path);
    // Closes the connection and forgets the chosen file and the counters.
    static void resetForTests();
};

}  // namespace norix
