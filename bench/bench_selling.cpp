// The till's hot path with a large shop's data: 100,000 products in memory and
// a 200-line cart. A scanned code is matched in the loaded products, its unit
// chosen, the line added and the whole cart repriced, as after every scan.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "app/services/json.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/code_matching.h"
#include "app/services/selling/packs.h"

namespace {

using norix::CartLines;
using norix::Json;

constexpr int kProducts = 100000;
constexpr int kCartLines = 200;
const QString kToday = QStringLiteral("2026-03-10");

Json product(int i) {
    Json units = Json::array();
    const struct {
        int uomId;
        const char* name;
        int factor;
    } packs[] = {{1, "Piece", 1}, {2, "Box", 12}, {3, "Carton", 48}};
    for (const auto& p : packs) {
        const double retail = 1500.0 * p.factor;
        units.push_back(
            {{"uom_id", p.uomId},
             {"uom", {{"name", p.name}, {"conversion_factor", p.factor}}},
             {"conversion_factor", p.factor},
             {"retail_price", retail},
             {"barcode", "62" + std::to_string(1000000 + i) + std::to_string(p.uomId)},
             {"rules",
              Json::array(
                  {{{"q", 6}, {"p", retail * 0.95}},
                   {{"q", 12}, {"p", retail * 0.9}, {"from", "2026-01-01"}, {"to", "2026-12-31"}},
                   {{"g", "wholesale"}, {"p", retail * 0.85}},
                   {{"c", 5000 + i % 40}, {"p", retail * 0.8}, {"q", 1}}})}});
    }
    return {{"id", i + 1},
            {"name", "Product " + std::to_string(i)},
            {"barcode", "61" + std::to_string(1000000 + i)},
            {"sku", "SKU-" + std::to_string(i)},
            {"stock_level", 500},
            {"base_uom_id", 1},
            {"base_uom", {{"name", "Piece"}, {"allows_fraction", false}}},
            {"default_sale_uom_id", 1},
            {"uom_prices", std::move(units)}};
}

const std::vector<Json>& catalogue() {
    static const std::vector<Json> products = [] {
        std::vector<Json> all;
        all.reserve(kProducts);
        for (int i = 0; i < kProducts; ++i) all.push_back(product(i));
        return all;
    }();
    return products;
}

// The codes of the loaded products, built once when they are loaded.
const std::unordered_map<std::string, const Json*>& codeIndex() {
    static const std::unordered_map<std::string, const Json*> index = [] {
        std::unordered_map<std::string, const Json*> codes;
        for (const Json& p : catalogue()) {
            codes.emplace(p["barcode"].get<std::string>(), &p);
            for (const Json& u : p["uom_prices"])
                codes.emplace(u["barcode"].get<std::string>(), &p);
        }
        return codes;
    }();
    return index;
}

// The line the till writes for a product sold in a unit.
Json lineFor(const Json& p, const norix::PackOption& unit, double qty) {
    return {{"product_id", p["id"]}, {"name", p["name"]},
            {"price", unit.retail},  {"retail", unit.retail},
            {"rules", unit.rules},   {"qty", qty},
            {"uom_id", *unit.uomId}, {"uom_name", norix::jsonText(unit.label())}};
}

CartLines cartOf(int lines) {
    CartLines cart;
    for (int i = 0; i < lines; ++i) {
        const Json& p = catalogue()[static_cast<std::size_t>(i * 397 % kProducts)];
        const norix::PackList packs = norix::packOptions(p);
        cart.push_back(lineFor(p, packs[static_cast<std::size_t>(i % 3)], 1 + i % 15));
    }
    return cart;
}

void BM_Reprice200Lines(benchmark::State& state) {
    CartLines cart = cartOf(kCartLines);
    const std::optional<Json> customer =
        state.range(0) ? std::optional<Json>(Json{{"id", 5007}, {"segment", "wholesale"}})
                       : std::nullopt;
    int qty = 0;
    for (auto _ : state) {
        // One line changes, as after an edit; every line is priced again.
        cart[0]["qty"] = 1 + (++qty % 20);
        benchmark::DoNotOptimize(norix::reprice(cart, customer, kToday));
    }
}
BENCHMARK(BM_Reprice200Lines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The business day read from the clock on each reprice, as the till does.
void BM_Reprice200LinesOwnClock(benchmark::State& state) {
    CartLines cart = cartOf(kCartLines);
    for (auto _ : state) benchmark::DoNotOptimize(norix::reprice(cart));
}
BENCHMARK(BM_Reprice200LinesOwnClock)->Unit(benchmark::kMicrosecond);

// Scan a box barcode into a 200-line cart: find the product by an index of the
// loaded codes, take the unit of the code, add the line, reprice the cart.
void BM_ScanIntoCart(benchmark::State& state) {
    CartLines cart = cartOf(kCartLines);
    const auto& index = codeIndex();
    int n = 0;
    for (auto _ : state) {
        const int i = (n++ * 7919) % kProducts;
        const std::string code = "62" + std::to_string(1000000 + i) + "2";
        const Json& p = *index.at(code);
        const norix::PackList packs = norix::packOptions(p);
        const auto unit = norix::packForCode(p, packs, QString::fromStdString(code));
        cart.push_back(lineFor(p, *unit, 1));
        benchmark::DoNotOptimize(norix::reprice(cart, std::nullopt, kToday));
        state.PauseTiming();
        cart.pop_back();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScanIntoCart)->Unit(benchmark::kMicrosecond);

// The same with the product found by walking all 100,000 records, the way an
// exact code match over the loaded list works without an index.
void BM_ScanIntoCartByWalkingTheList(benchmark::State& state) {
    CartLines cart = cartOf(kCartLines);
    int n = 0;
    for (auto _ : state) {
        const int i = (n++ * 7919) % kProducts;
        const std::string code = "62" + std::to_string(1000000 + i) + "2";
        const Json* found = nullptr;
        for (const Json& p : catalogue()) {
            if (p["barcode"].get_ref<const std::string&>() == code ||
                p["sku"].get_ref<const std::string&>() == code) {
                found = &p;
                break;
            }
            for (const Json& u : p["uom_prices"])
                if (u["barcode"].get_ref<const std::string&>() == code) found = &p;
            if (found) break;
        }
        const norix::PackList packs = norix::packOptions(*found);
        const auto unit = norix::packForCode(*found, packs, QString::fromStdString(code));
        cart.push_back(lineFor(*found, *unit, 1));
        benchmark::DoNotOptimize(norix::reprice(cart, std::nullopt, kToday));
        state.PauseTiming();
        cart.pop_back();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScanIntoCartByWalkingTheList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The loaded catalogue's matching index, built once per load.
const norix::CatalogueIndex& matchingIndex() {
    static const norix::CatalogueIndex index(catalogue());
    return index;
}

// One keystroke in the scan box: the grid's filter over every product.
void BM_SearchPerKeystroke(benchmark::State& state) {
    const auto& index = matchingIndex();
    const QString texts[] = {QStringLiteral("p"), QStringLiteral("product 9"),
                             QStringLiteral("sku-4711"), QStringLiteral("zzz")};
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(index.search(texts[n++ % 4]));
}
BENCHMARK(BM_SearchPerKeystroke)->Unit(benchmark::kMillisecond);

// An exact code over the whole catalogue, as a scan does first.
void BM_MatchesCodeOverCatalogue(benchmark::State& state) {
    const auto& index = matchingIndex();
    int n = 0;
    for (auto _ : state) {
        const int i = (n++ * 7919) % kProducts;
        const QString code = QString::fromStdString("62" + std::to_string(1000000 + i) + "2");
        benchmark::DoNotOptimize(index.firstExact(code));
    }
}
BENCHMARK(BM_MatchesCodeOverCatalogue)->Unit(benchmark::kMicrosecond);
