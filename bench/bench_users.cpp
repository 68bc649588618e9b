// The users screens at the size of a large business: 2,000 accounts from the
// back-end on loopback, from the answer to the first paint of the list; and
// one tick in a permission catalogue of 200 entries, which changes the tick
// set without building the form again.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>

#include "app/screens/staff/users_screen.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "tests/backend/test_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace {

using namespace norix;

constexpr int kAccounts = 2000;
constexpr int kPermissions = 200;

// Runs a nested event loop until the task ends, so asynchronous calls can be timed and sequenced
// like plain ones. It needs a live application object.
void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

Json options() {
    Json catalogue = Json::array();
    for (int g = 0; g < kPermissions / 20; ++g) {
        Json perms = Json::array();
        for (int i = 0; i < 20; ++i) {
            const std::string key = "area" + std::to_string(g) + ".action" + std::to_string(i);
            perms.push_back({{"key", key}, {"label", "Right " + key}, {"action", "edit"}});
        }
        catalogue.push_back({{"label", "Group " + std::to_string(g)}, {"permissions", perms}});
    }
    return {
        {"roles", Json::array({{{"key", "cashier"}, {"label", "Cashier"}, {"scope", "branch"}}})},
        {"role_defaults", {{"cashier", {"area0.action0"}}}},
        {"branches", Json::array({{{"id", 11}, {"name", "Kariakoo"}}})},
        {"catalogue", catalogue}};
}

// The set-up that both benchmarks share. The fake platform, the test paths and the base URL are in
// place before the token and the session are saved.
struct Business {
    Business() {
        fakes::installFakePlatform();
        QStandardPaths::setTestModeEnabled(true);
        ApiService::setBaseUrl(backend.baseUrl());
        Json rows = Json::array();
        for (int i = 1; i <= kAccounts; ++i)
            rows.push_back({{"id", i},
                            {"name", "Mfanyakazi " + std::to_string(i)},
                            {"email", "staff" + std::to_string(i) + "@duka.co.tz"},
                            {"role", "cashier"},
                            {"branch", {{"name", "Kariakoo"}}},
                            {"is_active", i % 17 != 0}});
        // Serialised once, with the current page equal to the last, so the whole list is one
        // answer. The handler captures its own copy because it outlives this constructor.
        const std::string list = Json{{"data", rows}, {"current_page", 1}, {"last_page", 1}}.dump();
        backend.handle("GET", "/users", [list](const RecordedRequest&) {
            Answer a;
            a.body = list;
            return a;
        });
        backend.answerJson("GET", "/users/options", 200, options());
        await(ApiService::setToken(QStringLiteral("tok-bench")));
        await(Session::save(Json{{"id", 1}, {"tenant_id", 1}}));
        window.resize(1280, 720);
        window.show();
    }
    // Declared before the window and therefore destroyed after it: the screens in the window go
    // while the back-end still exists.
    TestBackend backend;
    QMainWindow window;
};

std::unique_ptr<Business> theBusiness;
// Built at first use, not at static initialisation, because a QMainWindow needs the QApplication
// that main creates.
Business& business() {
    if (!theBusiness) theBusiness = std::make_unique<Business>();
    return *theBusiness;
}

// From the press of Enter to the list painted: both answers, the rows taken
// in, the view built and drawn.
void BM_UsersLoadToFirstPaint2000(benchmark::State& state) {
    Business& b = business();
    auto* screen = new UsersScreen();
    // The window takes ownership of the screen, so nothing here deletes it.
    b.window.setCentralWidget(screen);
    (void)QTest::qWaitFor([screen] { return !screen->state().busy; }, 60000);
    for (auto _ : state) {
        await(screen->load());
        // Looked up after each load, so the pointer never depends on a list from an earlier pass.
        auto* list = findByKey<UsersList>(QStringLiteral("users-list"), screen);
        if (!list) {
            state.SkipWithError("no list");
            break;
        }
        list->viewport()->repaint();
        state.counters["rows"] = double(list->model()->rowCount());
    }
}
// Wall-clock time, since waiting for the loopback answers uses little CPU time of this thread and
// would otherwise hardly count.
BENCHMARK(BM_UsersLoadToFirstPaint2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One tick with the panel of 200 open, and the form drawn again.
void BM_OneTickIn200Permissions(benchmark::State& state) {
    Business& b = business();
    auto* form = new UserFormScreen(options(), std::nullopt);
    b.window.setCentralWidget(form);
    // Opens the permission panel before the check box in it is looked up.
    findByKey<QToolButton>(QStringLiteral("user-permissions"), form)->click();
    // Found once and clicked in every pass, so this holds only while a tick leaves the form's
    // widgets in place.
    auto* tick = findByKey<QCheckBox>(QStringLiteral("perm-area5.action7"), form);
    for (auto _ : state) {
        // Each click flips the box, so passes alternate between ticking and clearing, and the
        // final counter depends on whether their number is odd or even.
        tick->click();
        form->repaint();
    }
    state.counters["ticks"] = double(form->state().ticks.size());
}
BENCHMARK(BM_OneTickIn200Permissions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window must be destroyed while the QApplication lives; left to static destruction, it
    // would go after main has returned.
    theBusiness.reset();
    return 0;
}
