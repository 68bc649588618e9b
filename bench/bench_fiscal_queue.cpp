// The fiscal queue after a long outage: 1,000 and 10,000 sales waiting on
// the screen, and the work for one retried row as its answer arrives: the
// row removed (registered) or changed in place (still waiting), through the
// screen's state, its list model and the list view's reaction to the model's
// signals. The work must stay flat as the queue grows: the row is found by
// id and the model is never reset. The "Frame" variants add the event-loop
// pass that follows (layout and paint of the visible rows, bounded by the
// window, not by the queue).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/services/api_service.h"
#include "app/services/preferences.h"
#include "app/services/session.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace {

using namespace norix;
using norix::testing::awaitTask;

struct World {
    QTemporaryDir dir;
    TestBackend backend;

    World() {
        Prefs::useFile(QDir(dir.path()).filePath(QStringLiteral("preferences.ini")));
        platform::Registry::set<platform::SecureStorage>(
            std::make_shared<platform::InMemorySecureStorage>());
        ApiService::setBaseUrl(backend.baseUrl());
        awaitTask(ApiService::setToken(QStringLiteral("tok-bench")));
        awaitTask(
            Session::save(Json{{"id", 1}, {"tenant_id", 1}, {"permissions", {"fiscal.manage"}}}));
    }
};

World& world() {
    static World w;
    return w;
}

// One screen showing `rows` waiting sales, loaded from the test back-end.
struct Shown {
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    FiscalQueueScreen* screen = nullptr;

    explicit Shown(int rows) {
        Json data = Json::array();
        const char* statuses[] = {"pending", "offline", "failed"};
        for (int i = 0; i < rows; ++i)
            data.push_back({{"id", 1 + i},
                            {"invoice_no", "INV-" + std::to_string(100000 + i)},
                            {"created_at", "2026-11-30T08:15:00Z"},
                            {"grand_total", 11800 + i},
                            {"fiscal_status", statuses[i % 3]},
                            {"fiscal_attempts", i % 4},
                            {"fiscal_error", i % 3 ? Json("VFD timeout") : Json()}});
        world().backend.answerJson(
            "GET", "/fiscal/queue", 200,
            Json{{"data", data}, {"current_page", 1}, {"last_page", 1}, {"total", rows}});
        screen = new FiscalQueueScreen();
        window->setCentralWidget(screen);
        window->resize(1280, 720);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        (void)QTest::qWaitFor([&] { return !screen->state().loading; }, 30000);
        QApplication::processEvents();
    }
};

// Runs the event loop outside the timed part unless the frame is measured.
void frame(benchmark::State& state, bool timed) {
    if (!timed) state.PauseTiming();
    QApplication::processEvents();
    if (!timed) state.ResumeTiming();
}

void registered(benchmark::State& state, bool withFrame) {
    const int rows = static_cast<int>(state.range(0));
    world();
    Shown shown(rows);
    const Json posted = {{"fiscal_status", "posted"}, {"message", "Registered"}};
    // From the middle of the list downwards, one row per iteration.
    qint64 id = rows / 2;
    for (auto _ : state) {
        shown.screen->applyRetry(id++, posted);
        frame(state, withFrame);
    }
    state.counters["rows"] = rows;
}

void stillWaiting(benchmark::State& state, bool withFrame) {
    const int rows = static_cast<int>(state.range(0));
    world();
    Shown shown(rows);
    const Json offline = {{"fiscal_status", "offline"}, {"fiscal_error", "No answer from TRA"}};
    qint64 id = 0;
    for (auto _ : state) {
        shown.screen->applyRetry(1 + (id++ % rows), offline);
        frame(state, withFrame);
    }
    state.counters["rows"] = rows;
}

void BM_RetriedRowRegistered(benchmark::State& state) {
    registered(state, false);
}
void BM_RetriedRowStillWaiting(benchmark::State& state) {
    stillWaiting(state, false);
}
void BM_RetriedRowRegisteredFrame(benchmark::State& state) {
    registered(state, true);
}
void BM_RetriedRowStillWaitingFrame(benchmark::State& state) {
    stillWaiting(state, true);
}

BENCHMARK(BM_RetriedRowRegistered)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetriedRowStillWaiting)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetriedRowRegisteredFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetriedRowStillWaitingFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("NORIX_TESTING", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
