// The local catalogue at the size of a large shop: one product page read with
// the ordered JSON reader and with the bulk reader, side by side, and a
// catalogue of 100,000 products saved, listed and searched by code.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <simdjson.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/services/json.h"
#include "app/services/offline/offline_database.h"
#include "app/services/offline/sqlite_library.h"

namespace {

using norix::Json;
using norix::OfflineDatabase;
using norix::ProductRow;

// The page size has to divide the catalogue evenly: 100,000 / 200 gives 500 pages. catalogueRows
// and last_page use this integer quotient, so a page size of 300 would give 333 pages and only
// 99,900 rows, short of the count that the checks and item rates use.
constexpr int kPageSize = 200;
constexpr int kCatalogue = 100000;

// One product as the back-end lists it: three units of sale with their own
// codes and price rules, numbers both as JSON numbers and as numeric text.
Json product(int id) {
    Json units = Json::array();
    const struct {
        int uomId;
        const char* name;
        int factor;
    } packs[] = {{1, "Piece", 1}, {2, "Box", 12}, {3, "Carton", 48}};
    for (const auto& p : packs) {
        // The comparison counts as 0 or 1, so just the packs larger than one piece get the 2%
        // reduction: 1500 for the piece, 1500 * 12 * 0.98 = 17640 for the box and 70560 for the
        // carton.
        const double retail = 1500.0 * p.factor * (1.0 - 0.02 * (p.factor > 1));
        // The rules differ in their keys and in how they write the price, so a reader meets
        // several shapes in one list: for the piece the first price is the text "1425.000000" and
        // the second the number 1350.
        Json rules = Json::array({
            {{"q", 6}, {"p", std::to_string(retail * 0.95)}},
            {{"q", 12}, {"p", retail * 0.9}, {"from", "2025-01-01"}, {"to", "2025-12-31"}},
            {{"g", "wholesale"}, {"p", retail * 0.85}, {"q", 0}},
            {{"c", std::to_string(5000 + id % 40)}, {"p", retail * 0.8}, {"q", 1}},
        });
        // Ids and codes of units end in the one-digit uom id, which keeps them distinct across
        // products: product 150000 has units 1500001 to 1500003, and its carton has the code "62"
        // + "150000" + "3" = 621500003. The piece gets a null code. Whether uom_id and
        // retail_price are text depends on the id, so both forms occur within one page.
        units.push_back({
            {"id", id * 10 + p.uomId},
            {"uom_id", id % 3 == 0 ? Json(std::to_string(p.uomId)) : Json(p.uomId)},
            {"uom", {{"id", p.uomId}, {"name", p.name}, {"conversion_factor", p.factor}}},
            {"conversion_factor", std::to_string(p.factor) + ".000"},
            {"retail_price", id % 2 ? Json(retail) : Json(std::to_string(retail))},
            {"barcode", p.factor > 1 ? Json("62" + std::to_string(id) + std::to_string(p.uomId))
                                     : Json(nullptr)},
            {"is_sellable", p.factor == 48 ? Json(0) : Json(true)},
            {"is_active", 1},
            {"rules", rules},
        });
    }
    // Six-digit ids give thirteen-digit product codes, such as 6201234150000, while unit codes
    // have nine digits, so the two kinds can't collide. Values vary by remainders of the id, not
    // at random, so each run gets the same data. An id divisible by four has its stock as text
    // with a fraction: "104.5" for 100004.
    return {
        {"id", id},
        {"name", "Sabuni ya kufulia " + std::to_string(id) + " – 800g"},
        {"sku", "SKU-" + std::to_string(id)},
        {"barcode", "6201234" + std::to_string(id)},
        {"price", std::to_string(1500 + id % 500) + ".00"},
        {"cost_price", 1100.5 + id % 500},
        {"stock_level", id % 4 == 0 ? Json(std::to_string(id % 300) + ".5") : Json(id % 70)},
        {"min_stock_level", 10},
        {"category_id", 1 + id % 12},
        {"category_name", "Household"},
        {"category", {{"id", 1 + id % 12}, {"name", "Household"}}},
        {"is_active", true},
        {"vat_rate", "18.00"},
        {"expiry_date", nullptr},
        {"uom", "Piece"},
        {"base_uom_id", 1},
        {"base_uom", {{"id", 1}, {"name", "Piece"}, {"allows_fraction", id % 5 == 0 ? 1 : 0}}},
        {"default_sale_uom_id", id % 2 ? Json(1) : Json(nullptr)},
        {"uom_prices", units},
        {"updated_at", "2025-03-07T09:05:00.000000Z"},
    };
}

// Page `page` (from 1) of a catalogue whose ids start at 100000.
QByteArray productPage(int page) {
    Json rows = Json::array();
    // Pages join without gap or overlap: page 2 starts at 100000 + 200 = 100200 and page 500 ends
    // at 199999.
    for (int i = 0; i < kPageSize; ++i)
        rows.push_back(product(100000 + (page - 1) * kPageSize + i));
    const Json body = {{"data", rows},
                       {"current_page", page},
                       {"last_page", kCatalogue / kPageSize},
                       {"per_page", kPageSize},
                       {"total", kCatalogue}};
    return QByteArray::fromStdString(body.dump());
}

// Blocks until the task is done while an event loop keeps running, then returns its value or
// rethrows its exception in the caller. The wrapper coroutine catches the exception itself, so
// waitFor is always given a task that ends normally.
template <class T>
T await(QCoro::Task<T> task) {
    // An optional asks no default constructor of T, and it stays empty if the task throws.
    std::optional<T> result;
    std::exception_ptr failure;
    // The task moves into the coroutine's own frame, while the result and the failure are
    // references to locals of this function. They stay valid because waitFor doesn't return before
    // the coroutine has ended.
    auto run = [](QCoro::Task<T> t, std::optional<T>& r, std::exception_ptr& f) -> QCoro::Task<> {
        try {
            r.emplace(co_await std::move(t));
        } catch (...) {
            f = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), result, failure));
    // This has to come before the dereference below, because after a failure the optional is
    // empty.
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

// A Task<> fits the template as well, with T as void, but overload resolution prefers this plain
// function, so the template's std::optional<void>, which can't exist, is not instantiated.
void await(QCoro::Task<> task) {
    std::exception_ptr failure;
    auto run = [](QCoro::Task<> t, std::exception_ptr& f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            f = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), failure));
    if (failure) std::rethrow_exception(failure);
}

// ---- one page ------------------------------------------------------------------

void BM_PageJsonParse(benchmark::State& state) {
    // Made before the loop, so building the page isn't timed. All four page benchmarks use page 1,
    // which keeps their figures comparable.
    const QByteArray bytes = productPage(1);
    // The parsed value is a temporary, so freeing it is timed along with building it.
    for (auto _ : state) benchmark::DoNotOptimize(norix::parseJson(bytes));
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PageJsonParse)->Unit(benchmark::kMillisecond);

// The path of saveProducts: decode the page, then the records into rows.
void BM_PageJsonToRows(benchmark::State& state) {
    const QByteArray bytes = productPage(1);
    for (auto _ : state) {
        // A page that can't be parsed becomes a null value here, so the line below still has
        // something to read from.
        const Json page = norix::parseJson(bytes).value_or(Json());
        benchmark::DoNotOptimize(OfflineDatabase::productRows(norix::field(page, "data")));
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PageJsonToRows)->Unit(benchmark::kMillisecond);

void BM_PageBulkToRows(benchmark::State& state) {
    const QByteArray bytes = productPage(1);
    state.counters["page_kb"] = double(bytes.size()) / 1024.0;
    // Bytes go in and rows come out of one call, so this compares directly with BM_PageJsonToRows,
    // which needs a Json tree in between.
    for (auto _ : state) benchmark::DoNotOptimize(OfflineDatabase::parseProductPage(bytes));
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PageBulkToRows)->Unit(benchmark::kMillisecond);

// The floor: simdjson On-Demand walking the same page and touching every
// value the reader reads (each field's text, each unit entry's fields), with
// no rows made.
void BM_PageSimdjsonAlone(benchmark::State& state) {
    namespace od = simdjson::ondemand;
    const QByteArray bytes = productPage(1);
    // simdjson reads in blocks that may run past the end of the text, so it needs spare bytes
    // after it. This copy provides them, and is made once outside the timing.
    const simdjson::padded_string padded(bytes.constData(), std::size_t(bytes.size()));
    // One parser serves all iterations, so its buffers are reused instead of being allocated for
    // each page.
    od::parser parser;
    for (auto _ : state) {
        std::size_t touched = 0;
        // An On-Demand document is read once, front to back, so each iteration starts a new one.
        // The conversions from simdjson results in this walk throw on an error.
        od::document doc = parser.iterate(padded);
        for (od::field top : doc.get_object()) {
            // A skipped field needs no reading of its value: the iterator moves past it on the way
            // to the next key.
            if (std::string_view(top.unescaped_key()) != "data") continue;
            for (od::value item : top.value().get_array()) {
                for (od::field f : item.get_object()) {
                    // Unescaping consumes the key, so the view is kept for the comparison below,
                    // and it is taken before the value because the walk only goes forward.
                    const std::string_view key = f.unescaped_key();
                    od::value v = f.value();
                    if (key == "uom_prices") {
                        for (od::value e : v.get_array())
                            for (od::field uf : e.get_object()) {
                                const std::string_view k = uf.unescaped_key();
                                // The token is the raw text of a scalar, quotes included, so
                                // numeric text and JSON numbers are handled alike and nothing is
                                // converted.
                                if (k == "uom_id" || k == "retail_price" || k == "barcode")
                                    touched += uf.value().raw_json_token().size();
                            }
                    } else if (v.type() == od::json_type::object) {
                        // raw_json walks to the end of the object and gives its whole text, so
                        // nested objects such as category count by their length without a visit to
                        // each field.
                        touched += std::string_view(od::object(v.get_object()).raw_json()).size();
                    } else if (v.type() == od::json_type::array) {
                        touched += std::string_view(od::array(v.get_array()).raw_json()).size();
                    } else {
                        touched += v.raw_json_token().size();
                    }
                }
            }
        }
        benchmark::DoNotOptimize(touched);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_PageSimdjsonAlone)->Unit(benchmark::kMillisecond);

// ---- 100,000 products -------------------------------------------------------------

std::vector<ProductRow>& catalogueRows() {
    static std::vector<ProductRow> rows = [] {
        std::vector<ProductRow> all;
        all.reserve(kCatalogue);
        // 500 pages of 200 products go through the bulk reader, so the rows have the form a real
        // page would give them.
        for (int page = 1; page <= kCatalogue / kPageSize; ++page) {
            auto read = OfflineDatabase::parseProductPage(productPage(page));
            for (auto& r : read.rows) all.push_back(std::move(r));
        }
        return all;
    }();
    return rows;
}

// The same products as in catalogueRows, ids 100000 to 199999, but as decoded records. They are
// built only if a benchmark asks for them, and are shared in the same way: copy before moving.
Json& catalogueRecords() {
    static Json records = [] {
        Json all = Json::array();
        for (int i = 0; i < kCatalogue; ++i) all.push_back(product(100000 + i));
        return all;
    }();
    return records;
}

// The folder and its database files are deleted when this static is destroyed, which is after main
// has returned and so after its call to resetForTests.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Each benchmark passes a file name of its own, so rows saved by one don't turn up in another's
// catalogue.
void useFreshFile(const char* name) {
    OfflineDatabase::useFile(QDir(folder().path()).filePath(QString::fromUtf8(name)));
}

// Into an empty catalogue, as the first refresh on a device does.
void BM_SaveProductRows100k(benchmark::State& state) {
    auto& rows = catalogueRows();
    useFreshFile("save_rows.db");
    for (auto _ : state) {
        // Emptying the catalogue and copying the rows happen while the clock is stopped. The copy
        // is needed because the save takes the vector by move and the next iteration wants the
        // rows again.
        state.PauseTiming();
        await(OfflineDatabase::clearAll());
        std::vector<ProductRow> copy = rows;
        // Read after clearAll, so that the save is given the count as it stands once the catalogue
        // has been emptied.
        const quint64 epoch = OfflineDatabase::clearCount();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            await(OfflineDatabase::saveProductRows(std::move(copy), epoch)).saved);
    }
    state.SetItemsProcessed(state.iterations() * kCatalogue);
}
// Real time is used because the calling thread mostly waits in await, and its own CPU time would
// leave out work done on another thread. The fixed count stops the library from repeating so long
// a run until its usual minimum time is reached.
BENCHMARK(BM_SaveProductRows100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Over a full catalogue: every row replaced, as every later refresh does.
void BM_ReplaceProductRows100k(benchmark::State& state) {
    auto& rows = catalogueRows();
    useFreshFile("replace_rows.db");
    // This untimed save fills the file, so even the first timed one meets existing ids. Nothing is
    // cleared between iterations.
    await(OfflineDatabase::saveProductRows(rows, OfflineDatabase::clearCount()));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ProductRow> copy = rows;
        const quint64 epoch = OfflineDatabase::clearCount();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            await(OfflineDatabase::saveProductRows(std::move(copy), epoch)).saved);
    }
    state.SetItemsProcessed(state.iterations() * kCatalogue);
}
BENCHMARK(BM_ReplaceProductRows100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same rows over a full file of the same table with SQLite alone: one
// prepared INSERT OR REPLACE in one transaction with SQLite's own settings.
// The catalogue's write is held to this.
void BM_ReplaceProductRows100kSqliteAlone(benchmark::State& state) {
    const norix::sqlite::Api& api = norix::sqlite::api();
    auto& rows = catalogueRows();
    const QByteArray path = QDir(folder().path()).filePath(QStringLiteral("alone.db")).toUtf8();
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's locking of the connection, which is allowed because just this
    // thread uses it.
    if (api.open_v2(path.constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open");
        return;
    }
    // The INTEGER PRIMARY KEY is the table's row key, and it is what INSERT OR REPLACE conflicts
    // on: a row with a known id replaces the old one. IF NOT EXISTS lets the function run more
    // than once on the same file.
    api.exec(db,
             "CREATE TABLE IF NOT EXISTS products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
             "category_id INTEGER, category_name TEXT, barcode TEXT, price REAL, stock_level "
             "INTEGER DEFAULT 0, min_stock_level INTEGER DEFAULT 10, uom TEXT DEFAULT 'piece', "
             "synced INTEGER DEFAULT 0, updated_at TEXT, sku TEXT, units TEXT)",
             nullptr, nullptr, nullptr);
    // Picks the bind call by the type the variant holds at the moment, so a null, a whole number,
    // a fraction and a text each reach SQLite as their own type.
    auto bind = [&api](sqlite3_stmt* s, int i, const norix::SqlValue& v) {
        if (std::holds_alternative<std::monostate>(v))
            api.bind_null(s, i);
        else if (const auto* n = std::get_if<std::int64_t>(&v))
            api.bind_int64(s, i, *n);
        else if (const auto* d = std::get_if<double>(&v))
            api.bind_double(s, i, *d);
        else {
            const std::string& t = std::get<std::string>(v);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text. The length is passed,
            // so no closing zero is looked for.
            api.bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
    };
    auto writeAll = [&] {
        // With one transaction around all rows there is one commit at the end instead of 100,000.
        // IMMEDIATE takes the write lock at the start, not at the first insert.
        api.exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        // Compiled once per pass and reused for each row. Thirteen columns need twelve parameters
        // because synced is the literal 1.
        api.prepare_v2(db,
                       "INSERT OR REPLACE INTO products (id, name, category_id, category_name, "
                       "barcode, price, sku, units, stock_level, min_stock_level, uom, synced, "
                       "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1, ?12)",
                       -1, &s, nullptr);
        const std::string now = "2026-12-27T09:00:00.000";
        for (const ProductRow& r : rows) {
            api.bind_int64(s, 1, r.id);
            bind(s, 2, r.name);
            bind(s, 3, r.categoryId);
            bind(s, 4, r.categoryName);
            bind(s, 5, r.barcode);
            api.bind_double(s, 6, r.price);
            bind(s, 7, r.sku);
            api.bind_text(s, 8, r.units.data(), static_cast<int>(r.units.size()), SQLITE_TRANSIENT);
            bind(s, 9, r.stockLevel);
            bind(s, 10, r.minStockLevel);
            bind(s, 11, r.uom);
            api.bind_text(s, 12, now.data(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
            if (api.step(s) != SQLITE_DONE) state.SkipWithError("a row was refused");
            // A statement that has been stepped must be reset before it takes new values. Reset
            // keeps the old bindings, which does no harm here because all twelve parameters are
            // bound again for each row.
            api.reset(s);
        }
        api.finalize(s);
        api.exec(db, "COMMIT", nullptr, nullptr, nullptr);
    };
    // The first pass fills the table outside the timing; the timed passes then replace every row,
    // as in BM_ReplaceProductRows100k.
    writeAll();
    for (auto _ : state) writeAll();
    api.close_v2(db);
    state.SetItemsProcessed(state.iterations() * kCatalogue);
}
BENCHMARK(BM_ReplaceProductRows100kSqliteAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The screens' path: decoded records, turned into rows on the worker.
void BM_SaveProductRecords100k(benchmark::State& state) {
    auto& records = catalogueRecords();
    useFreshFile("save_records.db");
    for (auto _ : state) {
        state.PauseTiming();
        await(OfflineDatabase::clearAll());
        // Copying 100,000 nested records is costly, so it is done while the clock is stopped; the
        // save then gets the copy by move.
        Json copy = records;
        state.ResumeTiming();
        await(OfflineDatabase::saveProducts(std::move(copy)));
    }
    state.SetItemsProcessed(state.iterations() * kCatalogue);
}
BENCHMARK(BM_SaveProductRecords100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A catalogue of 100k on file, opened once, its code index built.
void fullCatalogue() {
    static bool done = false;
    if (done) return;
    useFreshFile("full.db");
    await(OfflineDatabase::saveProductRows(catalogueRows(), OfflineDatabase::clearCount()));
    // The code index is built at the first lookup after opening.
    OfflineDatabase::useFile(QDir(folder().path()).filePath(QStringLiteral("full.db")));
    done = true;
}

// Needs fullCatalogue to have run before, since it selects the file without filling it.
void reopenFullCatalogue() {
    OfflineDatabase::useFile(QDir(folder().path()).filePath(QStringLiteral("full.db")));
}

// The first scan right as the file opens: it waits behind one slice of the
// code table at most and then reads the rows.
void BM_FirstCodeLookupAfterOpening100k(benchmark::State& state) {
    fullCatalogue();
    for (auto _ : state) {
        state.PauseTiming();
        reopenFullCatalogue();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            await(OfflineDatabase::getProductByBarcode(QStringLiteral("62012341500"))));
    }
}
BENCHMARK(BM_FirstCodeLookupAfterOpening100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// From opening the file to every code in memory.
void BM_CodeTableReady100k(benchmark::State& state) {
    fullCatalogue();
    for (auto _ : state) {
        state.PauseTiming();
        reopenFullCatalogue();
        state.ResumeTiming();
        // This query is about customers, not codes, so it asks for no product. The thread then
        // sleeps between checks without running an event loop, so the table has to be finished by
        // another thread, and the figure is only as fine as the 200 microsecond step.
        await(OfflineDatabase::getCustomers());
        while (!OfflineDatabase::codeTableReady()) QThread::usleep(200);
    }
}
BENCHMARK(BM_CodeTableReady100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The first scan of a run once the program has been open a while (the code
// table built): unit code of the carton of product 150000.
void BM_FirstCodeLookupAfterStart100k(benchmark::State& state) {
    fullCatalogue();
    for (auto _ : state) {
        state.PauseTiming();
        reopenFullCatalogue();
        // The same wait as in BM_CodeTableReady100k, but with the clock stopped, so just the
        // lookup itself is timed.
        await(OfflineDatabase::getCustomers());
        while (!OfflineDatabase::codeTableReady()) QThread::usleep(200);
        state.ResumeTiming();
        const auto p = await(OfflineDatabase::getProductByBarcode(QStringLiteral("621500003")));
        if (!p) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_FirstCodeLookupAfterStart100k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_GetProducts100k(benchmark::State& state) {
    fullCatalogue();
    for (auto _ : state) {
        // The list is freed at the end of each iteration, so the time covers both making and
        // releasing it. The count check catches a catalogue that is only partly listed.
        const Json list = await(OfflineDatabase::getProducts());
        if (list.size() != std::size_t(kCatalogue)) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kCatalogue);
}
BENCHMARK(BM_GetProducts100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The body of the three code benchmarks. The expected outcome is checked on each pass, so a fast
// but wrong answer marks the run as failed. The file isn't reopened between passes, so these
// lookups run against a catalogue that is already open.
void lookUp(benchmark::State& state, const QString& code, bool found) {
    fullCatalogue();
    for (auto _ : state) {
        const auto p = await(OfflineDatabase::getProductByBarcode(code));
        if (p.has_value() != found) state.SkipWithError("wrong answer");
    }
}

void BM_ProductCode100k(benchmark::State& state) {
    lookUp(state, QStringLiteral("6201234150000"), true);  // product 150000's own code
}
BENCHMARK(BM_ProductCode100k)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_UnitCode100k(benchmark::State& state) {
    lookUp(state, QStringLiteral("621500003"), true);  // the carton of product 150000
}
BENCHMARK(BM_UnitCode100k)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_UnknownCode100k(benchmark::State& state) {
    // Product codes start with 6201234 and unit codes with 62, so a code of zeros can't match
    // either kind.
    lookUp(state, QStringLiteral("0000000000000"), false);
}
BENCHMARK(BM_UnknownCode100k)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetLowStock100k(benchmark::State& state) {
    fullCatalogue();
    for (auto _ : state) {
        const Json low = await(OfflineDatabase::getLowStock());
        // Set on each pass, so the report shows the size of the last list.
        state.counters["rows"] = double(low.size());
    }
}
BENCHMARK(BM_GetLowStock100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The application object has to exist before a benchmark runs, because await depends on an
    // event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize takes the library's own flags out of argv, so whatever is left is unknown and
    // ends the program with 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Called while the application object still exists and before the temporary folder is removed.
    OfflineDatabase::resetForTests();
    return 0;
}
