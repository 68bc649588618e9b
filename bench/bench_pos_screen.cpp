// The till with a shop of 100,000 products, over loopback from the demo shop:
// the longest the UI thread is held while Sell opens, reloads its catalogue
// and closes. A timer at 0 ms ticks whenever the event loop is free; the
// longest gap between two ticks is the longest step the UI thread took. Each
// phase also keeps watching for a while after it ends, so work it leaves for
// later (freeing the old list, storing the catalogue) is measured too.
//
// NORIX_BENCH_PRODUCTS sets another size for a quick run; repetitions
// (--benchmark_repetitions=3) give min/median/max; NORIX_BENCH_GAPS=1 prints
// every step above 8 ms with its time in its phase.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>

#include "app/screens/selling/pos_screen.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_database.h"
#include "app/services/preferences.h"
#include "app/services/selling/cart_store.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace {

using namespace norix;
using norix::testing::awaitTask;

const int kProducts = qEnvironmentVariableIsSet("NORIX_BENCH_PRODUCTS")
                          ? qEnvironmentVariableIntValue("NORIX_BENCH_PRODUCTS")
                          : 100000;
const char* const kPassword = "bench-till-pass";
// How long each phase keeps watching after it ended.
constexpr int kSettleMs = 1500;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<platform::InMemorySecureStorage> secure =
        std::make_shared<platform::InMemorySecureStorage>();
    DemoShop shop{kPassword};
    TestBackend backend;
    std::unique_ptr<QMainWindow> window;

    World() {
        Prefs::useFile(QDir(dir.path()).filePath(QStringLiteral("preferences.ini")));
        platform::Registry::set<platform::SecureStorage>(secure);
        OfflineDatabase::useFile(QDir(dir.path()).filePath(QStringLiteral("kivuro.db")));
        shop.addGeneratedProducts(kProducts - 5);
        shop.mount(backend);
        ApiService::setBaseUrl(backend.baseUrl());
        CartStore::clear();
        awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kCashierEmail),
                                    QString::fromLatin1(kPassword)));
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) throw std::runtime_error("no window");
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

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The phase's time to `done` and the longest UI-thread step from its start
// until kSettleMs after `done`.
struct Phase {
    double totalMs = 0;
    double longestMs = 0;
};

// Runs the event loop until `done` holds or the time is up. QTest's waits
// sleep 10 ms between rounds of events, which would hide every shorter step.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    limit.start(timeoutMs);
    loop.exec();
    return done();
}

Phase watch(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > 8000000 && qEnvironmentVariableIsSet("NORIX_BENCH_GAPS"))
            std::fprintf(stderr, "a step of %.1f ms at %.1f ms (monotonic %.6f s)\n",
                         double(now - last) / 1e6, double(now) / 1e6, monotonicSeconds());
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    start();
    if (!runUntil(done, 600000)) throw std::runtime_error("the phase never ended");
    Phase out;
    out.totalMs = double(clock.nsecsElapsed()) / 1e6;
    runUntil([] { return false; }, kSettleMs);
    tick.stop();
    out.longestMs = double(longest) / 1e6;
    return out;
}

void BM_SellOpenReloadClose(benchmark::State& state) {
    World& w = world();
    Phase open, reload, close;
    for (auto _ : state) {
        PosScreen* screen = nullptr;
        open = watch(
            [&] {
                screen = new PosScreen();
                w.window->setCentralWidget(screen);
            },
            [&] {
                return screen && !screen->loading() &&
                       static_cast<int>(screen->products().size()) == kProducts;
            });
        const Json* first = &screen->products().front();
        reload = watch(
            [&] {
                QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("pos-refresh")),
                                  Qt::LeftButton);
            },
            [&] {
                return static_cast<int>(screen->products().size()) == kProducts &&
                       &screen->products().front() != first;
            });
        close = watch(
            [&] {
                // The window takes a placeholder; the till goes as a closed
                // page goes.
                w.window->setCentralWidget(new QWidget());
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            },
            [] { return true; });
        state.SetIterationTime((open.totalMs + reload.totalMs) / 1000.0);
    }
    state.counters["open_ms"] = open.totalMs;
    state.counters["open_longest_ui_step_ms"] = open.longestMs;
    state.counters["reload_ms"] = reload.totalMs;
    state.counters["reload_longest_ui_step_ms"] = reload.longestMs;
    state.counters["close_longest_ui_step_ms"] = close.longestMs;
    state.counters["longest_ui_step_ms"] =
        std::max({open.longestMs, reload.longestMs, close.longestMs});
}
BENCHMARK(BM_SellOpenReloadClose)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
