// Reading one page of the product list (200 records with units of sale and
// price rules), as the catalogue refresh does for every page it fetches.
#include <benchmark/benchmark.h>

#include <string>

#include "app/services/json.h"

namespace {

using norix::Json;

// Numbers arrive both as JSON numbers and as numeric text, as the back-end
// sends them.
std::string productPage() {
    // The mix of types depends only on i and the pack, so every run parses and reads the same
    // bytes.
    Json rows = Json::array();
    for (int i = 0; i < 200; ++i) {
        const int id = 100000 + i;
        Json units = Json::array();
        const struct {
            int uomId;
            const char* name;
            int factor;
        } packs[] = {{1, "Piece", 1}, {2, "Box", 12}, {3, "Carton", 48}};
        for (const auto& p : packs) {
            // Packs above one piece are 2% cheaper per piece: a Piece is 1500, a Box 1500 * 12 *
            // 0.98 = 17640 and a Carton 1500 * 48 * 0.98 = 70560.
            const double retail = 1500.0 * p.factor * (1.0 - 0.02 * (p.factor > 1));
            // Four rules per unit, each with "q" and "p" but with different other keys. "p" is
            // text in the first rule and a number in the rest.
            Json rules = Json::array({
                {{"q", 6}, {"p", std::to_string(retail * 0.95)}},
                {{"q", 12}, {"p", retail * 0.9}, {"from", "2025-01-01"}, {"to", "2025-12-31"}},
                {{"g", "wholesale"}, {"p", retail * 0.85}, {"q", 0}},
                {{"c", std::to_string(5000 + i % 40)}, {"p", retail * 0.8}, {"q", 1}},
            });
            // For i = 0 the Box gets uom_id "2" as text, conversion_factor "12.000", retail_price
            // "17640.000000" (std::to_string writes six decimals) and barcode "621000002". The
            // Piece has a null barcode, and the Carton has is_sellable 0 where the others have
            // true, so flags come as numbers and as booleans.
            units.push_back({
                {"id", id * 10 + p.uomId},
                {"uom_id", i % 3 == 0 ? Json(std::to_string(p.uomId)) : Json(p.uomId)},
                {"uom", {{"id", p.uomId}, {"name", p.name}, {"conversion_factor", p.factor}}},
                {"conversion_factor", std::to_string(p.factor) + ".000"},
                {"retail_price", i % 2 ? Json(retail) : Json(std::to_string(retail))},
                {"barcode", p.factor > 1 ? Json("62" + std::to_string(id) + std::to_string(p.uomId))
                                         : Json(nullptr)},
                {"is_sellable", p.factor == 48 ? Json(0) : Json(true)},
                {"is_active", 1},
                {"rules", rules},
            });
        }
        // Every fourth product has its stock as text with a fraction, such as "12.5" for i = 4;
        // the others have a whole number, such as 7 for i = 1. The dash in the name is not ASCII,
        // so the parser also meets multi-byte UTF-8.
        rows.push_back({
            {"id", id},
            {"name", "Sabuni ya kufulia " + std::to_string(i) + " – 800g"},
            {"sku", "SKU-" + std::to_string(id)},
            {"barcode", "6201234" + std::to_string(id)},
            {"price", std::to_string(1500 + i) + ".00"},
            {"cost_price", 1100.5 + i},
            {"stock_level", i % 4 == 0 ? Json(std::to_string(i * 3) + ".5") : Json(i * 7)},
            {"reorder_level", 10},
            {"category_id", 1 + i % 12},
            {"category", {{"id", 1 + i % 12}, {"name", "Household"}}},
            {"is_active", true},
            {"vat_rate", "18.00"},
            {"expiry_date", nullptr},
            {"base_uom_id", 1},
            {"base_uom", {{"id", 1}, {"name", "Piece"}, {"allows_fraction", i % 5 == 0 ? 1 : 0}}},
            {"default_sale_uom_id", i % 2 ? Json(1) : Json(nullptr)},
            {"uom_prices", units},
            {"updated_at", "2025-03-07T09:05:00.000000Z"},
        });
    }
    // The paging numbers agree with the rows: 5 pages of 200 make 1000. If the row count changes,
    // change these and the 200 in the SetItemsProcessed calls as well.
    Json page = {
        {"data", rows}, {"current_page", 1}, {"last_page", 5}, {"per_page", 200}, {"total", 1000}};
    return page.dump();
}

// Every field a screen or the catalogue looks at, through the readers.
double readPage(const Json& page) {
    // The sum means nothing by itself. It makes each read count towards a result the caller hands
    // to DoNotOptimize, so the compiler can't drop the reads; texts add their length and flags add
    // 0 or 1.
    double sink = 0;
    for (const Json& p : norix::listOf(page, "data")) {
        sink += double(norix::toInt(p, "id"));
        sink += norix::toText(p, "name").size() + norix::toText(p, "sku").size() +
                norix::toText(p, "barcode").size();
        sink += norix::toNum(p, "price") + norix::toNum(p, "cost_price") +
                norix::toNum(p, "stock_level") + norix::toNum(p, "reorder_level") +
                norix::toNum(p, "vat_rate");
        sink += double(norix::toInt(p, "category_id"));
        sink += norix::toText(norix::fieldAt(p, {"category", "name"})).size();
        sink += norix::isTrue(p, "is_active") + norix::isPresent(p, "expiry_date");
        sink +=
            norix::toText(p, "base_uom_id").size() + norix::toText(p, "default_sale_uom_id").size();
        sink += norix::isFalseFlag(norix::fieldAt(p, {"base_uom", "allows_fraction"}));
        // Three units with four rules each make 600 units and 2400 rules a page, so these inner
        // loops do far more reads than the product fields above.
        for (const Json& u : norix::listOf(p, "uom_prices")) {
            sink += double(norix::toInt(u, "uom_id"));
            // The same factor is read from both places it is sent: as text, such as "12.000", on
            // the unit and as the number 12 inside its "uom".
            sink += norix::toNum(u, "conversion_factor") +
                    norix::toNum(norix::fieldAt(u, {"uom", "conversion_factor"}));
            sink += norix::toText(norix::fieldAt(u, {"uom", "name"})).size();
            sink += norix::toNum(u, "retail_price");
            sink += norix::toText(u, "barcode").trimmed().size();
            sink += norix::isFalseFlag(norix::field(u, "is_sellable")) +
                    norix::isFalseFlag(norix::field(u, "is_active"));
            for (const Json& r : norix::listOf(u, "rules")) {
                sink += norix::toNum(r, "q") + norix::toNum(r, "p");
                // Of these 16 lookups per unit only 4 find a key: "from" and "to" in the second
                // rule, "g" in the third and "c" in the fourth. The cost of a missing key is
                // therefore a large part of what is measured.
                sink += norix::toText(r, "from").size() + norix::toText(r, "to").size() +
                        norix::toText(r, "g").size() + norix::toText(r, "c").size();
            }
        }
    }
    return sink;
}

// Built on the first call and kept until the program ends, so the reference, and a string_view on
// it, stays valid. Each benchmark calls it before its loop, which leaves the building untimed.
const std::string& pageText() {
    static const std::string text = productPage();
    return text;
}

void BM_ParsePage(benchmark::State& state) {
    const QByteArray bytes = QByteArray::fromStdString(pageText());
    for (auto _ : state) {
        auto page = norix::parseJson(bytes);
        benchmark::DoNotOptimize(page);
    }
    // An item is one product, so the rate reads as products per second.
    state.SetItemsProcessed(state.iterations() * 200);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParsePage)->Unit(benchmark::kMicrosecond);

void BM_ReadPage(benchmark::State& state) {
    // Parsed once, outside the loop, so that only the field readers are timed.
    const Json page = norix::parseJson(std::string_view(pageText())).value_or(Json());
    for (auto _ : state) benchmark::DoNotOptimize(readPage(page));
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ReadPage)->Unit(benchmark::kMicrosecond);

void BM_ParseAndReadPage(benchmark::State& state) {
    const QByteArray bytes = QByteArray::fromStdString(pageText());
    for (auto _ : state) {
        // The page lives for one iteration, so freeing its tree is part of the measured time, as
        // it is in BM_ParsePage.
        const Json page = norix::parseJson(bytes).value_or(Json());
        benchmark::DoNotOptimize(readPage(page));
    }
    state.SetItemsProcessed(state.iterations() * 200);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseAndReadPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
