// The demo shop's catalogue at the size of a large shop, and its customer
// list page by page.
#include <algorithm>
#include <optional>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

// Appends the products under one lock, so no other holder of mutex_ sees a half-built run. Zero or
// a negative count adds nothing, and repeated calls continue the numbering instead of reusing ids.
void DemoShop::addGeneratedProducts(int count) {
    std::lock_guard lock(mutex_);
    // Takes the highest id present, not the number of products, so gaps in the numbering cannot
    // lead to a clash. In an empty catalogue the first id is 1.
    int next = 0;
    for (const Json& p : products_) next = std::max(next, p.at("id").get<int>());
    for (int i = 0; i < count; ++i) {
        const int id = ++next;
        // The LL keeps the sum out of 32-bit int, which cannot hold it. Every int id gives a code
        // of 13 digits: id 100 becomes 6300000000100.
        const std::string code = std::to_string(6300000000000LL + id);
        // Whole prices arrive with a fraction, as the back-end writes them.
        const double piece = 500.0 + id % 97 * 50.0;
        // The modulo gives 97 different piece prices, from 500 to 5300, before they repeat. For id
        // 100 the remainder is 3, so a piece costs 650, a box of 12 costs 7475 (11.5 pieces) and
        // the box rule's price is 7150 (11 pieces). The box code is the product's code with a "B"
        // in front, so the two never match.
        Json units = {{{"uom_id", 1},
                       {"uom", {{"name", "Pcs"}, {"conversion_factor", 1}}},
                       {"conversion_factor", 1},
                       {"retail_price", piece},
                       {"is_sellable", true},
                       {"is_active", true},
                       {"rules", Json::array()}},
                      {{"uom_id", 2},
                       {"uom", {{"name", "Box"}, {"conversion_factor", 12}}},
                       {"conversion_factor", 12},
                       {"retail_price", piece * 11.5},
                       {"is_sellable", true},
                       {"is_active", true},
                       {"barcode", "B" + code},
                       {"rules", {{{"q", 5}, {"p", piece * 11}}}}}};
        // Stock runs from 0 to 24 against a minimum of 10, so a long run holds empty, low and
        // well-stocked products. Id 125, for example, has no stock and falls in category 2.
        products_.push_back({{"id", id},
                             {"name", "Bidhaa " + std::to_string(id)},
                             {"category_id", 1 + id % 4},
                             {"category_name", "Mchanganyiko"},
                             {"barcode", code},
                             {"sku", "GEN-" + std::to_string(id)},
                             {"price", piece},
                             {"stock_level", id % 25},
                             {"min_stock_level", 10},
                             {"uom", "Pcs"},
                             {"images", Json::array()},
                             {"base_uom_id", 1},
                             {"base_uom", {{"name", "Pcs"}, {"allows_fraction", false}}},
                             {"default_sale_uom_id", 1},
                             {"uom_prices", units}});
    }
}

namespace {

// Builds one entry of a product's "uom_prices". The factor is written both inside "uom" and beside
// it, as in the generated products, and the two must agree.
Json tillUnit(int id, const std::string& name, double factor, double price, Json rules,
              const std::string& barcode, bool sellable = true) {
    Json u = {{"uom_id", id},
              {"uom", {{"name", name}, {"conversion_factor", factor}}},
              {"conversion_factor", factor},
              {"retail_price", price},
              {"is_sellable", sellable},
              {"is_active", true},
              {"rules", std::move(rules)}};
    // A unit without a code gets no "barcode" key at all, not an empty text.
    if (!barcode.empty()) u["barcode"] = barcode;
    return u;
}

// The first unit is the base unit: the product's price and "base_uom_id" come from it, so the
// order of the list matters. Without a default unit, "default_sale_uom_id" is null.
Json tillProduct(int id, const std::string& name, int categoryId, const std::string& category,
                 const std::string& barcode, const std::string& sku, double stock, Json baseUom,
                 Json units, std::optional<int> defaultUnit) {
    // A reference into units, which must hold at least one entry because at(0) throws otherwise.
    // Braced lists are evaluated from left to right, so the fields below read base and baseUom
    // before either source is moved from; keep the moves after those reads.
    const Json& base = units.at(0);
    return {{"id", id},
            {"name", name},
            {"category_id", categoryId},
            {"category_name", category},
            {"barcode", barcode},
            {"sku", sku},
            {"price", base.at("retail_price")},
            {"stock_level", stock},
            {"min_stock_level", 10},
            {"uom", baseUom.at("name")},
            {"images", Json::array()},
            {"base_uom_id", base.at("uom_id")},
            {"base_uom", std::move(baseUom)},
            {"default_sale_uom_id", defaultUnit ? Json(*defaultUnit) : Json()},
            {"uom_prices", std::move(units)}};
}

}  // namespace

// The ids are fixed at 101 to 105 and are not checked against products already there. Call it
// once, on a catalogue without those ids; addGeneratedProducts then carries on from 106 if nothing
// higher is present.
void DemoShop::addTillCatalogue() {
    std::lock_guard lock(mutex_);
    const Json piece = {{"name", "Piece"}, {"allows_fraction", false}};
    const Json kg = {{"name", "Kg"}, {"allows_fraction", true}};
    // Soda: six or more pieces cost less; the box is on offer for 2026; a
    // wholesale buyer pays less for the carton. No default unit: the till
    // asks which one.
    products_.push_back(tillProduct(
        101, "Soda 350ml", 2, "Vinywaji", "6209000001010", "SODA-350", 600, piece,
        {tillUnit(101, "Piece", 1, 1000, {{{"q", 6}, {"p", 900}}}, "6209000001011"),
         tillUnit(102, "Box", 12, 11000,
                  {{{"q", 1}, {"p", 10500}, {"from", "2026-01-01"}, {"to", "2026-12-31"}}},
                  "6209000001028"),
         tillUnit(103, "Carton", 24, 21000, {{{"g", "wholesale"}, {"p", 19800}}}, "6209000001035")},
        std::nullopt));
    // Biscuits: sold by the piece unless a box is scanned; Baraka Traders
    // (customer 2) have their own box price.
    products_.push_back(tillProduct(
        102, "Biskuti Marie 100g", 1, "Vyakula", "6209000001042", "BIS-100", 1000, piece,
        {tillUnit(104, "Piece", 1, 800, {{{"q", 24}, {"p", 750}}}, ""),
         tillUnit(105, "Box", 12, 9000, {{{"c", 2}, {"p", 8400}}}, "6209000001059"),
         tillUnit(106, "Carton", 48, 34000, Json::array(), "6209000001066")},
        104));
    // Maize flour: the bale is no longer sold, its code is refused.
    products_.push_back(
        tillProduct(103, "Unga wa Sembe 2kg", 1, "Vyakula", "6209000001073", "UNGA-2", 90, piece,
                    {tillUnit(107, "Piece", 1, 4200, {{{"q", 10}, {"p", 4000}}}, ""),
                     tillUnit(108, "Bale", 10, 40000, Json::array(), "6209000001080", false)},
                    107));
    // Meat by weight.
    products_.push_back(tillProduct(104, "Nyama ya ng'ombe", 4, "Nyama", "6209000001097",
                                    "NYAMA-KG", 35.5, kg,
                                    {tillUnit(109, "Kg", 1, 12000, Json::array(), "")}, 109));
    // Salt priced without units.
    products_.push_back({{"id", 105},
                         {"name", "Chumvi 1kg"},
                         {"category_id", 1},
                         {"category_name", "Vyakula"},
                         {"barcode", "6209000001103"},
                         {"sku", "CHUMVI-1"},
                         {"price", 700},
                         {"stock_level", 40},
                         {"images", Json::array()},
                         {"uom_prices", Json::array()}});
}

// Every customer on one page unless "per_page" asks for fewer.
Answer DemoShop::customerPage(const RecordedRequest& req) const {
    // Takes no lock itself, so the caller has to keep customers_ from changing while the page is
    // built.
    const int total = static_cast<int>(customers_.size());
    // The inner max gives an empty list a page size of 1, and the outer one lifts a requested 0 or
    // negative size to 1, so the division below never divides by zero.
    const int perPage = std::max(1, queryInt(req, "per_page", std::max(total, 1)));
    const int page = std::max(1, queryInt(req, "page", 1));
    // Rounds up: 45 customers at 20 a page give (45 + 19) / 20 = 3 pages. An empty list still
    // reports one page.
    const int lastPage = std::max(1, (total + perPage - 1) / perPage);
    Json rows = Json::array();
    // Page 3 of those 45 customers covers indexes 40 to 44. A page past the end starts beyond
    // total, so it gives no rows and is not an error.
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
        rows.push_back(customers_[static_cast<std::size_t>(i)]);
    // Page and size are reported as used after the lower limits, but page is not cut to last_page:
    // asking for page 9 of 3 returns "current_page" 9 with empty data.
    return Answer::json(200, Json{{"data", rows},
                                  {"current_page", page},
                                  {"per_page", perPage},
                                  {"total", total},
                                  {"last_page", lastPage}});
}

}  // namespace norix
