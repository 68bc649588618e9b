// The record purchase screen with a repeated order of 200 lines: the merge of
// the start reply and the first paint of the form, and one keystroke in a
// line's quantity, which updates that line's total and the total in place.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <memory>

#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/services/api_service.h"

namespace {

using norix::Json;

constexpr int kLines = 200;

Json options() {
    return {{"suppliers", {{{"id", 1}, {"name", "Azam Distributors"}}}},
            {"shops", {{{"id", 1}, {"name", "Kariakoo"}}, {{"id", 2}, {"name", "Mbezi"}}}},
            {"methods", {"cash", "bank"}},
            {"units", {{{"id", 1}, {"name", "Pcs"}}}},
            {"can_pay", true},
            {"will_add_stock", true}};
}

Json repeatedOrder() {
    Json items = Json::array();
    for (int i = 0; i < kLines; ++i) {
        items.push_back(
            {{"id", i + 1},
             {"name", "Product " + std::to_string(i)},
             {"unit", "Pcs"},
             {"units",
              {{{"id", 1}, {"name", "Pcs"}, {"factor", 1}, {"cost", 900}, {"selling_price", 1200}},
               {{"id", 2},
                {"name", "Box"},
                {"factor", 12},
                {"cost", 10000},
                {"selling_price", 13500}}}},
             {"last_cost", 900},
             {"selling_price", 1200},
             {"uom_id", i % 2 == 0 ? 2 : 1},
             {"qty", 3},
             {"cost", i % 2 == 0 ? 10000 : 900},
             {"pack_size", i % 2 == 0 ? Json(12) : Json()}});
    }
    return {{"supplier_id", 1}, {"items", items}};
}

// A screen whose options are in, without a back-end: its own load finds no
// session and is replaced by the terms made here.
std::unique_ptr<norix::QuickPurchaseScreen> readyScreen() {
    auto screen = std::make_unique<norix::QuickPurchaseScreen>();
    screen->resize(1280, 720);
    screen->show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    screen->state().error.reset();
    screen->state().terms.emplace(options());
    return screen;
}

void BM_RepeatedOrderMergeAndFirstPaint(benchmark::State& state) {
    auto screen = readyScreen();
    const Json reply = repeatedOrder();
    for (auto _ : state) {
        screen->state().rows.clear();
        screen->state().merge(reply);
        screen->buildView();
        const QPixmap frame = screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(screen->state().rows.size());
}
BENCHMARK(BM_RepeatedOrderMergeAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_KeystrokeUpdatesLineTotalAndTotal(benchmark::State& state) {
    auto screen = readyScreen();
    screen->state().merge(repeatedOrder());
    screen->buildView();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* qty = screen->findChild<QLineEdit*>(QStringLiteral("purchase-row-100-qty"));
    if (!qty) {
        state.SkipWithError("no quantity field");
        return;
    }
    qty->setFocus();
    qty->setCursorPosition(qty->text().size());
    bool add = true;
    for (auto _ : state) {
        const int key = add ? Qt::Key_5 : Qt::Key_Backspace;
        const QString text = add ? QStringLiteral("5") : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(qty, &press);
        QApplication::sendEvent(qty, &release);
        // The repaint of what changed, as the next frame draws it.
        QCoreApplication::processEvents();
        add = !add;
    }
}
BENCHMARK(BM_KeystrokeUpdatesLineTotalAndTotal)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
