// The product list of a shop with 100,000 products, over loopback from the
// demo shop: the time from opening the screen to a usable list, the longest
// the UI thread is held meanwhile (a timer that ticks whenever the event loop
// is free measures the gaps), one keystroke of the name search, a category
// switch, painting a screenful of cards, and the resident memory the loaded
// list costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "app/screens/products/products_screen.h"
#include "app/services/api_service.h"
#include "app/services/preferences.h"
#include "app/widgets/navigator.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace {

using namespace norix;
using norix::testing::awaitTask;

// NORIX_BENCH_PRODUCTS sets another size for a quick run.
const int kProducts = qEnvironmentVariableIsSet("NORIX_BENCH_PRODUCTS")
                          ? qEnvironmentVariableIntValue("NORIX_BENCH_PRODUCTS")
                          : 100000;
const char* const kPassword = "bench-products-pass";

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct World {
    QTemporaryDir dir;
    std::shared_ptr<platform::InMemorySecureStorage> secure =
        std::make_shared<platform::InMemorySecureStorage>();
    DemoShop shop{kPassword};
    TestBackend backend;
    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
    ProductsScreen* screen = nullptr;

    World() {
        Prefs::useFile(QDir(dir.path()).filePath(QStringLiteral("preferences.ini")));
        platform::Registry::set<platform::SecureStorage>(secure);
        shop.addGeneratedProducts(kProducts - 5);
        shop.mount(backend);
        ApiService::setBaseUrl(backend.baseUrl());
        awaitTask(ApiService::signIn(QString::fromUtf8(DemoShop::kOwnerEmail),
                                     QString::fromUtf8(kPassword)));
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) throw std::runtime_error("no window");
    }

    // Opens a new screen and waits for its list; the longest gap between
    // ticks of a free-running timer is the longest step the UI thread took.
    std::pair<double, double> openScreen() {
        if (screen) {
            nav->pop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        screen = new ProductsScreen();
        nav->push(screen);
        if (!QTest::qWaitFor([&] { return !screen->state().loading && screen->list(); }, 600000))
            throw std::runtime_error("the list never loaded");
        const double total = double(clock.nsecsElapsed()) / 1e6;
        tick.stop();
        return {total, double(longest) / 1e6};
    }
};

std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    if (!worldSlot()) worldSlot() = std::make_unique<World>();
    return *worldSlot();
}

void BM_TimeToUsableList(benchmark::State& state) {
    World& w = world();
    const double before = residentMb();
    double longest = 0;
    for (auto _ : state) {
        const auto [total, step] = w.openScreen();
        state.SetIterationTime(total / 1000.0);
        longest = std::max(longest, step);
        if (w.screen->index().size() != kProducts) state.SkipWithError("not every product listed");
    }
    state.counters["longest_ui_step_ms"] = longest;
    state.counters["rss_mb"] = residentMb();
    state.counters["rss_growth_mb"] = residentMb() - before;
}
BENCHMARK(BM_TimeToUsableList)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Ten pages of 200 products from a fixed answer: what the transport and the
// client's reading cost per page, whatever the back-end does.
void BM_ReadFixedPages(benchmark::State& state) {
    World& w = world();
    Json rows = Json::array();
    const Json all = w.shop.products();
    for (int i = 0; i < 200 && i < static_cast<int>(all.size()); ++i) rows.push_back(all[i]);
    TestBackend fixed;
    fixed.answerJson("GET", "/products", 200, {{"data", rows}, {"last_page", 10}});
    const QString before = ApiService::baseUrl();
    ApiService::setBaseUrl(fixed.baseUrl());
    for (auto _ : state) {
        const ProductCatalogue c = awaitTask(ApiService::getProducts(std::nullopt, 0));
        benchmark::DoNotOptimize(c.rows.size());
    }
    ApiService::setBaseUrl(before);
}
BENCHMARK(BM_ReadFixedPages)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FilterKeystroke(benchmark::State& state) {
    World& w = world();
    if (!w.screen) w.openScreen();
    const ProductListIndex& index = w.screen->index();
    const QString typed = QStringLiteral("Bidhaa 9876");
    std::size_t found = 0;
    int n = 0;
    for (auto _ : state) {
        // One keystroke of typing the name, round and round.
        const QString text = typed.left(1 + n++ % typed.size());
        found += index.filter(text, std::nullopt).size();
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_FilterKeystrokeInCategory(benchmark::State& state) {
    World& w = world();
    if (!w.screen) w.openScreen();
    const ProductListIndex& index = w.screen->index();
    std::size_t found = 0;
    for (auto _ : state) found += index.filter(QStringLiteral("dhaa 12"), 3).size();
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FilterKeystrokeInCategory)->Unit(benchmark::kMillisecond);

// The whole path of a keystroke on the screen: filter and model reset.
void BM_SearchOnScreen(benchmark::State& state) {
    World& w = world();
    if (!w.screen) w.openScreen();
    int n = 0;
    for (auto _ : state) {
        w.screen->setSearch(n++ % 2 ? QStringLiteral("bidhaa 4") : QStringLiteral("bidhaa 45"));
        if (!QTest::qWaitFor([&] { return !w.screen->filtering(); }, 10000))
            state.SkipWithError("the filter never ended");
    }
    w.screen->setSearch(QString());
}
BENCHMARK(BM_SearchOnScreen)->Unit(benchmark::kMillisecond);

void BM_CategorySwitch(benchmark::State& state) {
    World& w = world();
    if (!w.screen) w.openScreen();
    int n = 0;
    for (auto _ : state) {
        w.screen->setCategory(1 + n++ % 4);
        if (!QTest::qWaitFor([&] { return !w.screen->filtering(); }, 10000))
            state.SkipWithError("the filter never ended");
    }
    w.screen->setCategory(std::nullopt);
}
BENCHMARK(BM_CategorySwitch)->Unit(benchmark::kMillisecond);

void BM_PaintScreenful(benchmark::State& state) {
    World& w = world();
    if (!w.screen) w.openScreen();
    QListView* list = w.screen->list();
    QPixmap target(list->viewport()->size());
    for (auto _ : state) list->viewport()->render(&target);
}
BENCHMARK(BM_PaintScreenful)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window and the back-end go while the application still stands.
    worldSlot().reset();
    return 0;
}
