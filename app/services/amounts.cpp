/*
 * Turns text into finite numbers and compares amounts with a tolerance. The amount and quantity
 * readers first settle what a comma means, then pass the text to readNumber, which checks its
 * shape before converting it; the parse forms only swap a missing result for 0. No state is kept,
 * so calls may come in any order. The two refusal functions take a number already read and give
 * nothing or a translated message.
 */
#include "app/services/amounts.h"

#include <array>
#include <charconv>
#include <cmath>

#include "app/services/formats.h"
#include "app/services/json.h"
#include "app/services/lang.h"

namespace norix {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits with an optional fraction and exponent, nothing else: from_chars
// alone would also take "inf", "nan" and hexadecimal forms.
bool isDecimal(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && isDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isDigit(s[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "." or a lone sign is refused here.
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < n && isDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Leftover text fails: "1.5kg" stops at index 3 of 5.
    return i == n;
}

}  // namespace

std::optional<double> readNumber(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // Passing this check also means the text is not empty, which front() below needs.
    if (!isDecimal(text)) return std::nullopt;
    // from_chars takes a leading "-" but not a leading "+".
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A well-shaped number can still be out of range: "1e999" sets ec here.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> readNumber(const QString& text) {
    // The bytes need a named owner, because the view passed on only points into them.
    const QByteArray utf8 = text.trimmed().toUtf8();
    return readNumber(std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<double> readAmount(const QString& text) {
    QString plain = text;
    plain.remove(QLatin1Char(','));
    return readNumber(plain);
}

std::optional<double> readAmountAsTyped(const QString& text) {
    return readNumber(text);
}

std::optional<double> readQuantity(const QString& text) {
    QString plain = text;
    // Every comma becomes a point, so "1,500" reads as 1.5, while "1,234,5" gets two points and is
    // unreadable.
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    return readNumber(plain);
}

double parseAmount(const QString& text) {
    return readAmount(text).value_or(0.0);
}

double parseAmountAsTyped(const QString& text) {
    return readAmountAsTyped(text).value_or(0.0);
}

double parseQuantity(const QString& text) {
    return readQuantity(text).value_or(0.0);
}

double roundQuantity(double quantity) {
    if (!std::isfinite(quantity)) return quantity;
    // Written out and read back, so the result is exactly what a text with
    // 4 decimals says, not a multiplication's rounding error.
    std::array<char, 400> buf{};
    // The largest double takes 309 digits in fixed form; with sign, point and 4 decimals that is
    // 315 characters, within the buffer.
    const auto written =
        std::to_chars(buf.data(), buf.data() + buf.size(), quantity, std::chars_format::fixed, 4);
    if (written.ec != std::errc()) return quantity;
    double value = quantity;
    std::from_chars(buf.data(), written.ptr, value);
    return value;
}

bool amountAbove(double a, double b) {
    return a > b + kAmountTolerance;
}

bool amountBelow(double a, double b) {
    return a + kAmountTolerance < b;
}

bool sameAmount(double a, double b) {
    // Built from the other two, so for finite amounts exactly one of above, below and same holds.
    return !amountAbove(a, b) && !amountBelow(a, b);
}

std::optional<QString> changeRefused(double change) {
    if (!amountAbove(change, kMostChange)) return std::nullopt;
    return trf("Change cannot be above :v1. Check the amount received.", {tsh(Json(kMostChange))});
}

std::optional<QString> quantityRefused(double quantity) {
    // Unlike the change check, this has no tolerance; NaN fails the comparison and is refused.
    if (quantity <= kMostQuantity) return std::nullopt;
    return trf("A quantity cannot be above :v1.", {qty(Json(kMostQuantity))});
}

}  // namespace norix
