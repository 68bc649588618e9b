/*
 * Turns a product record into its sellable packs, matches typed codes to them, and prices cart
 * lines for a buyer, a quantity and a business day. packOptions builds the list that the pack
 * lookups and the stock text work on; it puts the base unit in front, and the code lookup relies
 * on that order. Pricing runs separately on rules already stored with a cart line: unitPrice and
 * reprice both go through priceFor, so a single price and a whole cart follow the same rules. No
 * state is shared between calls.
 */
#include "app/services/selling/packs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/services/amounts.h"
#include "app/services/formats.h"

namespace norix {

namespace {

// A list that may be missing (or null); anything else of the wrong type is a
// damaged record.
const Json& listOrEmpty(const Json& value, const char* what) {
    // Static because the function returns a reference, which must stay valid after the call.
    static const Json empty = Json::array();
    if (value.is_null()) return empty;
    if (!value.is_array()) throw PackDataError(std::string(what) + " is not a list");
    return value;
}

// A price read strictly: a number or numeric text; nothing for anything else.
std::optional<double> readPrice(const Json& value) {
    if (value.is_number()) {
        const double p = value.get<double>();
        // NaN has to be dropped here: it would pass the caller's "below 0" test and become a
        // price.
        if (std::isfinite(p)) return p;
        return std::nullopt;
    }
    if (value.is_string()) return readNumber(std::string_view(value.get_ref<const std::string&>()));
    return std::nullopt;
}

// The value as text in UTF-8, for comparing with the business day without
// building a QString for every rule.
std::string utf8Text(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    return toText(value).toStdString();
}

}  // namespace

QString PackOption::label() const {
    if (isBase) return name;
    return name + QStringLiteral(" (") + qty(Json(factor)) + QStringLiteral(")");
}

qint64 PackOption::availableFrom(double stock) const {
    // Written as a negation so that a NaN factor also gives 0 rather than reaching the division.
    if (!(factor > 0)) return 0;
    return static_cast<qint64>(std::floor(stock / factor));
}

PackList packOptions(const Json& product) {
    const Json& entries = listOrEmpty(field(product, "uom_prices"), "uom_prices");
    const std::optional<qint64> baseId = wholeId(field(product, "base_uom_id"));

    PackList options;
    options.reserve(entries.size());
    for (const Json& entry : entries) {
        if (!entry.is_object()) throw PackDataError("a uom_prices entry is not an object");
        if (isFalseFlag(field(entry, "is_sellable")) || isFalseFlag(field(entry, "is_active")))
            continue;

        PackOption o;
        o.uomId = wholeId(field(entry, "uom_id"));
        // Both ids must be present, otherwise a product without a base unit would match an entry
        // without a unit id.
        o.isBase = baseId && o.uomId && *baseId == *o.uomId;
        const Json& uom = field(entry, "uom");
        if (o.isBase) {
            // The base unit counts as 1 whatever conversion factor the record carries, since stock
            // is kept in it.
            o.factor = 1;
        } else {
            const double own = toNum(entry, "conversion_factor");
            // The entry's own factor wins over the one of its unit; when neither is above 0 the
            // pack counts as 1, so later divisions by the factor hold.
            o.factor = own > 0 ? own : toNum(uom, "conversion_factor");
            if (!(o.factor > 0)) o.factor = 1;
        }
        const Json& name = field(uom, "name");
        o.name = name.is_null() ? QStringLiteral("Unit") : toText(name);
        o.retail = toNum(entry, "retail_price");
        o.rules = listOrEmpty(field(entry, "rules"), "rules");
        const QString code = toText(entry, "barcode").trimmed();
        if (!code.isEmpty()) o.barcode = code;
        options.push_back(std::move(o));
    }
    // Stable, so the other units keep their order. packForCode takes the front element as the unit
    // of the product's own barcode.
    std::stable_partition(options.begin(), options.end(),
                          [](const PackOption& o) { return o.isBase; });
    return options;
}

std::optional<PackOption> startingPack(const Json& product, const PackList& options) {
    // A single unit is taken even when default_sale_uom_id names another one.
    if (options.size() == 1) return options.front();
    const Json& wanted = field(product, "default_sale_uom_id");
    if (wanted.is_null()) return std::nullopt;
    const QString text = toText(wanted);
    for (const PackOption& o : options)
        if (o.uomId && QString::number(*o.uomId) == text) return o;
    return std::nullopt;
}

std::optional<PackOption> packForCode(const Json& product, const PackList& options,
                                      const QString& code) {
    const QString c = code.trimmed().toLower();
    // An empty code must stop here, or it would equal the missing barcode or SKU of a product.
    if (c.isEmpty() || options.empty()) return std::nullopt;
    for (const PackOption& o : options)
        if (o.barcode && o.barcode->toLower() == c) return o;

    const QString barcode = toText(product, "barcode").toLower();
    const QString sku = toText(product, "sku").toLower();
    // A code that is both is read as the SKU.
    if (c == barcode && c != sku) return options.front();
    if (c == sku) {
        if (auto start = startingPack(product, options)) return start;
        return options.front();
    }
    return std::nullopt;
}

QString businessDay(const QDateTime& now) {
    // The clock is shifted first and the date cut off afterwards: 22:30 UTC on 6 March becomes
    // 01:30 on 7 March, so the result is the 7th.
    const QDateTime eat = now.toUTC().addSecs(kEatOffsetSeconds);
    return eat.toString(Qt::ISODate).left(10);
}

QString businessDay() {
    return businessDay(QDateTime::currentDateTimeUtc());
}

namespace {

// The customer's two keys that rules test, read once for a whole cart.
struct Buyer {
    QString id;
    QString segment;
};

std::optional<Buyer> buyerOf(const std::optional<Json>& customer) {
    if (!customer) return std::nullopt;
    return Buyer{toText(*customer, "id"), toText(*customer, "segment")};
}

// Keeps two results in one pass: the lowest general price and the customer's own price, which wins
// at the end even when it is higher. With retail 100, a general rule of 90 from 10 units and a
// customer rule of 95 from 5 units, 12 units cost that customer 95 and anyone else 90.
double priceFor(const Json& rules, const std::optional<Buyer>& customer, double retail, double qty,
                const std::string& today) {
    if (!rules.is_array()) return retail;
    double price = retail;
    std::optional<double> best;
    double bestQ = 0;
    for (const Json& rule : rules) {
        if (!rule.is_object()) continue;
        const double q = toNum(rule, "q");
        if (qty < q) continue;
        const Json& from = field(rule, "from");
        // ISO dates sort as text in date order, so plain comparison works, and a rule applies on
        // its first and last day too.
        if (!from.is_null() && utf8Text(from) > today) continue;
        const Json& to = field(rule, "to");
        if (!to.is_null() && utf8Text(to) < today) continue;

        const Json& c = field(rule, "c");
        if (c.is_null()) {
            const Json& g = field(rule, "g");
            if (!g.is_null() && (!customer || customer->segment != toText(g))) continue;
            const double p = toNum(rule, "p");
            // A retail price of 0 or less gives way to the first positive rule price; without that
            // test no rule could be lower than it.
            if (p > 0 && (price <= 0 || p < price)) price = p;
            continue;
        }
        if (!customer || customer->id != toText(c)) continue;
        // A customer price that cannot be read, or is below 0, is no price:
        // it must not sell the goods for nothing.
        const std::optional<double> p = readPrice(field(rule, "p"));
        if (!p || *p < 0) continue;
        // On equal minimum quantities the earlier rule stays. The empty check lets in a first rule
        // whose minimum is 0.
        if (!best || q > bestQ) {
            best = p;
            bestQ = q;
        }
    }
    return best ? *best : price;
}

}  // namespace

double unitPrice(const Json& rules, const std::optional<Json>& customer, double retail, double qty,
                 const std::optional<QString>& today) {
    const std::string day = today.value_or(businessDay()).toStdString();
    return priceFor(rules, buyerOf(customer), retail, qty, day);
}

bool reprice(std::vector<Json>& lines, const std::optional<Json>& customer,
             const std::optional<QString>& today) {
    // Day and buyer are read once, so all lines are priced for the same day even if midnight
    // passes during the loop.
    const std::string day = today.value_or(businessDay()).toStdString();
    const std::optional<Buyer> who = buyerOf(customer);
    bool changed = false;
    for (Json& line : lines) {
        if (!line.is_object()) continue;
        const Json& retail = field(line, "retail");
        if (retail.is_null()) continue;
        const double result =
            priceFor(field(line, "rules"), who, toNum(retail), toNum(line, "qty"), day);
        const Json& price = field(line, "price");
        // A price stored as text is always rewritten as a number and counts as a change.
        if (price.is_number() && sameAmount(price.get<double>(), result)) continue;
        line["price"] = result;
        changed = true;
    }
    return changed;
}

QString stockInPacks(const PackList& options, double stock) {
    const PackOption* pack = nullptr;
    for (const PackOption& o : options) {
        // Units no larger than the base are passed over, as are packs bigger than the stock, so
        // the count below is at least 1.
        if (o.isBase || !(o.factor > 1) || o.factor > stock) continue;
        if (!pack || o.factor > pack->factor) pack = &o;
    }
    if (!pack) return QString();

    const qint64 n = pack->availableFrom(stock);
    // With 27 in stock and a pack of 12, n is 2 and the rest is 3.
    const double rest = stock - static_cast<double>(n) * pack->factor;
    QString baseName;
    for (const PackOption& o : options) {
        if (o.isBase) {
            baseName = o.name;
            break;
        }
    }
    QString text = QString::number(n) + QLatin1Char(' ') + pack->name;
    // The threshold hides the tiny remainder that floating-point arithmetic can leave after whole
    // packs.
    if (rest > 0.00001)
        text += QStringLiteral(" + ") + plainQty(rest) + QLatin1Char(' ') + baseName;
    return text.trimmed();
}

QString plainQty(double quantity) {
    QString text = QString::number(quantity, 'f', 4);
    // Zeros are cut only behind a decimal point: "10.0000" becomes "10" and not "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // A tiny negative rest rounds to "-0", which is no quantity anyone typed.
    if (text == QLatin1String("-0")) return QStringLiteral("0");
    return text;
}

bool wholeUnitsOnly(const Json& product) {
    const Json& base = field(product, "base_uom");
    // Without a base_uom object, fractions are allowed.
    return base.is_object() && isFalseFlag(field(base, "allows_fraction"));
}

bool quantityFits(const Json& product, double qty, double factor) {
    if (!wholeUnitsOnly(product)) return true;
    // The check is on base units, not on the typed quantity: half a pack of 12 is 6 and fits, 0.3
    // of it is 3.6 and does not. The tolerance absorbs floating-point error in the product.
    const double x = qty * factor;
    return std::fabs(x - std::round(x)) < 0.000001;
}

}  // namespace norix
