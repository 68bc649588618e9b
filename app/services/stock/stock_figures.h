// The small readings and number texts of the stock screens: a product's
// minimum and whether it is low, the figures of the bulk sheet and the expiry
// list, the typed purchase prices and reorder quantities.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "app/services/json.h"

namespace norix::stock {

// The product's minimum: min_stock_level as a number, 10 only when absent
// (null); 0 is a real minimum.
double minimumOf(const Json& product);
// stock_level as a number (0 when unreadable).
double stockOf(const Json& product);
// Low when stock is at most the minimum.
bool isLow(const Json& product);

// The id a row is known by: "id", else "product_id", as a whole number;
// nothing when neither is one.
std::optional<qint64> productIdOf(const Json& row);

// A number without decimals when whole, else with exactly two, no grouping
// (12, 12.50, -3, 1234.57).
QString n(double x);
// Rounded to whole (halves away from zero) with "," between groups of three:
// 1,234,568 and -1,500.
QString m(double x);
// A quantity as sent: whole without a fraction (12.0 shows 12), otherwise
// with the decimals it has (2.5).
QString quantityText(const Json& value);
// On hand and unit cost of a reorder suggestion: whole without decimals,
// otherwise one decimal (1.26 shows 1.3).
QString oneDecimal(double x);

// A whole number typed for a restock: blanks and "," dropped, digits with an
// optional sign; nothing for anything else (2.5, letters).
std::optional<qint64> readWholeNumber(const QString& text);

// A reorder quantity: "," removed and blanks trimmed, then a decimal number;
// nothing when unreadable.
std::optional<double> readOrderQuantity(const QString& text);

// The typed purchase prices, in the order the fields were made: each text
// with "," removed and trimmed, read as a number and kept when above 0, as
// {id, purchase_price}.
Json purchasePricesPayload(const std::vector<std::pair<qint64, QString>>& typed);

// The days text of an expiry row: "5 days", "expired 3 days ago" (translated).
QString expiryDaysText(qint64 days);

}  // namespace norix::stock
