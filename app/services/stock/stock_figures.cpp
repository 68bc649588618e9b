/*
 * Reads stock figures out of JSON and typed text, and writes numbers as the texts to show. The
 * functions share no state and can be called in any order. Those that read typed quantities return
 * nothing for unreadable input, whereas n, m and oneDecimal show "0" for a number that is not
 * finite. Whole values go through wholeText, which copes with sizes beyond 64 bits.
 */
#include "app/services/stock/stock_figures.h"

#include <cmath>

#include "app/services/amounts.h"
#include "app/services/formats.h"
#include "app/services/lang.h"

namespace norix::stock {

double minimumOf(const Json& product) {
    const Json& v = field(product, "min_stock_level");
    return v.is_null() ? 10.0 : toNum(v);
}

double stockOf(const Json& product) {
    return toNum(product, "stock_level");
}

bool isLow(const Json& product) {
    // A product without a minimum is measured against 10, so a stock of exactly 10 is low.
    return stockOf(product) <= minimumOf(product);
}

namespace {
// A whole number in digits. A back-end figure may be far beyond what a
// 64-bit integer holds (1e300): it is written out rather than converted.
QString wholeText(double whole) {
    // Converting a double outside the 64-bit range is undefined, hence the limit. It lies below
    // 2^53, where a double still holds each whole number exactly. The conversion also turns a
    // negative zero, as from rounding -0.4, into "0".
    if (std::fabs(whole) < 9.0e15) return QString::number(static_cast<qint64>(whole));
    return QString::number(whole, 'f', 0);
}

}  // namespace

std::optional<qint64> productIdOf(const Json& row) {
    if (auto id = wholeId(field(row, "id"))) return id;
    return wholeId(field(row, "product_id"));
}

QString n(double x) {
    if (!std::isfinite(x)) return QStringLiteral("0");
    if (x == std::round(x)) return wholeText(x);
    return QString::number(x, 'f', 2);
}

QString m(double x) {
    if (!std::isfinite(x)) return QStringLiteral("0");
    const double r = std::round(x);  // halves away from zero
    return groupDigits(wholeText(r));
}

QString quantityText(const Json& value) {
    if (value.is_number()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d)) return wholeText(d);
        if (value.is_number_float()) {
            // The decimals it has, without the trailing zeros of a binary read.
            QString t = QString::number(d, 'f', 6);
            while (t.endsWith(QLatin1Char('0'))) t.chop(1);
            // 2.5 is first written "2.500000" and loses its zeros. A tiny 0.0000001 becomes
            // "0.000000", then "0.", and ends here as "0".
            if (t.endsWith(QLatin1Char('.'))) t.chop(1);
            return t;
        }
    }
    if (value.is_string()) {
        const QString t = toText(value);
        // A text such as "12.0" shows 12, while "2.50" or an unreadable text stays as it was sent.
        if (const auto d = readNumber(t); d && *d == std::floor(*d)) return wholeText(*d);
        return t;
    }
    return value.is_null() ? QString() : toText(value);
}

QString oneDecimal(double x) {
    if (!std::isfinite(x)) return QStringLiteral("0");
    if (x == std::round(x)) return wholeText(x);
    return QString::number(x, 'f', 1);
}

std::optional<qint64> readWholeNumber(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char(','));
    t = t.trimmed();
    if (t.isEmpty()) return std::nullopt;
    int start = (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) ? 1 : 0;
    if (start == t.size()) return std::nullopt;
    for (int i = start; i < t.size(); ++i)
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // Digits alone do not make it fit: a number of twenty digits passes the loop but overflows 64
    // bits, which gives nothing.
    if (!ok) return std::nullopt;
    return v;
}

std::optional<double> readOrderQuantity(const QString& text) {
    return readAmount(text.trimmed());
}

Json purchasePricesPayload(const std::vector<std::pair<qint64, QString>>& typed) {
    Json list = Json::array();
    for (const auto& [id, text] : typed) {
        const double price = readAmount(text.trimmed()).value_or(0.0);
        // Unreadable texts were read as 0 above, so this one test drops them along with zeros and
        // negatives.
        if (price > 0) list.push_back(Json{{"id", id}, {"purchase_price", price}});
    }
    return list;
}

QString expiryDaysText(qint64 days) {
    // Day 0 still reads "0 days"; -3 takes the other branch, where the sign is turned to give 3.
    if (days >= 0)
        return QString::number(days) + QLatin1Char(' ') + norix::tr(QStringLiteral("days"));
    return norix::tr(QStringLiteral("expired")) + QLatin1Char(' ') + QString::number(-days) +
           QLatin1Char(' ') + norix::tr(QStringLiteral("days ago"));
}

}  // namespace norix::stock
