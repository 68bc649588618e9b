// The back-end calls of the product list and the product dialog, and the
// product body the dialog sends.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "app/services/json.h"
#include "app/services/products/product_units.h"

namespace norix {

// The known unit names of a GET "/uoms" answer: every "data" row's "name",
// then every "ready" entry, each once in the order met; and the names of the
// rows marked as base units.
struct UnitNames {
    QStringList names;
    QStringList baseNames;
};
UnitNames collectUnitNames(const Json& answer);

// The categories, and whether they were read: false for an answer other than
// 200 or one that is empty or unreadable, whose empty `rows` must not replace
// the categories held.
struct CategoryList {
    Json rows = Json::array();
    bool complete = true;
};

// What the product form holds when the body is built.
struct ProductForm {
    bool isNew = true;
    bool canSeeCost = false;
    QString name;
    QString price;
    QString cost;
    QString stock;
    QString barcode;
    Json category;  // null: none chosen
    UnitState units;
};

// The product body, keys in the documented order; the units keys follow when
// the product is sold in several units.
Json productPayload(const ProductForm& form);

class ProductsApi {
  public:
    // GET "/categories" as ApiService::getCategories reads it (the answer when
    // it is a list, else its "data" when that is one), telling also whether
    // it could be read. PlainFailure "Not authenticated" without a token; a
    // transport failure passes unchanged.
    static QCoro::Task<CategoryList> categories();
    // GET "/uoms" with "per_page" "200".
    static QCoro::Task<Json> unitNames();
    // GET "/products/<id>" with "all_units" "1": the record with every unit.
    static QCoro::Task<Json> fullProduct(Json id);
    // POST "/products" (a new product: no id given) or PUT "/products/<id>"
    // (an edit, whatever its id holds: an edit never makes another product)
    // through ApiService::request: it waits for the answer, and only the
    // stall limit ends it.
    static QCoro::Task<Json> save(std::optional<Json> id, Json body);
};

}  // namespace norix
