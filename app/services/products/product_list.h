// The product list's rows: what each card shows, made once per load from the
// catalogue's records, and the name search over them. A keystroke over a large
// shop's catalogue reads one string of lower-cased names, never the records.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/services/json.h"

namespace norix {

// One card, as the texts it shows. Amounts read as numbers are written in the
// shared formats ("TSh 3,500", "120"); anything else as its plain text.
struct ProductListRow {
    QString key;                  // "product-" + id
    QString name;                 // the plain text of "name"
    QString price;                // the base unit's retail price, "TSh 3,500" ("TSh 0" when none)
    std::optional<QString> cost;  // "purchase_price" as "TSh 1,100", when present
    QString stock;                // "stock_level" as "120" or "40.50" ("0" when missing)
    bool low = false;             // the stock level read as a number is below 10
    std::optional<qint64> category;
};

ProductListRow productListRow(const Json& record);

class ProductListIndex {
  public:
    ProductListIndex() = default;
    // Rows and names for every record, in order.
    explicit ProductListIndex(const Json& records);

    const std::vector<ProductListRow>& rows() const { return rows_; }
    int size() const { return static_cast<int>(rows_.size()); }

    // The positions, in order, of the rows in the category (any when none)
    // whose lower-cased name contains the lower-cased search text (not
    // trimmed; every row for an empty text).
    std::vector<int> filter(const QString& search, std::optional<qint64> category) const;

  private:
    std::vector<ProductListRow> rows_;
    // Every name lower-cased in UTF-8, each followed by a NUL, in one string.
    std::string names_;
    std::vector<std::size_t> starts_;  // where each name begins; one more at the end
};

}  // namespace norix
