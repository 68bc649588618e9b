// How a text typed or scanned at the till is matched against the loaded
// products: exactly by the product's barcode or SKU or a unit's barcode, or by
// a text search over the name and the same codes.
//
// Codes are compared as text: the submitted text trimmed and lower-cased, the
// record's values converted to text and lower-cased but not trimmed (a stored
// barcode with a blank at its end is found by the search only). An absent
// "barcode" or "sku" counts as "".
//
// `CatalogueIndex` holds the same texts, lower-cased once when a catalogue is
// loaded, so a keystroke or a scan over a large shop's products does not
// convert every record again.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/json.h"

namespace norix {

// Whether any entry of "uom_prices" (units not sellable included) carries a
// barcode whose lower-cased text passes the test.
bool hasPackCode(const Json& product, const std::function<bool(const QString&)>& test);
// Exact match of a code.
bool matchesCode(const Json& product, const QString& code);
// Text search; an empty text matches every product.
bool matchesSearch(const Json& product, const QString& text);
// 6 or more digits and nothing else: worth asking the back-end about.
bool isLookupCode(const QString& code);

class CatalogueIndex {
  public:
    CatalogueIndex() = default;
    explicit CatalogueIndex(const std::vector<Json>& products);

    // The position of the first product that matches the code exactly.
    std::optional<int> firstExact(const QString& code) const;
    // Every position that matches the code exactly, in order.
    std::vector<int> allExact(const QString& code) const;
    // The positions, in order, whose product matches the search text (all of
    // them for an empty text), at most `limit` when it is above 0.
    std::vector<int> search(const QString& text, int limit = 0) const;
    // The same, over the given positions only.
    std::vector<int> search(const QString& text, const std::vector<int>& among,
                            int limit = 0) const;
    // Whether the product at `position` matches the search text.
    bool matches(int position, const QString& loweredText) const;

  private:
    bool matchesNeedle(int position, std::string_view needle) const;

  public:
    int size() const { return static_cast<int>(starts_.size()) - 1; }

  private:
    // The searched texts of every product, lower-cased, in UTF-8, in one
    // string: a product's texts separated by a character no typed text
    // holds, the products by another, so one pass over it finds what a
    // search of each text would find.
    std::string all_;
    std::vector<std::size_t> starts_;  // where each product's texts begin; one more at the end
    // Every exact code and the positions of its products, in order.
    QHash<QString, std::vector<int>> codes_;
};

}  // namespace norix
