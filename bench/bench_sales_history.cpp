// The sales history of a large shop: one answer of 10,000 invoices with 5
// lines each, decoded and shown; a chip switch among All/Cash/Credit; and a
// search keystroke over 5,000 returns.
#include <benchmark/benchmark.h>

#include <string>

#include "app/screens/records/returns_screen.h"
#include "app/services/json.h"
#include "app/services/records/sales_records.h"

namespace {

using norix::Json;

// The text is built once, on the first call, but returned by value: each call copies it. Call it
// outside a timed loop, as both users do.
std::string invoicesAnswer() {
    static const std::string text = [] {
        const char* types[] = {"cash", "credit", "proforma"};
        Json rows = Json::array();
        for (int i = 0; i < 10000; ++i) {
            Json items = Json::array();
            for (int l = 0; l < 5; ++l)
                items.push_back(Json{{"id", i * 10 + l},
                                     {"product_id", 1000 + l},
                                     {"name", "Bidhaa ya mfano namba " + std::to_string(l)},
                                     {"qty", l % 2 ? Json("2.5") : Json(3)},
                                     {"unit", "Box"},
                                     {"unit_price", "12000.00"},
                                     {"uom_id", 9},
                                     {"total", 36000.0},
                                     {"discount", 0},
                                     {"tax_rate", 18}});
            // The remainders by 3, 4 and 5 vary independently, so each type occurs with both
            // statuses and with and without a customer. Invoice 0 is cash, pending, without a
            // customer and owes 50000; invoice 1 is credit, paid and owes 0. In all there are 3334
            // cash, 3333 credit and 3333 proforma invoices.
            rows.push_back(Json{{"id", i + 1},
                                {"invoice_number", "INV-" + std::to_string(100000 + i)},
                                {"created_at", "2025-03-07T09:05:00.000000Z"},
                                {"customer_name", i % 4 ? Json("Juma Traders Ltd") : Json()},
                                {"invoice_type", types[i % 3]},
                                {"status", i % 5 ? "paid" : "pending"},
                                {"total", 180000},
                                {"tax", 27457.63},
                                {"balance_due", i % 5 ? 0 : 50000},
                                {"valid_until", "2025-04-07"},
                                {"converted", false},
                                {"items", items}});
        }
        return norix::toJsonString(Json{{"message", "OK"}, {"data", rows}}).toStdString();
    }();
    return text;
}

void BM_DecodeAndFillHistory(benchmark::State& state) {
    const std::string text = invoicesAnswer();
    for (auto _ : state) {
        auto answer = norix::parseJson(std::string_view(text));
        // Keep the parsed answer in its own variable: the data may be a reference into it and has
        // to stay valid while the rows are made.
        const Json& data = norix::field(*answer, "data");
        auto rows = norix::visibleInvoiceRows(data, QStringLiteral("all"));
        benchmark::DoNotOptimize(rows);
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeAndFillHistory)->Unit(benchmark::kMillisecond);

void BM_ChipSwitch(benchmark::State& state) {
    // Held by value, because the parsed answer is a temporary that is gone after this statement; a
    // reference into it would dangle. Decoding happens here, once, so the loop times only the
    // choice of rows.
    const Json data = norix::field(*norix::parseJson(std::string_view(invoicesAnswer())), "data");
    int i = 0;
    const QString filters[] = {QStringLiteral("cash"), QStringLiteral("credit"),
                               QStringLiteral("all")};
    for (auto _ : state) {
        // The filter changes on every iteration, so the reported time is an average over the three
        // chips.
        auto rows = norix::visibleInvoiceRows(data, filters[i++ % 3]);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ChipSwitch)->Unit(benchmark::kMicrosecond);

void BM_ReturnsSearchKeystroke(benchmark::State& state) {
    norix::ReturnsScreenState s;
    for (int i = 0; i < 5000; ++i)
        s.returns.push_back(Json{{"id", i},
                                 {"status", "pending"},
                                 {"product", {{"name", "Maziwa Fresh " + std::to_string(i)}}},
                                 {"invoice", {{"invoice_no", "INV-" + std::to_string(100000 + i)}}},
                                 {"customer", {{"name", "Juma Traders"}}}});
    // One search text per return, in the same order as the returns, made before the loop. A
    // keystroke is thus timed without the cost of preparing the texts.
    for (const Json& r : s.returns) s.searchTexts.push_back(norix::returnSearchText(r));
    // Ignoring case, the first three occur in every product name, while "inv-1004" occurs only in
    // the 100 numbers from INV-100400 to INV-100499. The average thus mixes broad searches with a
    // narrow one.
    const QString typed[] = {QStringLiteral("m"), QStringLiteral("ma"), QStringLiteral("maz"),
                             QStringLiteral("inv-1004")};
    int i = 0;
    for (auto _ : state) {
        s.search = typed[i++ % 4];
        auto rows = s.visibleRows();
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ReturnsSearchKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
