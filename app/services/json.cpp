#include "app/services/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "app/services/amounts.h"

namespace norix {

namespace {

const Json& nullJson() {
    static const Json value;
    return value;
}

// Whole part of a finite double, held within the range of qint64.
qint64 wholePart(double d) {
    if (!std::isfinite(d)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (d >= kLimit) return std::numeric_limits<qint64>::max();
    if (d <= -kLimit) return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The id a JSON number holds; text is read before it comes here.
std::optional<qint64> wholeIdOfNumber(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<Json::number_integer_t>();
        case Json::value_t::number_unsigned: {
            const auto u = value.get<Json::number_unsigned_t>();
            if (u > Json::number_unsigned_t(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(u);
        }
        case Json::value_t::number_float: {
            // Beyond 2^53 a double no longer holds every whole number, so the
            // id it stands for is unknown.
            constexpr double kExact = 9007199254740992.0;  // 2^53
            const double d = value.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kExact)
                return std::nullopt;
            return qint64(d);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

const Json& field(const Json& record, std::string_view key) {
    if (!record.is_object()) return nullJson();
    // A direct scan: the object keeps its keys in order, and this avoids
    // building a std::string for every lookup.
    for (const auto& [k, v] : record.get_ref<const Json::object_t&>()) {
        if (k == key) return v;
    }
    return nullJson();
}

const Json& fieldAt(const Json& record, std::initializer_list<std::string_view> keys) {
    const Json* at = &record;
    for (std::string_view key : keys) at = &field(*at, key);
    return *at;
}

bool isPresent(const Json& record, std::string_view key) {
    return !field(record, key).is_null();
}

double toNum(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return double(value.get<Json::number_integer_t>());
        case Json::value_t::number_unsigned:
            return double(value.get<Json::number_unsigned_t>());
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            return std::isfinite(d) ? d : 0.0;
        }
        case Json::value_t::string:
            return readNumber(std::string_view(value.get_ref<const std::string&>())).value_or(0.0);
        default:
            return 0.0;
    }
}

qint64 toInt(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<Json::number_integer_t>();
        case Json::value_t::number_unsigned: {
            const auto u = value.get<Json::number_unsigned_t>();
            constexpr auto kMax = std::numeric_limits<qint64>::max();
            return u > Json::number_unsigned_t(kMax) ? kMax : qint64(u);
        }
        case Json::value_t::number_float:
            return wholePart(value.get<double>());
        case Json::value_t::string: {
            // Whole-number text exactly, so long ids keep every digit; any
            // other numeric text ("12.0", "1e3") through the number rule.
            std::string_view s = trimmed(value.get_ref<const std::string&>());
            if (!s.empty() && s.front() == '+') s.remove_prefix(1);
            qint64 n = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return n;
            return wholePart(readNumber(s).value_or(0.0));
        }
        default:
            return 0;
    }
}

std::optional<qint64> wholeId(const Json& value) {
    if (!value.is_string()) return wholeIdOfNumber(value);
    // Digits exactly, so a long id keeps every digit; any other text is read
    // as the JSON number it spells, so "12.0" is 12 and "12.5", "1,2", "+3",
    // "0x1f" or "true" are no id.
    const std::string_view s = trimmed(value.get_ref<const std::string&>());
    if (s.empty() || s.size() > 64) return std::nullopt;
    qint64 n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec == std::errc() && end == s.data() + s.size()) return n;
    const bool numeric = std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E' || c == '+';
    });
    if (!numeric) return std::nullopt;
    const std::optional<Json> number = parseJson(s);
    if (!number || !number->is_number()) return std::nullopt;
    return wholeIdOfNumber(*number);
}

QString toText(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return QString::fromStdString(value.get_ref<const std::string&>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
        case Json::value_t::boolean:
            // The number as the record wrote it: 7 stays "7", 1500.0 stays
            // "1500.0", so an id sent back as text never gains a ".0".
            return QString::fromStdString(value.dump());
        default:
            return QString();
    }
}

const Json& listOf(const Json& value) {
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}

const Json& objectOf(const Json& value) {
    static const Json empty = Json::object();
    return value.is_object() ? value : empty;
}

bool isTrue(const Json& value) {
    return value.is_boolean() && value.get<bool>();
}

bool isFalseFlag(const Json& value) {
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_number()) return toNum(value) == 0.0;
    if (value.is_string()) return value.get_ref<const std::string&>() == "0";
    return false;
}

namespace {

// Copying a value and writing it out recurse, once per level: a text nested
// tens of thousands deep would overflow the stack long after it was parsed.
// Brackets inside strings do not count.
bool nestsDeeperThan(std::string_view text, int most) {
    int depth = 0;
    JsonStrings strings;
    for (const char c : text) {
        if (strings.inside(c)) continue;
        if (c == '[' || c == '{') {
            if (++depth > most) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
    if (nestsDeeperThan(text, kMaxJsonDepth)) return std::nullopt;
    try {
        Json value = Json::parse(text.data(), text.data() + text.size(), nullptr,
                                 /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (...) {
        // Out of memory on a hostile text: still no value rather than a crash.
        return std::nullopt;
    }
}

std::optional<Json> parseJson(const QByteArray& text) {
    return parseJson(std::string_view(text.constData(), size_t(text.size())));
}

std::optional<Json> parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

QByteArray toJsonBytes(const Json& value) {
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString toJsonString(const Json& value) {
    return QString::fromUtf8(toJsonBytes(value));
}

Json jsonText(const QString& text) {
    return Json(text.toStdString());
}

}  // namespace norix
