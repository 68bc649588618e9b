// How a product or customer record becomes the row the local catalogue
// stores. The decoded-record path (saveProducts) and the page reader share
// these rules, so both give the same row for the same record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/json.h"
#include "app/services/offline/offline_database.h"

namespace norix::catalogue {

// The whole-number value of a unit or record id: an integer, a real without
// a fraction, or text holding an integer ("5" and 5 alike); nothing else.
std::optional<std::int64_t> wholeValue(const Json& value);

// A JSON value as SQLite stores it: texts, integers and reals as they are,
// true/false as 1/0, a list or object as its JSON text.
SqlValue sqlValue(const Json& value);

// What the rules read of one entry of "uom_prices".
struct UnitEntry {
    bool isObject = false;
    Json uomId;
    Json retailPrice;
    Json barcode;
};

// The rule of OfflineDatabase::basePrice over entries already read.
double basePriceOf(const Json& baseUomId, const std::vector<UnitEntry>& entries,
                   const Json& ownPrice);
// The unit barcodes the lookup finds a product by: each object entry's
// "barcode" as text, when not empty.
std::vector<std::string> unitCodesOf(const std::vector<UnitEntry>& entries);

// The unit codes of a units column's text (none when it is not a JSON
// object), as unitCodesOf gives them for the record it was made from.
std::vector<std::string> unitCodesOfUnitsText(std::string_view units);

// Why a record cannot be stored, or nothing when it can.
std::optional<std::string> productFault(const Json& id, const Json& name, bool isObject);

// The fields of a record as the readers hand them over (null when absent).
struct ProductFields {
    Json id, name, categoryId, categoryName, barcode, sku, price;
    Json stockLevel, minStockLevel, uom, baseUomId;
    std::vector<UnitEntry> entries;
};
// `units` is the units column's text.
ProductRow productRow(const ProductFields& f, std::string units);
// The units column's text from the JSON texts of the four values.
std::string unitsText(std::string_view baseUomId, std::string_view baseUom,
                      std::string_view defaultSaleUomId, std::string_view uomPrices);

struct CustomerFields {
    Json id, name, phone, email, creditLimit, balance, tin, vrn;
};
CustomerRow customerRow(const CustomerFields& f);

}  // namespace norix::catalogue
