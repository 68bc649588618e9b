// The demo shop's catalogue at the size of a large shop, and its customer
// list page by page.
#include <algorithm>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

void DemoShop::addGeneratedProducts(int count) {
    std::lock_guard lock(mutex_);
    int next = 0;
    for (const Json& p : products_) next = std::max(next, p.at("id").get<int>());
    for (int i = 0; i < count; ++i) {
        const int id = ++next;
        const std::string code = std::to_string(6300000000000LL + id);
        // Whole prices arrive with a fraction, as the back-end writes them.
        const double piece = 500.0 + id % 97 * 50.0;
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

// Every customer on one page unless "per_page" asks for fewer.
Answer DemoShop::customerPage(const RecordedRequest& req) const {
    const int total = static_cast<int>(customers_.size());
    const int perPage = std::max(1, queryInt(req, "per_page", std::max(total, 1)));
    const int page = std::max(1, queryInt(req, "page", 1));
    const int lastPage = std::max(1, (total + perPage - 1) / perPage);
    Json rows = Json::array();
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
        rows.push_back(customers_[static_cast<std::size_t>(i)]);
    return Answer::json(200, Json{{"data", rows},
                                  {"current_page", page},
                                  {"per_page", perPage},
                                  {"total", total},
                                  {"last_page", lastPage}});
}

}  // namespace norix
