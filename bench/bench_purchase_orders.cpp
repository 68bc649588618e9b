// The purchase order list with 10,000 orders: from the reply's text to the
// first painted screen of rows (decode, rows, model, one paint of the list),
// and scrolling one screen further.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <string>

#include "app/screens/purchasing/purchases_screen.h"
#include "app/services/json.h"
#include "app/services/purchasing/purchase_orders.h"

namespace {

using norix::Json;

// Every value follows from i, so each call with the same count gives the same text and runs can be
// compared. The reply is returned as text, not as a tree, because the first benchmark times the
// decoding too.
std::string orderList(int count) {
    static const char* statuses[] = {"draft",    "pending",  "partial",
                                     "approved", "received", "cancelled"};
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        // For i = 3 the reference is null (3 % 3 is 0), the total is 15000 + 112.5 = 15112.5, the
        // status is "approved" and can_receive is true; only "partial" and "approved" orders can
        // be received.
        rows.push_back({{"id", i + 1},
                        {"po_no", "PO-" + std::to_string(100000 + i)},
                        {"reference", i % 3 ? Json("INV-" + std::to_string(i)) : Json(nullptr)},
                        {"supplier", "Msambazaji wa bidhaa " + std::to_string(i % 300)},
                        {"total", 15000.0 + i * 37.5},
                        {"status", statuses[i % 6]},
                        {"can_receive", i % 6 == 2 || i % 6 == 3},
                        {"created_at", "2026-12-01T08:00:00Z"}});
    }
    return Json{{"data", std::move(rows)}}.dump();
}

// A list view like the screen's: the model and the painting delegate.
struct OrderList {
    // setModel and setItemDelegate take no ownership. The view is declared last and so destroyed
    // first, while the model and delegate it points to still exist.
    OrderList() {
        // The view takes one item's size for all rows, so laying out 10,000 rows doesn't ask the
        // delegate for each size.
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(1280, 640);
    }
    norix::PurchaseOrderListModel model;
    norix::PurchaseOrderDelegate delegate;
    QListView view;
};

void BM_OrderListToFirstPaint(benchmark::State& state) {
    const std::string text = orderList(10000);
    OrderList list;
    QImage image(list.view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const Json reply = norix::parseJson(std::string_view(text)).value();
        list.model.setRows(norix::po::orderRows(reply));
        list.view.render(&image);
    }
}

void BM_OrderListScrollOneScreen(benchmark::State& state) {
    OrderList list;
    list.model.setRows(
        norix::po::orderRows(norix::parseJson(std::string_view(orderList(10000))).value()));
    QImage image(list.view.size(), QImage::Format_ARGB32_Premultiplied);
    // A first paint before the loop does the pending layout, which gives the scroll bar its range
    // and keeps that cost out of the timing.
    list.view.render(&image);
    QScrollBar* bar = list.view.verticalScrollBar();
    int at = 0;
    for (auto _ : state) {
        // Wraps round at the end of the range: with a maximum of 1000, 640 is followed by 1280 %
        // 1000 = 280. The floor of 1 avoids a modulo by zero when there is nothing to scroll.
        at = (at + 640) % std::max(1, bar->maximum());
        bar->setValue(at);
        list.view.render(&image);
    }
}

}  // namespace

BENCHMARK(BM_OrderListToFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderListScrollOneScreen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must come before the QApplication, whose constructor picks the platform plugin; offscreen
    // needs no display. The application in turn must exist before the benchmarks create their
    // views.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
