// The supplier import's preview of a large file: 5,000 rows read, 300
// suppliers and 5,000 problem lines. Decoding the answer and filling the two
// painted lists must stay well under 50 ms; one scroll step of the supplier
// list (a repaint of its viewport) within a frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <string>

#include "app/screens/suppliers/supplier_import_screen.h"
#include "app/screens/suppliers/supplier_views.h"
#include "app/services/json.h"

namespace {

using norix::Json;

// One JSON text as the back-end would send it. The row numbers of the problems run from 2 to 5001,
// and i % 7 == 0 marks 43 of the 300 suppliers as existing, which agrees with the 43 and 257 in
// the totals below.
std::string previewAnswer() {
    Json suppliers = Json::array();
    for (int i = 0; i < 300; ++i)
        suppliers.push_back({{"name", "Msambazaji " + std::to_string(i) + " & Sons Ltd"},
                             {"products", 1 + i % 40},
                             {"exists", i % 7 == 0}});
    Json problems = Json::array();
    for (int i = 0; i < 5000; ++i)
        problems.push_back(
            {{"row", i + 2},
             {"message", "No product has the SKU \"SKU-" + std::to_string(i) +
                             "\" or the name \"Bidhaa " + std::to_string(i) + "\"."}});
    return Json{{"rows", 5000},         {"new_suppliers", 257}, {"existing_suppliers", 43},
                {"new_links", 4100},    {"problems", problems}, {"suppliers", suppliers},
                {"token", "3f9a0c1d2e"}}
        .dump();
}

void DecodeAndFill(benchmark::State& state) {
    const std::string bytes = previewAnswer();
    norix::RowListModel suppliers;
    norix::RowListModel problems;
    // The answer is built before the loop, so only decoding, conversion and filling are timed. The
    // models outlive a pass: from the second one on, setRows meets a model that is already filled.
    for (auto _ : state) {
        const std::optional<Json> answer = norix::parseJson(std::string_view(bytes));
        norix::ImportPreviewRows rows = norix::SupplierImportScreen::previewRows(*answer);
        suppliers.setRows(std::move(rows.suppliers));
        problems.setRows(std::move(rows.problems));
        benchmark::DoNotOptimize(problems.rowCount());
    }
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(DecodeAndFill)->Unit(benchmark::kMillisecond);

void ScrollStep(benchmark::State& state) {
    norix::RowList list(nullptr, QStringLiteral("import-problems"));
    list.resize(800, 560);
    list.setRows(norix::SupplierImportScreen::previewRows(
                     *norix::parseJson(std::string_view(previewAnswer())))
                     .problems);
    list.show();
    // Delivers the pending show and layout events, so that the scroll bar has its range before the
    // loop reads it.
    QApplication::processEvents();
    QScrollBar* bar = list.verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Wraps before the maximum: with a maximum of 1000 the steps go 0, 120 ... 960, then 80.
        // The max with 1 avoids a modulo by zero when nothing can scroll.
        value = (value + 120) % std::max(1, bar->maximum());
        bar->setValue(value);
        // repaint() draws at once; update() would only queue the drawing for an event loop that
        // does not run here.
        list.viewport()->repaint();
    }
}
BENCHMARK(ScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed. A value set by
    // the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
