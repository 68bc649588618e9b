#include "app/services/products/product_list.h"

#include <algorithm>
#include <string_view>

#include "app/services/formats.h"
#include "app/services/products/product_units.h"

namespace norix {

namespace {

// A number, or text that reads whole as one.
bool readsAsNumber(const Json& value) {
    if (value.is_number()) return true;
    if (!value.is_string()) return false;
    bool ok = false;
    toText(value).toDouble(&ok);
    return ok;
}

// Text that does not read as a number is shown as written rather than as a
// made-up 0, so a broken record stays recognisable.
QString shownMoney(const Json& value) {
    return readsAsNumber(value) ? tsh(value) : QStringLiteral("TSh ") + plainText(value);
}

QString shownQty(const Json& value) {
    return readsAsNumber(value) ? qty(value) : plainText(value);
}

}  // namespace

ProductListRow productListRow(const Json& record) {
    ProductListRow row;
    row.key = QStringLiteral("product-") + toText(record, "id");
    row.name = plainText(field(record, "name"));
    const auto price = basePriceValue(record);
    row.price = price ? shownMoney(*price) : tsh(Json(0));
    if (isPresent(record, "purchase_price")) row.cost = shownMoney(field(record, "purchase_price"));
    row.stock = isPresent(record, "stock_level") ? shownQty(field(record, "stock_level"))
                                                 : QStringLiteral("0");
    row.low = toNum(record, "stock_level") < 10;
    row.category = wholeId(field(record, "category_id"));
    return row;
}

ProductListIndex::ProductListIndex(const Json& records) {
    const Json& list = listOf(records);
    rows_.reserve(list.size());
    starts_.reserve(list.size() + 1);
    names_.reserve(list.size() * 16);
    for (const Json& r : list) {
        rows_.push_back(productListRow(r));
        starts_.push_back(names_.size());
        names_ += rows_.back().name.toLower().toStdString();
        names_.push_back('\0');
    }
    starts_.push_back(names_.size());
}

std::vector<int> ProductListIndex::filter(const QString& search,
                                          std::optional<qint64> category) const {
    std::vector<int> out;
    const int n = size();
    const auto inCategory = [&](int i) {
        return !category || rows_[static_cast<std::size_t>(i)].category == category;
    };
    if (search.isEmpty()) {
        out.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            if (inCategory(i)) out.push_back(i);
        return out;
    }
    const std::string needle = search.toLower().toStdString();
    if (needle.find('\0') != std::string::npos) {
        // A needle holding the separator could span two names: test each.
        for (int i = 0; i < n; ++i) {
            const std::string_view name(names_.data() + starts_[static_cast<std::size_t>(i)],
                                        starts_[static_cast<std::size_t>(i) + 1] -
                                            starts_[static_cast<std::size_t>(i)] - 1);
            if (inCategory(i) && name.find(needle) != std::string_view::npos) out.push_back(i);
        }
        return out;
    }
    const std::string_view all(names_);
    std::size_t at = 0;
    std::size_t i = 0;
    while ((at = all.find(needle, at)) != std::string_view::npos) {
        // Hits come in order: the name this one lies in is at or after the
        // last one's, so walking on costs less than a search of the starts.
        while (starts_[i + 1] <= at) ++i;
        if (inCategory(static_cast<int>(i))) out.push_back(static_cast<int>(i));
        at = starts_[i + 1];
    }
    return out;
}

}  // namespace norix
