// The owner's dashboard and the Reports tab at the size of a busy shop: one
// load's eight answers stored and the grid rebuilt (answers from the test
// back-end on loopback), a rebuild alone, and a 10,000-row trend in the chart
// and in the Reports strip.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <memory>

#include "app/screens/admin/admin_reports_screen.h"
#include "app/screens/admin/dashboard_bits.h"
#include "app/screens/admin/management_dashboard_screen.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/test_backend.h"

namespace {

using namespace norix;

// Revenue cycles through 1000 to 1096 while the total keeps rising: row 97 has revenue 1000 again
// but total 1097. The date is the same in each row.
Json trendRows(int n) {
    Json rows = Json::array();
    for (int i = 0; i < n; ++i)
        rows.push_back({{"date", "2025-03-07"}, {"revenue", 1000 + i % 97}, {"total", 1000 + i}});
    return rows;
}

// A back-end with canned answers and an empty window, ready for one screen. The window is declared
// last and so destroyed first, taking its screen with it while the back-end still exists.
struct Shop {
    TestBackend backend;
    std::unique_ptr<QMainWindow> window;

    explicit Shop(int trend) {
        platform::Registry::set<platform::SecureStorage>(
            std::make_shared<platform::InMemorySecureStorage>());
        ApiService::setBaseUrl(backend.baseUrl());
        // Token and session are stored in the constructor, so a screen created afterwards finds a
        // signed-in user with these permissions from its first moment.
        QCoro::waitFor(ApiService::setToken(QStringLiteral("tok-bench")));
        QCoro::waitFor(Session::save(Json{
            {"id", 1},
            {"permissions",
             {"reports.sales", "reports.profit", "users.manage", "shifts.open", "sales.view"}}}));
        Json top = Json::array();
        for (int i = 0; i < 5; ++i)
            top.push_back({{"name", "Product"}, {"total_revenue", 1000 * i}});
        // All answers are registered before a screen exists to ask for them. Only the length of
        // the sales trend varies between benchmarks.
        backend.answerJson(
            "GET", "/reports/dashboard", 200,
            {{"today_sales", 125000}, {"month_sales", 2450000}, {"top_products", top}});
        backend.answerJson("GET", "/reports/sales-trend", 200, {{"data", trendRows(trend)}});
        backend.answerJson("GET", "/reports/profit-loss", 200,
                           {{"gross_profit", 1}, {"expenses", Json::array()}});
        backend.answerJson(
            "GET", "/reports/branches", 200,
            {{"shops",
              {{{"name", "A"}, {"month_sales", 4}}, {{"name", "B"}, {"month_sales", 1}}}}});
        Json invoices = Json::array();
        for (int i = 0; i < 50; ++i) invoices.push_back({{"invoice_number", "INV"}, {"total", i}});
        backend.answerJson("GET", "/pos/invoices", 200, {{"data", invoices}});
        backend.answerJson("GET", "/shifts/current", 200, {{"shift", {{"id", 1}}}});
        backend.answerJson("GET", "/reports/today", 200, {{"sales", 1}, {"orders", 2}});
        backend.answerJson("GET", "/onboarding", 200,
                           {{"steps", Json::array()}, {"done", 0}, {"total", 3}});
        backend.answerJson("GET", "/reports/daily", 200, {{"data", {{"total_sales", 1250.5}}}});
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        window->show();
    }
};

void BM_DashboardLoadAndRebuild(benchmark::State& state) {
    // A global hook that outlives the benchmark, so it is cleared again at the end and
    // BM_ReportsStrip10k runs without it.
    reduceMotionForTests = [] { return true; };
    Shop shop(7);
    auto* screen = new ManagementDashboardScreen();
    // The window takes ownership of the screen, so nothing here deletes it.
    shop.window->setCentralWidget(screen);
    // Lets the event loop run so that work the screen starts on being shown happens before the
    // timed loads.
    QTest::qWait(200);
    for (auto _ : state) QCoro::waitFor(screen->load());
    reduceMotionForTests = nullptr;
}
// Wall-clock time, because much of a load is spent waiting for answers, which CPU time would leave
// out.
BENCHMARK(BM_DashboardLoadAndRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DashboardRebuild(benchmark::State& state) {
    reduceMotionForTests = [] { return true; };
    Shop shop(static_cast<int>(state.range(0)));
    auto* screen = new ManagementDashboardScreen();
    shop.window->setCentralWidget(screen);
    QTest::qWait(300);
    // Makes sure the answers are stored before the loop, so that buildView() works on a full set
    // of data and no request is timed.
    QCoro::waitFor(screen->load());
    for (auto _ : state) {
        screen->buildView();
        // Widgets released with deleteLater() wait for an event loop, and this loop never enters
        // one. Delivering the deletions by hand keeps old views from piling up and counts their
        // removal as part of a rebuild.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    reduceMotionForTests = nullptr;
}
// The argument is the number of trend rows: a week against 10,000, to show how the rebuild grows
// with the chart's data.
BENCHMARK(BM_DashboardRebuild)->Arg(7)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportsStrip10k(benchmark::State& state) {
    Shop shop(10000);
    auto* screen = new AdminReportsScreen();
    shop.window->setCentralWidget(screen);
    // The only load in this benchmark; the three iterations then rebuild the view from the stored
    // answers.
    QCoro::waitFor(screen->loadReports());
    for (auto _ : state) {
        screen->buildView();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_ReportsStrip10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, since that is when Qt picks its platform
    // plugin. With "offscreen" the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so what is left is a mistyped option: the run
    // ends with 1 instead of measuring with the wrong settings.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
