// The till's memory with a large shop: the demo back-end runs as its own
// process (so its catalogue is not counted), the till signs in over loopback,
// opens Sell and waits until every product is loaded and the catalogue stored.
// Prints VmRSS and VmHWM of this process before Sell opens and once it has
// loaded, then where the heap goes: the shown list of records (one `Json`
// tree each) against the index built over it, and what a heap trim gives back.
//
// NORIX_BENCH_PRODUCTS sets the generated products (100,000 less the demo
// shop's own). The peak is the process's: run the program a few times for
// min/median/max (repetitions in one process would keep the first peak).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/screens/selling/pos_screen.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_database.h"
#include "app/services/preferences.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/code_matching.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace {

using namespace norix;
using norix::testing::awaitTask;

const int kGenerated = qEnvironmentVariableIsSet("NORIX_BENCH_PRODUCTS")
                           ? qEnvironmentVariableIntValue("NORIX_BENCH_PRODUCTS")
                           : 100000 - 5;
const char* const kPassword = "bench-till-pass";
constexpr int kSettleMs = 3000;

// A "VmRSS:"-style figure of /proc/self/status, in MB.
double statusMb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix(key);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith(prefix)) continue;
        const QByteArray kb = line.mid(prefix.size()).trimmed().split(' ').front();
        return kb.toDouble() / 1024.0;
    }
    return -1;
}

// The heap in use of the main arena: what this thread allocates (the list
// itself is made on a worker, in another arena, so only deltas of work done
// here are read from it).
double heapMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

void settle(int ms) {
    runUntil([] { return false; }, ms);
}

// The demo back-end's base address, once it is up.
QString startBackend(QProcess& backend) {
    backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    backend.start(QStringLiteral(NORIX_DEMO_BACKEND),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--password"),
                   QString::fromLatin1(kPassword), QStringLiteral("--products"),
                   QString::number(kGenerated)});
    if (!backend.waitForStarted(10000)) throw std::runtime_error("the demo back-end did not start");
    QByteArray base;
    while (!base.contains('\n')) {
        if (!backend.waitForReadyRead(120000))
            throw std::runtime_error("the demo back-end gave no address");
        base += backend.readAllStandardOutput();
    }
    return QString::fromUtf8(base.trimmed());
}

// One run a process: the peak is the process's own.
void BM_SellMemoryWith100k(benchmark::State& state) {
    QProcess backend;
    const QString base = startBackend(backend);
    QTemporaryDir dir;
    Prefs::useFile(QDir(dir.path()).filePath(QStringLiteral("preferences.ini")));
    platform::Registry::set<platform::SecureStorage>(
        std::make_shared<platform::InMemorySecureStorage>());
    OfflineDatabase::useFile(QDir(dir.path()).filePath(QStringLiteral("kivuro.db")));
    ApiService::setBaseUrl(base);
    CartStore::clear();
    awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kCashierEmail),
                                QString::fromLatin1(kPassword)));
    auto window = std::make_unique<QMainWindow>();
    window->resize(1280, 720);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) throw std::runtime_error("no window");
    settle(500);
    for (auto _ : state) {
        const double rssBefore = statusMb("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        auto* screen = new PosScreen();
        window->setCentralWidget(screen);
        const bool loaded = runUntil(
            [&] {
                return !screen->loading() &&
                       static_cast<int>(screen->products().size()) >= kGenerated;
            },
            600000);
        if (!loaded) throw std::runtime_error("Sell never loaded the whole catalogue");
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
        // The catalogue is stored after the list shows; its peak counts too.
        settle(kSettleMs);
        const double count = double(screen->products().size());
        state.counters["products"] = count;
        state.counters["rss_before_sell_mb"] = rssBefore;
        state.counters["rss_sell_mb"] = statusMb("VmRSS:");
        state.counters["vmhwm_mb"] = statusMb("VmHWM:");
        // What the heap keeps but no longer uses (freed lists, the write's
        // page cache, arenas of the workers) goes back on a trim.
        malloc_trim(0);
        state.counters["rss_sell_trimmed_mb"] = statusMb("VmRSS:");

        // Where the heap goes: a copy of the shown records, then an index
        // over that copy, each measured by the heap it adds.
        const double h0 = heapMb();
        auto records = std::make_unique<std::vector<Json>>(screen->products());
        const double h1 = heapMb();
        auto index = std::make_unique<CatalogueIndex>(*records);
        const double h2 = heapMb();
        index.reset();
        records.reset();
        state.counters["records_json_mb"] = h1 - h0;
        state.counters["records_json_bytes_each"] = (h1 - h0) * 1048576.0 / count;
        state.counters["index_mb"] = h2 - h1;
        state.counters["index_bytes_each"] = (h2 - h1) * 1048576.0 / count;
    }
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    backend.terminate();
    backend.waitForFinished(10000);
}
BENCHMARK(BM_SellMemoryWith100k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
