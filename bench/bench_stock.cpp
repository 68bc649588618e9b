// The stock screens at the size of a large shop: Inventory loading 100,000
// products from the back-end on loopback (500 pages, then the low-stock list
// and the cache write) and from the cache; the bulk sheet of 100,000 rows
// searched keystroke by keystroke over name and SKU; `changes` with 5,000
// typed values and both bodies; and the 5,000-row confirm list.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/stock/bulk_stock_screen.h"
#include "app/screens/stock/inventory_screen.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_database.h"
#include "app/services/session.h"
#include "app/services/stock/bulk_stock.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/test_backend.h"
#include "tests/support/fake_platform.h"

namespace {

using namespace norix;

// kProducts must stay a multiple of kPage, since the page count is a whole division: 100,000 / 200
// = 500. A remainder would be left out of the pages.
constexpr int kProducts = 100000;
constexpr int kPage = 200;

template <class T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
// Being no template, this overload is preferred for tasks without a result. Like the one above, it
// runs a local event loop until the task is done.
void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// Stock cycles through 0 to 39 and every seventh product has a null minimum, so both the set and
// the unset case occur. The barcode base needs 64 bits: id 1 gives 6200000000001.
Json product(int id) {
    return {{"id", id},
            {"name", "Sabuni ya kufulia " + std::to_string(id) + " 800g"},
            {"sku", "SKU-" + std::to_string(id)},
            {"barcode", std::to_string(6200000000000LL + id)},
            {"stock_level", id % 40},
            {"min_stock_level", id % 7 == 0 ? Json(nullptr) : Json(10)},
            {"base_uom_id", 1},
            {"uom_prices", Json::array({{{"uom_id", 1}, {"retail_price", 1500.0}}})}};
}

// One shop: a back-end on loopback that serves prepared pages, a signed-in
// user and a window, made once for the whole program.
struct Shop {
    // All answers are serialised here, before any timing, so a handler only copies a finished
    // text. The database file and the address are set before a screen exists that could use them.
    Shop() {
        fakes::installFakePlatform();
        QStandardPaths::setTestModeEnabled(true);
        OfflineDatabase::useFile(dir.filePath(QStringLiteral("kivuro.db")));
        ApiService::setBaseUrl(backend.baseUrl());
        const int pages = kProducts / kPage;
        Json low = Json::array();
        for (int p = 0; p < pages; ++p) {
            Json rows = Json::array();
            for (int i = 0; i < kPage; ++i) {
                const Json prod = product(p * kPage + i + 1);
                // Stock of 0 to 10 counts as low whatever the product's own minimum. That is 11 of
                // every 40 ids, so the low list holds 2,500 * 11 = 27,500 products.
                if (prod["stock_level"].get<int>() <= 10) low.push_back(prod);
                rows.push_back(prod);
            }
            pageBodies.push_back(Json{{"data", rows}, {"last_page", pages}}.dump());
        }
        lowBody = Json{{"data", low}}.dump();
        // The sheet repeats the ids, names and stock figures of product(), so both screens work on
        // the same shop.
        Json sheetRows = Json::array();
        for (int i = 1; i <= kProducts; ++i)
            sheetRows.push_back({{"id", i},
                                 {"name", "Sabuni ya kufulia " + std::to_string(i) + " 800g"},
                                 {"sku", "SKU-" + std::to_string(i)},
                                 {"current", i % 40}});
        sheet = Json{{"shop", {{"id", 11}, {"name", "Duka"}}},
                     {"shops", Json::array({{{"id", 11}, {"name", "Duka"}}})},
                     {"products", sheetRows}};
        // The handlers read members through this, so the Shop must not move; the unique_ptr that
        // holds it keeps its address fixed.
        backend.handle("GET", "/products", [this](const RecordedRequest& r) {
            // A missing or unreadable page gives 0 from atoi and is raised to 1, and a page past
            // the end gets the last one: 0 reads index 0 and 700 reads index 499.
            const int page = std::max(1, std::atoi(r.queryValue("page").c_str()));
            Answer a;
            a.body = pageBodies[static_cast<std::size_t>(std::min(page, kProducts / kPage) - 1)];
            return a;
        });
        backend.handle("GET", "/inventory/low-stock", [this](const RecordedRequest&) {
            Answer a;
            a.body = lowBody;
            return a;
        });
        const std::string sheetBody = sheet.dump();
        backend.handle("GET", "/inventory/bulk-stock", [sheetBody](const RecordedRequest&) {
            Answer a;
            a.body = sheetBody;
            return a;
        });
        await(ApiService::setToken(QStringLiteral("tok-bench")));
        // Branch 11 is the shop the bulk sheet names, and the request bodies below use the same
        // id.
        await(Session::save(Json{{"id", 1}, {"tenant_id", 1}, {"branch_id", 11}}));
        window.resize(1280, 720);
        window.show();
    }
    // Puts a new connectivity fake in the registry, replacing the one before for the whole
    // process. A benchmark that goes offline therefore has to switch back for those after it.
    void network(bool up) {
        auto net = std::make_shared<fakes::FakeConnectivity>();
        net->status = up ? platform::NetworkStatus::Online : platform::NetworkStatus::Disconnected;
        platform::Registry::set<platform::Connectivity>(net);
    }
    // The folder is declared first and so removed last, after the window and the back-end.
    QTemporaryDir dir;
    TestBackend backend;
    std::vector<std::string> pageBodies;
    std::string lowBody;
    Json sheet;
    QMainWindow window;
};

// Made on first use and taken down before the application object goes.
std::unique_ptr<Shop> theShop;
Shop& shop() {
    if (!theShop) theShop = std::make_unique<Shop>();
    return *theShop;
}

// Made once and kept, because the library may call a benchmark function several times and a first
// load of 500 pages is slow. The window holds one central widget and bulk() later puts its own
// there, so the benchmarks using this screen are registered ahead of the bulk ones.
InventoryScreen* inventory() {
    static InventoryScreen* screen = [] {
        Shop& where = shop();  // signed in before the screen's first load
        auto* s = new InventoryScreen();
        (void)where;
        shop().window.setCentralWidget(s);
        (void)QTest::qWaitFor([s] { return !s->state().loading; }, 600000);
        return s;
    }();
    return screen;
}

void BM_InventoryOnline100k(benchmark::State& state) {
    // The network has to be up before inventory(), whose first call waits for a load from the
    // back-end.
    shop().network(true);
    InventoryScreen* screen = inventory();
    for (auto _ : state) {
        await(screen->loadInventory());
        state.counters["products"] = double(screen->state().products.size());
        state.counters["low"] = double(screen->state().lowStock.size());
    }
}
// A fixed count of three avoids the trial runs the library otherwise makes to choose one, each of
// which would fetch the whole catalogue.
BENCHMARK(BM_InventoryOnline100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_InventoryFromCache100k(benchmark::State& state) {
    shop().network(true);
    InventoryScreen* screen = inventory();
    // This untimed online load must come before the network goes down, or the offline rounds could
    // find nothing stored.
    await(screen->loadInventory());  // the cache holds every product
    shop().network(false);
    for (auto _ : state) {
        await(screen->loadInventory());
        // Guards the meaning of the figure: a load answered by the back-end would be reported as
        // an error, not as a cache time.
        if (!screen->state().fromCache) state.SkipWithError("not from the cache");
        state.counters["products"] = double(screen->state().products.size());
    }
    shop().network(true);
}
BENCHMARK(BM_InventoryFromCache100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Waits for the sheet itself, not for a loading flag, so callers can search and type into its rows
// at once.
BulkStockScreen* bulk() {
    static BulkStockScreen* screen = [] {
        Shop& where = shop();  // signed in before the screen's first load
        auto* s = new BulkStockScreen();
        (void)where;
        shop().window.setCentralWidget(s);
        (void)QTest::qWaitFor([s] { return s->state().sheet.has_value(); }, 600000);
        return s;
    }();
    return screen;
}

// One keystroke: the search text grows by a letter (or is cleared and typed
// again), the filter runs over all 100,000 rows or the last result, and the
// list is laid out anew.
void BM_BulkSearchPerKeystroke100k(benchmark::State& state) {
    BulkStockScreen* screen = bulk();
    const QString typed = QStringLiteral("sabuni 4711");
    int at = 0;
    for (auto _ : state) {
        // The length runs from 1 to 11 and starts over: 10 % 11 + 1 = 11, then 11 % 11 + 1 = 1.
        // Ten steps extend the text before it, and the eleventh falls back to a single letter.
        at = at % typed.size() + 1;
        screen->setSearch(typed.left(at));
        benchmark::DoNotOptimize(screen->shown().size());
    }
    // The screen is shared, so the search is emptied to give the next benchmark all rows again.
    screen->setSearch(QString());
}
BENCHMARK(BM_BulkSearchPerKeystroke100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worst keystroke: a first letter that matches nothing narrower.
void BM_BulkSearchSkuFirstLetter100k(benchmark::State& state) {
    BulkStockScreen* screen = bulk();
    for (auto _ : state) {
        // Every name contains "kufulia" and every SKU a K, so this letter rules out hardly
        // anything. Clearing the text makes the next round start from the full list, and the time
        // reported covers both searches.
        screen->setSearch(QStringLiteral("k"));
        screen->setSearch(QString());
    }
}
BENCHMARK(BM_BulkSearchSkuFirstLetter100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Types into every twentieth product, 20 to 100,000, so the last id is just within the sheet. The
// values cycle through 0 to 89: i = 1 types 1 for product 20 and i = 90 types 0 for product 1,800.
// Once 5,000 values are there, later calls only read the changes.
std::vector<StockChangeRow> typed5000(BulkStockScreen* screen) {
    if (screen->state().typed.size() < 5000)
        for (int i = 1; i <= 5000; ++i) screen->setTyped(i * 20, QString::number(i % 90));
    return screen->changes();
}

void BM_BulkChanges5000AndBothBodies(benchmark::State& state) {
    BulkStockScreen* screen = bulk();
    // Typing is done before the loop, so a round times only the collecting of the changes and the
    // building of the two bodies.
    typed5000(screen);
    for (auto _ : state) {
        const std::vector<StockChangeRow> rows = screen->changes();
        const Json sent = bulkStockBody(11, QStringLiteral("set"), QStringLiteral("Stock count"),
                                        QStringLiteral("ref"), rows);
        const Json queued = queuedStockBody(
            11, QStringLiteral("set"), QStringLiteral("Stock count"), QStringLiteral("ref"), rows);
        // Using both sizes keeps the compiler from dropping either body as unused.
        benchmark::DoNotOptimize(sent.size() + queued.size());
        state.counters["rows"] = double(rows.size());
    }
}
BENCHMARK(BM_BulkChanges5000AndBothBodies)->Unit(benchmark::kMillisecond)->UseRealTime();

// The confirm list of 5,000 changes: made, shown and drawn once.
void BM_ConfirmList5000(benchmark::State& state) {
    BulkStockScreen* screen = bulk();
    const std::vector<StockChangeRow> rows = typed5000(screen);
    for (auto _ : state) {
        QDialog* dialog = makeStockConfirmDialog(screen, rows);
        dialog->show();
        // grab() renders the dialog straight away, so the drawing is timed without waiting for the
        // event loop to deliver a paint.
        benchmark::DoNotOptimize(dialog->grab().size());
        // Deleted inside the round, so dialogs do not pile up and their teardown counts in the
        // time.
        delete dialog;
    }
}
BENCHMARK(BM_ConfirmList5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shop goes first, with its window and screens, while the application still exists; the
    // database they use is reset after them.
    theShop.reset();
    OfflineDatabase::resetForTests();
    return 0;
}
