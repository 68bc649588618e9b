// The sale queue on a large shop's backlog: one enqueue into a queue of 100
// and of 1,000 sales, and a full upload run of 100 and of 1,000 sales to the
// test back-end on loopback. With the in-memory secure store the figures are
// the client's own cost (JSON, queue store, HTTP client); the Keyring runs use
// the session's real Secret Service (run under scripts/with-keyring), so they
// include the keyring's own reads and writes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/services/api_service.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/offline/queue_store.h"
#include "app/services/preferences.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"
#include "platform/plugins.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace {

using namespace norix;
using norix::testing::awaitTask;

struct World {
    QTemporaryDir dir;
    std::shared_ptr<platform::InMemorySecureStorage> secure =
        std::make_shared<platform::InMemorySecureStorage>();
    TestBackend backend;

    World() {
        Prefs::useFile(QDir(dir.path()).filePath(QStringLiteral("preferences.ini")));
        platform::Registry::set<platform::SecureStorage>(secure);
        ApiService::setBaseUrl(backend.baseUrl());
        backend.answerJson("POST", "/pos/invoices", 201,
                           Json{{"message", "Sale recorded"}, {"invoice", {{"id", 1}}}});
        awaitTask(ApiService::setToken(QStringLiteral("tok-bench")));
        awaitTask(Session::save(Json{{"id", 1}, {"tenant_id", 1}}));
    }
};

World& world() {
    static World w;
    return w;
}

QueuedSale sale(int n) {
    QueuedSale s;
    s.clientRef =
        QStringLiteral("lx%1-0123456789abcdef0123456789abcdef").arg(n, 6, 10, QLatin1Char('0'));
    s.soldAt = QStringLiteral("2026-12-01T08:00:00.%1Z").arg(n, 6, 10, QLatin1Char('0'));
    s.body =
        Json{{"invoice_type", "cash"},
             {"currency", "TZS"},
             {"exchange_rate", 1},
             {"items",
              {{{"product_id", 100 + n % 50}, {"uom_id", 1}, {"qty", 2}, {"unit_price", 3500}},
               {{"product_id", 200 + n % 30}, {"uom_id", 2}, {"qty", 1}, {"unit_price", 42000}}}},
             {"payments", {{{"method", "cash"}, {"amount", 49000}}}}};
    s.total = 49000;
    s.summary = QStringLiteral("2 x Sugar 1kg, 1 x Rice 25kg box");
    return s;
}

// A backlog left in the store, as found at start-up: nothing of it is held in
// memory yet.
void storeQueue(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(sale(i).toJson());
    awaitTask(SecureStore::write(OfflineSales::key(), QString::fromUtf8(toJsonBytes(list))));
    QueueStore::resetForTests();
}

void BM_Enqueue(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    world();
    storeQueue(length - 1);
    int n = length;
    for (auto _ : state) {
        awaitTask(OfflineSales::enqueue(sale(n)));
        state.PauseTiming();
        awaitTask(OfflineSales::discard(sale(n).clientRef));
        ++n;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Enqueue)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_UploadRun(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    world();
    for (auto _ : state) {
        state.PauseTiming();
        storeQueue(length);
        state.ResumeTiming();
        const SyncResult r = awaitTask(OfflineSales::sync());
        if (r.sent != length) state.SkipWithError("not every sale was accepted");
    }
    state.SetItemsProcessed(state.iterations() * length);
    state.counters["s_per_sale"] =
        benchmark::Counter(static_cast<double>(state.iterations() * length),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UploadRun)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same run with the session's real Secret Service as the secure store.
void BM_UploadRunKeyring(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("no D-Bus session; run under scripts/with-keyring");
        return;
    }
    const int length = static_cast<int>(state.range(0));
    world();
    platform::registerSecureStoragePlugin();
    QueueStore::resetForTests();
    for (auto _ : state) {
        state.PauseTiming();
        storeQueue(length);
        state.ResumeTiming();
        const SyncResult r = awaitTask(OfflineSales::sync());
        if (r.sent != length) state.SkipWithError("not every sale was accepted");
    }
    awaitTask(SecureStore::remove(OfflineSales::key()));
    platform::Registry::set<platform::SecureStorage>(world().secure);
    QueueStore::resetForTests();
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_UploadRunKeyring)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
