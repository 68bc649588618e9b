// The staff screens at the size of a large business, with the answers served
// by the test back-end on loopback: a next page of 50 appended to 5,000
// staff already shown; a month of team attendance (200 staff × 31 days,
// 6,200 rows) and a payroll run of 1,000 lines, each from the load to the
// first paint of its list.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <string>

#include "app/screens/staff/payroll_screen.h"
#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_list.h"
#include "app/screens/staff/team_attendance.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "tests/backend/test_backend.h"
#include "tests/support/fake_platform.h"

namespace {

using namespace norix;

// The first page answers with all 5,000 at once and later pages with 50, so a single load brings
// the list to full size before a page is appended.
constexpr int kShownStaff = 5000;
constexpr int kPageSize = 50;
constexpr int kStaff = 200;
constexpr int kDays = 31;
constexpr int kLines = 1000;

// Blocks the caller but runs a local event loop until the task ends, so sockets, timers and paints
// are still served meanwhile.
void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// Every seventeenth person (17, 34 and so on) is inactive, so the list has both kinds of row to
// draw.
Json person(int id) {
    return {{"id", id},
            {"name", "Mfanyakazi " + std::to_string(id)},
            {"role", "cashier"},
            {"branch", {{"name", "Kariakoo"}}},
            {"is_active", id % 17 != 0}};
}

std::string staffPage(int page) {
    Json rows = Json::array();
    // The ids run on without overlap: page 1 gives 1 to 5000, page 2 starts at 5000 + 0 * 50 + 1 =
    // 5001 and page 3 at 5051.
    const int first = page == 1 ? 1 : kShownStaff + (page - 2) * kPageSize + 1;
    const int count = page == 1 ? kShownStaff : kPageSize;
    for (int i = 0; i < count; ++i) rows.push_back(person(first + i));
    return Json{{"data", rows}, {"current_page", page}, {"last_page", 1000}, {"total", 60000}}
        .dump();
}

// Both lists travel in one answer: 200 summary rows and 200 * 31 = 6,200 daily rows. Each day runs
// from 05:00 to 13:00, which is the 480 minutes it states, and a summary adds up to 31 * 480 =
// 14,880.
std::string attendance() {
    Json summary = Json::array();
    Json daily = Json::array();
    for (int s = 1; s <= kStaff; ++s) {
        const std::string name = "Mfanyakazi " + std::to_string(s);
        summary.push_back(
            {{"user", name}, {"days_present", kDays}, {"minutes_worked", kDays * 480}});
        for (int d = 1; d <= kDays; ++d) {
            // Days below 10 get a leading zero, so d = 3 gives 2025-03-03, a valid ISO date for
            // the timestamps built from it.
            const std::string day = "2025-03-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
            daily.push_back({{"user", name},
                             {"work_date", day},
                             {"clock_in", day + "T05:00:00Z"},
                             {"clock_out", day + "T13:00:00Z"},
                             {"minutes_worked", 480}});
        }
    }
    return Json{{"from", "2025-03-01"}, {"to", "2025-03-31"}, {"summary", summary}, {"data", daily}}
        .dump();
}

// Every line is the same and adds up: 450,000 basic + 12,000 commission = 462,000 gross, and less
// 46,200 and 18,000 that leaves 397,800 net.
std::string payrollRun() {
    Json lines = Json::array();
    for (int i = 1; i <= kLines; ++i)
        lines.push_back({{"user", {{"id", i}, {"name", "Mfanyakazi " + std::to_string(i)}}},
                         {"basic", 450000.0},
                         {"commission", 12000.0},
                         {"sales_base", 480000.0},
                         {"gross", 462000.0},
                         {"nssf_employee", 46200.0},
                         {"paye", 18000.0},
                         {"net", 397800.0},
                         {"nssf_employer", 46200.0},
                         {"sdl", 16170.0},
                         {"wcf", 2310.0}});
    // The totals are written out, not summed: total_gross is 1,000 * 462,000 and total_nssf is
    // 1,000 * (46,200 + 46,200). A change to kLines or to a line's amounts has to be carried over
    // here by hand.
    return Json{{"id", 4},
                {"period", "2025-03"},
                {"status", "draft"},
                {"total_gross", 462000000.0},
                {"total_net", 397800000.0},
                {"total_paye", 18000000.0},
                {"total_nssf", 92400000.0},
                {"total_levies", 18480000.0},
                {"employer_cost", 526880000.0},
                {"lines", lines}}
        .dump();
}

Answer body(const std::string& text) {
    Answer a;
    a.body = text;
    return a;
}

// The fakes, the address, the routes and the sign-in are all in place before a benchmark makes its
// screen, so the screen's first request already finds an answer.
struct Business {
    Business() {
        fakes::installFakePlatform();
        QStandardPaths::setTestModeEnabled(true);
        ApiService::setBaseUrl(backend.baseUrl());
        const std::string first = staffPage(1);
        // The large first page is serialised once and kept in the handler. A later page is built
        // when it is asked for, so making those 50 rows is part of the timed round.
        backend.handle("GET", "/users", [first](const RecordedRequest& r) {
            const std::string page = r.queryValue("page");
            // A request without a page number counts as page 1; this test also keeps an empty text
            // away from std::stoi, which would throw.
            return body(page.empty() || page == "1" ? first : staffPage(std::stoi(page)));
        });
        const std::string days = attendance();
        backend.handle("GET", "/attendance", [days](const RecordedRequest&) { return body(days); });
        const std::string run = payrollRun();
        backend.handle("GET", "/payroll/runs/4",
                       [run](const RecordedRequest&) { return body(run); });
        await(ApiService::setToken(QStringLiteral("tok-bench")));
        await(Session::save(Json{{"id", 1}, {"tenant_id", 1}}));
        window.resize(1280, 720);
        // The window has to be visible, because Qt skips repaint() on a hidden widget and the
        // benchmarks would then time no painting.
        window.show();
    }
    // Members are destroyed in reverse order, so the window and its screens go while the back-end
    // still exists.
    TestBackend backend;
    QMainWindow window;
};

// Held by pointer so that main can destroy it while the QApplication is alive; a plain static
// would outlive it.
std::unique_ptr<Business> theBusiness;
Business& business() {
    if (!theBusiness) theBusiness = std::make_unique<Business>();
    return *theBusiness;
}

// "Load more" with 5,000 staff shown: the answer of 50 taken in, the view
// rebuilt and its list painted. The first page is loaded again, untimed,
// before each round.
void BM_StaffPageAppendedTo5000(benchmark::State& state) {
    Business& b = business();
    auto* view = new StaffListView();
    // The window takes ownership and disposes of the central widget it had before, so each
    // benchmark makes its own view and keeps no pointer to an earlier one.
    b.window.setCentralWidget(view);
    (void)QTest::qWaitFor([view] { return !view->state().busy; }, 60000);
    for (auto _ : state) {
        state.PauseTiming();
        // Going back to the first page keeps the rounds equal; otherwise each would append to a
        // list 50 rows longer than the last.
        await(view->load());
        state.ResumeTiming();
        await(view->loadMore());
        if (!view->list()) {
            // SkipWithError does not leave a range-for loop by itself, hence the break.
            state.SkipWithError("no list");
            break;
        }
        // repaint() draws before it returns, whereas update() would only queue the paint and leave
        // it out of the measured time.
        view->list()->viewport()->repaint();
        state.counters["rows"] = double(view->list()->rows());
    }
}
// Wall time is used because much of a round may be spent waiting for the loopback answer, which
// CPU time would not show.
BENCHMARK(BM_StaffPageAppendedTo5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TeamAttendance6200ToFirstPaint(benchmark::State& state) {
    Business& b = business();
    auto* view = new TeamAttendanceView();
    b.window.setCentralWidget(view);
    (void)QTest::qWaitFor([view] { return !view->state().loading; }, 60000);
    for (auto _ : state) {
        // Each round asks for the whole month again, so the request, the parsing and the building
        // of the list are all timed, not just the paint.
        await(view->load());
        if (!view->list()) {
            state.SkipWithError("no list");
            break;
        }
        view->list()->viewport()->repaint();
        state.counters["rows"] = double(view->list()->rows());
    }
}
BENCHMARK(BM_TeamAttendance6200ToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PayrollRun1000LinesToFirstPaint(benchmark::State& state) {
    Business& b = business();
    // The run id has to match the route /payroll/runs/4 set up in Business.
    auto* screen = new PayrollRunScreen(4);
    b.window.setCentralWidget(screen);
    (void)QTest::qWaitFor([screen] { return !screen->state().loading; }, 60000);
    for (auto _ : state) {
        await(screen->load());
        if (!screen->lines()) {
            state.SkipWithError("no lines");
            break;
        }
        screen->lines()->viewport()->repaint();
        state.counters["rows"] = double(screen->lines()->rows());
    }
}
BENCHMARK(BM_PayrollRun1000LinesToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is made, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Widgets must be gone before the QApplication, which ends with this function.
    theBusiness.reset();
    return 0;
}
