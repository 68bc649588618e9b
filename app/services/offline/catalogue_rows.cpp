/*
 * Turns the loosely typed JSON values of product and customer records into the typed values of
 * database rows. A caller first asks productFault whether a record can be stored and only then
 * builds the row, because the row builders fall back to id 0 without reporting it. wholeValue
 * decides what counts as an id, both for records and when basePriceOf matches a unit to the base
 * unit. The functions share no state and depend only on their arguments, so they can run on
 * several threads at once.
 */
#include "app/services/offline/catalogue_rows.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace norix::catalogue {

std::optional<std::int64_t> wholeValue(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<Json::number_integer_t>();
        case Json::value_t::number_unsigned: {
            const auto u = value.get<Json::number_unsigned_t>();
            // SQLite integers are signed 64-bit, so a larger id is refused instead of wrapping to
            // a negative one.
            if (u > Json::number_unsigned_t(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return std::int64_t(u);
        }
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            // Up to this limit, just below 2^53, a double holds whole numbers exactly, so 3.0
            // gives 3. 3.5 and larger values give nothing.
            if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15)
                return std::nullopt;
            return std::int64_t(d);
        }
        case Json::value_t::string: {
            std::string_view s = value.get_ref<const std::string&>();
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
            // from_chars accepts a minus but no plus, so the plus is removed by hand: " +5 " gives
            // 5. "5.0" gives nothing, because reading stops at the point.
            if (!s.empty() && s.front() == '+') s.remove_prefix(1);
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
            return n;
        }
        default:
            return std::nullopt;
    }
}

SqlValue sqlValue(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return std::monostate{};
        case Json::value_t::boolean:
            return std::int64_t(value.get<bool>() ? 1 : 0);
        case Json::value_t::number_integer:
            return std::int64_t(value.get<Json::number_integer_t>());
        case Json::value_t::number_unsigned: {
            const auto u = value.get<Json::number_unsigned_t>();
            // Too large for a signed integer column, so it is kept as a real of about the same
            // size, with its last digits possibly rounded.
            if (u > Json::number_unsigned_t(std::numeric_limits<std::int64_t>::max()))
                return double(u);
            return std::int64_t(u);
        }
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string:
            return value.get<std::string>();
        default:
            return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

double basePriceOf(const Json& baseUomId, const std::vector<UnitEntry>& entries,
                   const Json& ownPrice) {
    // A product sold in one unit only often comes without unit entries; its
    // own price is then the base price, never 0.
    if (entries.empty()) return toNum(ownPrice);
    // The first entry whose unit matches wins, even if its price is null. With entries 1 at 500
    // and 2 at 900, base unit "2" gives 900; base unit 7 matches none and gives the first entry's
    // 500. The product's own price is not used once there are entries.
    if (const auto base = wholeValue(baseUomId)) {
        for (const UnitEntry& e : entries)
            if (e.isObject && wholeValue(e.uomId) == base) return toNum(e.retailPrice);
    }
    const UnitEntry& first = entries.front();
    if (!first.retailPrice.is_null()) return toNum(first.retailPrice);
    return 0;
}

std::vector<std::string> unitCodesOf(const std::vector<UnitEntry>& entries) {
    std::vector<std::string> codes;
    for (const UnitEntry& e : entries) {
        // Codes keep the order of the entries, and repeated ones are not removed.
        if (!e.isObject) continue;
        const QString text = toText(e.barcode);
        if (!text.isEmpty()) codes.push_back(text.toStdString());
    }
    return codes;
}

std::optional<std::string> productFault(const Json& id, const Json& name, bool isObject) {
    if (!isObject) return "not an object";
    if (!wholeValue(id)) return "no whole-number \"id\"";
    // Only null counts as missing; an empty text passes as a name.
    if (name.is_null()) return "no \"name\"";
    return std::nullopt;
}

std::string unitsText(std::string_view baseUomId, std::string_view baseUom,
                      std::string_view defaultSaleUomId, std::string_view uomPrices) {
    std::string s;
    // The fixed keys and punctuation take 65 bytes, so 80 covers them and the text is built in one
    // allocation. The four values go in unquoted and must already be JSON, with null for a missing
    // one.
    s.reserve(baseUomId.size() + baseUom.size() + defaultSaleUomId.size() + uomPrices.size() + 80);
    s += "{\"base_uom_id\":";
    s += baseUomId;
    s += ",\"base_uom\":";
    s += baseUom;
    s += ",\"default_sale_uom_id\":";
    s += defaultSaleUomId;
    s += ",\"uom_prices\":";
    s += uomPrices;
    s += '}';
    return s;
}

ProductRow productRow(const ProductFields& f, std::string units) {
    ProductRow row;
    // The 0 is reached only if productFault was not asked first; records without a usable id would
    // then all share one row.
    row.id = wholeValue(f.id).value_or(0);
    row.name = sqlValue(f.name);
    row.categoryId = sqlValue(f.categoryId);
    row.categoryName = sqlValue(f.categoryName);
    row.barcode = sqlValue(f.barcode);
    row.price = basePriceOf(f.baseUomId, f.entries, f.price);
    row.sku = sqlValue(f.sku);
    row.units = std::move(units);
    // Null stock levels and units keep the value the row starts with, while the columns above
    // store null as NULL.
    if (!f.stockLevel.is_null()) row.stockLevel = sqlValue(f.stockLevel);
    if (!f.minStockLevel.is_null()) row.minStockLevel = sqlValue(f.minStockLevel);
    if (!f.uom.is_null()) row.uom = sqlValue(f.uom);
    row.unitCodes = unitCodesOf(f.entries);
    return row;
}

CustomerRow customerRow(const CustomerFields& f) {
    CustomerRow row;
    row.id = wholeValue(f.id).value_or(0);
    row.name = sqlValue(f.name);
    row.phone = sqlValue(f.phone);
    row.email = sqlValue(f.email);
    // Credit limit and balance follow the same rule as the stock levels of a product: null does
    // not overwrite the row's starting value.
    if (!f.creditLimit.is_null()) row.creditLimit = sqlValue(f.creditLimit);
    if (!f.balance.is_null()) row.balance = sqlValue(f.balance);
    row.tin = sqlValue(f.tin);
    row.vrn = sqlValue(f.vrn);
    return row;
}

}  // namespace norix::catalogue
