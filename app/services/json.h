// Records from the back-end and from storage are JSON values kept whole:
// unknown keys stay, key order stays, and a number keeps whether it was
// written as a whole number or with a fraction (1500 versus 1500.0).
//
// Read them through these helpers only. They never throw, whatever shape the
// value has:
//   toNum       a number, or numeric text; 0 for anything else
//   toInt       the same, cut to its whole part (12.9 and "12.9" give 12)
//   toText      text as it is; a number in the form the record wrote it
//   wholeId     an id: a whole number, or the text of one; nothing otherwise
//   listOf      the list, or an empty list
//   objectOf    the object, or an empty object
//   isTrue      only the JSON value true
//   isFalseFlag the JSON value false, the number 0 or the text "0"
// A key that is missing, or asked of something that is not an object, reads as
// null, so every reader can be chained without checks.
#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace norix {

using Json = nlohmann::ordered_json;

// The value under key, or null when the record is not an object or lacks it.
const Json& field(const Json& record, std::string_view key);
// The value at a path of keys: fieldAt(product, {"base_uom", "name"}).
const Json& fieldAt(const Json& record, std::initializer_list<std::string_view> keys);
// The key is there and its value is not null.
bool isPresent(const Json& record, std::string_view key);

double toNum(const Json& value);
qint64 toInt(const Json& value);
QString toText(const Json& value);
const Json& listOf(const Json& value);
const Json& objectOf(const Json& value);
bool isTrue(const Json& value);
bool isFalseFlag(const Json& value);

// An id (of an order, a line, a shop, an account, a branch ...) as the
// back-end may send it: a JSON integer, a number without fraction (7.0), or
// the text of either ("7", "7.0", blanks around allowed). Nothing for a
// fraction, a flag, null, junk text, or a value a 64-bit integer cannot hold
// exactly (a real number beyond 2^53 has lost its last digits).
std::optional<qint64> wholeId(const Json& value);

// The same readers on a record's key.
inline double toNum(const Json& record, std::string_view key) {
    return toNum(field(record, key));
}
inline qint64 toInt(const Json& record, std::string_view key) {
    return toInt(field(record, key));
}
inline QString toText(const Json& record, std::string_view key) {
    return toText(field(record, key));
}
inline const Json& listOf(const Json& record, std::string_view key) {
    return listOf(field(record, key));
}
inline const Json& objectOf(const Json& record, std::string_view key) {
    return objectOf(field(record, key));
}
inline bool isTrue(const Json& record, std::string_view key) {
    return isTrue(field(record, key));
}
inline std::optional<qint64> wholeId(const Json& record, std::string_view key) {
    return wholeId(field(record, key));
}

// Follows a JSON text byte by byte, so a scan can tell its strings (where a
// bracket or a blank is only text) from what lies between them.
struct JsonStrings {
    bool inString = false;
    bool escaped = false;
    // Feeds the next byte: true when it is part of a string, its quotes
    // included.
    bool inside(char c) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            return true;
        }
        if (c == '"') {
            inString = true;
            return true;
        }
        return false;
    }
};

// Parsing gives nothing for text that is not one complete JSON value, or that
// nests lists and objects deeper than kMaxJsonDepth (no record comes near it);
// it never throws.
inline constexpr int kMaxJsonDepth = 256;
std::optional<Json> parseJson(const QByteArray& text);
std::optional<Json> parseJson(const QString& text);
std::optional<Json> parseJson(std::string_view text);

// Compact JSON text. Invalid UTF-8 inside strings is replaced, not thrown.
QByteArray toJsonBytes(const Json& value);
QString toJsonString(const Json& value);

// A JSON string holding the text.
Json jsonText(const QString& text);

}  // namespace norix
