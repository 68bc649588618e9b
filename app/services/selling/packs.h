// Units of sale ("packs") and price rules, as the sale screen and the checkout
// read them from a product record.
//
// A product is stocked in one base unit and may be sold in several units, each
// an entry of its "uom_prices" with its own retail price, barcode and list of
// price rules. Everything here is pure: nothing waits, nothing is stored, and
// only `reprice` writes (the prices of the cart lines it is given).
//
// Records are read through the helpers of json.h: a number or numeric text
// where a number is expected, 0 for anything unparsable, and a key whose value
// is null counts as missing. Only whole structures of the wrong type fail
// (uom_prices or rules that are not lists, a uom_prices entry that is not an
// object): they raise PackDataError.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/services/json.h"

namespace norix {

class PackDataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One sellable unit of a product.
struct PackOption {
    std::optional<qint64> uomId;     // uom_id as a whole number; none when it is not one
    QString name;                    // uom.name, "Unit" when missing
    double factor = 1;               // base units in one such unit; 1 for the base unit, never <= 0
    double retail = 0;               // retail_price
    bool isBase = false;             // uom_id is base_uom_id
    std::optional<QString> barcode;  // trimmed; none when empty
    Json rules = Json::array();      // the entry's price rules as received

    // The name for the base unit; otherwise "Box (12)", "Half (0.50)".
    QString label() const;
    // Whole packs in a stock of base units.
    qint64 availableFrom(double stock) const;
};

using PackList = std::vector<PackOption>;

// The sellable units of a product, the base unit first, the others in the
// order of uom_prices.
PackList packOptions(const Json& product);

// The unit a sale starts in: the only one, else the one of
// default_sale_uom_id; none when the caller must ask.
std::optional<PackOption> startingPack(const Json& product, const PackList& options);

// The unit a typed or scanned code means: a unit's own barcode, else the
// product's barcode (the first unit) or its SKU (the starting unit).
std::optional<PackOption> packForCode(const Json& product, const PackList& options,
                                      const QString& code);

// The business day: the date in East Africa Time (UTC+3), "2025-03-07", the
// same for every user. Price rules' date windows are compared with it.
QString businessDay();
QString businessDay(const QDateTime& now);

// The unit price of `qty` units with these rules. A matching customer's own
// price (the one with the highest minimum quantity reached) wins; otherwise
// the lowest positive price among the retail price and the matching general
// rules. `today` is the business day (the current one when not given).
double unitPrice(const Json& rules, const std::optional<Json>& customer, double retail, double qty,
                 const std::optional<QString>& today = std::nullopt);

// Reprices every cart line that has a retail price; true when any line's
// price changed. Lines without retail (recalled from the back-end without a
// known unit, products priced without units) keep their price.
bool reprice(std::vector<Json>& lines, const std::optional<Json>& customer = std::nullopt,
             const std::optional<QString>& today = std::nullopt);

// "1 Carton + 3 Piece": whole packs of the largest unit the stock holds and
// the rest in base units; "" when no unit but the base fits.
QString stockInPacks(const PackList& options, double stock);

// At most 4 decimals and no trailing zeros: 2.5, 3, 0.3333.
QString plainQty(double quantity);

// True when the base unit may not be split (base_uom.allows_fraction false,
// 0 or "0").
bool wholeUnitsOnly(const Json& product);

// Whether `qty` of a unit of `factor` base units may be sold.
bool quantityFits(const Json& product, double qty, double factor);

}  // namespace norix
