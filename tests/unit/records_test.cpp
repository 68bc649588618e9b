// The record readers: every shape a back-end answer can give, read without a
// throw, with numbers written as numbers or as text.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "app/services/json.h"

namespace norix {
namespace {

// A JSON value from its text, so integer versus float comes from the text as
// it would from an answer.
Json j(const std::string& text) {
    // Text that does not parse is reported here with its content, and the test goes on with a
    // null. A mistyped literal thus shows up as such and not only as a wrong reading.
    auto v = parseJson(std::string_view(text));
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Json());
}

TEST(RecordReaders, NumberFromNumberOrNumericText) {
    // Text is trimmed and must then be a number from end to end, so "12abc" gives 0 and not 12.
    // Spelled-out NaN and infinity, and 1e400, which overflows a double, also give 0, so one bad
    // record cannot turn a sum into something that is not finite. Booleans are not numbers here:
    // true is 0, not 1.
    const struct {
        const char* json;
        double expected;
    } cases[] = {
        {"7", 7},
        {"-300", -300},
        {"12.5", 12.5},
        {"1500.0", 1500},
        {"18446744073709551615", 18446744073709551615.0},
        {R"("12.5")", 12.5},
        {R"("  12.5 ")", 12.5},
        {R"("-4")", -4},
        {R"("1e3")", 1000},
        {R"(".5")", 0.5},
        {R"("")", 0},
        {R"("abc")", 0},
        {R"("12abc")", 0},
        {R"("1,500")", 0},  // records carry no thousands separators
        {R"("0x10")", 0},
        {R"("NaN")", 0},
        {R"("nan")", 0},
        {R"("inf")", 0},
        {R"("-Infinity")", 0},
        {R"("1e400")", 0},
        {"null", 0},
        {"true", 0},
        {"false", 0},
        {"{}", 0},
        {"[1]", 0},
    };
    for (const auto& c : cases) {
        // The trace adds the JSON text to any failure inside the loop, which otherwise would not
        // say which row of the table failed.
        SCOPED_TRACE(c.json);
        EXPECT_DOUBLE_EQ(toNum(j(c.json)), c.expected);
    }
}

TEST(RecordReaders, IntKeepsTheWholePart) {
    // Fractions are cut towards zero, so -12.9 gives -12, not -13. Values outside the 64-bit range
    // stop at its nearest end: 1e30 gives the maximum. They have to be bounded before a
    // conversion, because casting a double that is out of range is undefined in C++. Junk gives 0,
    // which a caller cannot tell from a real 0.
    const struct {
        const char* json;
        qint64 expected;
    } cases[] = {
        {"12", 12},
        {"-7", -7},
        {"12.9", 12},
        {"-12.9", -12},
        {R"("12")", 12},
        {R"(" 42 ")", 42},
        {R"("+5")", 5},
        {R"("12.0")", 12},
        {R"("12.9")", 12},
        {R"("1e3")", 1000},
        // Beyond a double's exact range: a long id in text keeps every digit.
        {R"("9007199254740993")", 9007199254740993LL},
        {"9007199254740993", 9007199254740993LL},
        {"1e30", std::numeric_limits<qint64>::max()},
        {"-1e30", std::numeric_limits<qint64>::min()},
        {"18446744073709551615", std::numeric_limits<qint64>::max()},
        {R"("abc")", 0},
        {R"("")", 0},
        {R"("-")", 0},
        {R"("nan")", 0},
        {"null", 0},
        {"true", 0},
        {"[]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(toInt(j(c.json)), c.expected);
    }
}

// Ids of orders, lines, shops, accounts and branches: the back-end may send
// any of these shapes, and a wrong one must be no id rather than a near one.
TEST(RecordReaders, WholeIdTakesAWholeNumberOrItsTextOnly) {
    // This reader is stricter than toInt: "+3", "3." and "3.5" name no id, where toInt reads "+5"
    // as 5 and "12.9" as 12. Nothing is bounded either, so one past the 64-bit maximum is no id
    // instead of the maximum. A number written as a float is taken at 9007199254740992.0, which is
    // 2 to the 53rd, but not at 9007199254740994.0, as beyond that point neighbouring whole
    // numbers share one double.
    const struct {
        const char* json;
        std::optional<qint64> expected;
    } cases[] = {
        {"3", 3},
        {"0", 0},
        {"-4", -4},
        {"3.0", 3},
        {"1e3", 1000},
        {R"("3")", 3},
        {R"(" 3 ")", 3},
        {R"("3.0")", 3},
        {R"("-4")", -4},
        {R"("007")", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {R"("9223372036854775807")", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        // A long id in text keeps every digit.
        {R"("9007199254740993")", 9007199254740993LL},
        {"9007199254740992.0", 9007199254740992LL},
        // Fractions, flags, junk and values no 64-bit integer holds exactly.
        {"3.5", std::nullopt},
        {R"("3.5")", std::nullopt},
        {"0.0000001", std::nullopt},
        {"9007199254740994.0", std::nullopt},
        {"1e30", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {R"("18446744073709551615")", std::nullopt},
        {R"("9223372036854775808")", std::nullopt},
        {R"("-9223372036854775809")", std::nullopt},
        {R"("99999999999999999999999")", std::nullopt},
        {"true", std::nullopt},
        {"false", std::nullopt},
        {R"("true")", std::nullopt},
        {"null", std::nullopt},
        {R"("")", std::nullopt},
        {R"("  ")", std::nullopt},
        {R"("abc")", std::nullopt},
        {R"("3abc")", std::nullopt},
        {R"("1,500")", std::nullopt},
        {R"("+3")", std::nullopt},
        {R"("0x1f")", std::nullopt},
        {R"("3.")", std::nullopt},
        {R"("-")", std::nullopt},
        {R"("nan")", std::nullopt},
        {R"("\"3\"")", std::nullopt},
        {"[3]", std::nullopt},
        {R"({"id":3})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The result is an optional, so the valid id 0 stays distinct from no id.
        EXPECT_EQ(wholeId(j(c.json)), c.expected);
    }
    // The form with a key reads the field first. A record that is not an object has no such field
    // and so gives no id.
    EXPECT_EQ(wholeId(j(R"({"branch_id":"3"})"), "branch_id"), 3);
    EXPECT_EQ(wholeId(j("7"), "branch_id"), std::nullopt);
}

TEST(RecordReaders, TextKeepsTheNumberAsWritten) {
    // Whole numbers and floats keep their difference: 7 stays "7" and 1500.0 stays "1500.0". Text
    // is not trimmed, unlike in the number readers. Null, objects and lists give empty text, so
    // they look the same as an empty string.
    const struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"("Chai")", "Chai"}, {R"("  padded ")", "  padded "},
        {R"("")", ""},         {"7", "7"},  // an id sent back in a path or a match never gains ".0"
        {"-3", "-3"},          {"1500.0", "1500.0"},
        {"12.5", "12.5"},      {"18446744073709551615", "18446744073709551615"},
        {"true", "true"},      {"false", "false"},
        {"null", ""},          {R"({"a":1})", ""},
        {"[1,2]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(toText(j(c.json)), QString::fromUtf8(c.expected));
    }
    // Characters beyond ASCII must survive the step from UTF-8 to QString.
    EXPECT_EQ(toText(j(R"("Karibu – ß €")")), QStringLiteral("Karibu – ß €"));
}

TEST(RecordReaders, ListsAndObjectsFallBackToEmpty) {
    const Json record = j(R"({"rows":[1,2],"meta":{"page":2},"text":"x","none":null})");
    EXPECT_EQ(listOf(record, "rows").size(), 2u);
    EXPECT_EQ(objectOf(record, "meta"), j(R"({"page":2})"));
    // A value of the wrong type is treated like a missing one: "meta" is an object, so as a list
    // it is empty. The result is still a real array, which callers can loop over or measure
    // without a check.
    for (const char* key : {"missing", "text", "none", "meta"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(listOf(record, key).is_array());
        EXPECT_TRUE(listOf(record, key).empty());
    }
    for (const char* key : {"missing", "text", "none", "rows"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(objectOf(record, key).is_object());
        EXPECT_TRUE(objectOf(record, key).empty());
    }
    // A loop over a missing list runs zero times instead of throwing.
    int seen = 0;
    // This form takes the value itself instead of a record and a key.
    for (const auto& row : listOf(j("\"not a list\""))) seen += int(toInt(row));
    EXPECT_EQ(seen, 0);
}

TEST(RecordReaders, TruthRules) {
    // The two readers are not opposites. isTrue accepts the JSON true alone, while isFalseFlag
    // accepts false, a zero number and exactly the text "0"; " 0" is not trimmed and does not
    // count. Values such as 1, "true" and null satisfy neither, so swapping one reader for the
    // negation of the other changes the result.
    const struct {
        const char* json;
        bool strictTrue;
        bool falseFlag;
    } cases[] = {
        {"true", true, false},     {"false", false, true},      {"0", false, true},
        {"0.0", false, true},      {R"("0")", false, true},     {"1", false, false},
        {R"("1")", false, false},  {R"("true")", false, false}, {R"("false")", false, false},
        {R"(" 0")", false, false}, {R"("")", false, false},     {"null", false, false},
        {"{}", false, false},      {"[]", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(isTrue(j(c.json)), c.strictTrue);
        EXPECT_EQ(isFalseFlag(j(c.json)), c.falseFlag);
    }
    EXPECT_FALSE(isTrue(j("{}"), "missing"));
    // A flag that is absent does not count as switched off.
    EXPECT_FALSE(isFalseFlag(field(j("{}"), "missing")));
}

TEST(RecordReaders, KeysAndPathsReadNullWhereAbsent) {
    const Json product = j(R"({"base_uom":{"name":"Piece","allows_fraction":0},
                                "uom_prices":[{"uom_id":5}],"note":null,"price":"1500"})");
    EXPECT_EQ(toText(fieldAt(product, {"base_uom", "name"})), QStringLiteral("Piece"));
    // The path ends at a numeric 0, which counts as a false flag just as a JSON false would.
    EXPECT_TRUE(isFalseFlag(fieldAt(product, {"base_uom", "allows_fraction"})));
    EXPECT_DOUBLE_EQ(toNum(product, "price"), 1500);
    // Through a list, a text, a null and a missing key: null, never a throw.
    EXPECT_TRUE(fieldAt(product, {"uom_prices", "uom_id"}).is_null());
    EXPECT_TRUE(fieldAt(product, {"price", "x"}).is_null());
    EXPECT_TRUE(fieldAt(product, {"note", "x"}).is_null());
    EXPECT_TRUE(fieldAt(product, {"nothing", "deeper", "still"}).is_null());
    // A key is never taken as a position, so "0" does not fetch the first element of a list.
    EXPECT_TRUE(field(j("[1,2]"), "0").is_null());
    EXPECT_TRUE(field(j("42"), "x").is_null());

    // Present means that the key exists and its value is not null. A note stored as null is
    // therefore absent, and so is any key of a list.
    EXPECT_TRUE(isPresent(product, "price"));
    EXPECT_FALSE(isPresent(product, "note"));
    EXPECT_FALSE(isPresent(product, "missing"));
    EXPECT_FALSE(isPresent(j("[]"), "price"));
}

TEST(RecordJson, RecordsRoundTripWhole) {
    // Key order, unknown keys and "1500.0" versus 1500 survive a read and a write.
    const std::string text =
        R"({"z":1,"total":1500.0,"qty":2,"unknown":{"x":[1,2.50,"3"]},"a":null,"b":"Karibu – ß"})";
    const auto parsed = parseJson(QByteArray::fromStdString(text));
    ASSERT_TRUE(parsed.has_value());
    // Values survive, but not their spelling: 2.50 comes back as 2.5. The total stays a float,
    // written 1500.0, and the quantity stays the integer 2.
    EXPECT_EQ(
        toJsonBytes(*parsed).toStdString(),
        R"({"z":1,"total":1500.0,"qty":2,"unknown":{"x":[1,2.5,"3"]},"a":null,"b":"Karibu – ß"})");
    // The first key is the one written first. A container that sorts its keys would start with
    // "a".
    EXPECT_EQ(parsed->begin().key(), "z");

    const auto fromQString = parseJson(QString::fromStdString(text));
    ASSERT_TRUE(fromQString.has_value());
    // Reading from a QString and from UTF-8 bytes must give the same record, and so must writing
    // to them.
    EXPECT_EQ(*fromQString, *parsed);
    EXPECT_EQ(toJsonString(*parsed), QString::fromUtf8(toJsonBytes(*parsed)));
}

TEST(RecordJson, BadTextGivesNothing) {
    // Reading is strict: the whole text must be one JSON value, so trailing words, a trailing
    // comma, single quotes and a byte that is not UTF-8 are all refused.
    const char* bad[] = {"",     "   ",      "{",   "nul",    R"({"a":1} trailing)", R"({"a":1,})",
                         "[1,2", "\"\xff\"", "NaN", "{'a':1}"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseJson(QByteArray(text)).has_value());
    }
    // A bare number, string or null is a full document, and outer spaces are allowed. The text
    // "null" gives a result that holds null, which differs from the empty result for bad text.
    for (const char* text : {"[]", "0", "\"x\"", "null", " {\"a\":[]} "}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parseJson(QByteArray(text)).has_value());
    }
}

// Copying or writing out a value recurses per level: text nested beyond the
// limit gives nothing, whatever its size; brackets inside strings do not count.
TEST(RecordJson, NestingBeyondTheLimitGivesNothing) {
    // The innermost value is a string holding two opening brackets and an escaped quote. At
    // exactly the limit the text is accepted only if those brackets are not counted and the
    // escaped quote is not taken for the end of the string.
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + "\"[{\\\"\"" +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    const auto within = parseJson(QByteArray::fromStdString(nested(kMaxJsonDepth)));
    ASSERT_TRUE(within.has_value());
    // The built text has no spaces, so writing the value out must give back the very same bytes.
    EXPECT_EQ(toJsonBytes(*within).toStdString(), nested(kMaxJsonDepth));
    EXPECT_FALSE(parseJson(QByteArray::fromStdString(nested(kMaxJsonDepth + 1))).has_value());
    // Far beyond the limit the outcome must still be an empty result and not an exhausted stack.
    EXPECT_FALSE(parseJson(QByteArray::fromStdString(nested(200000))).has_value());
}

TEST(RecordJson, WritingInvalidUtf8DoesNotThrow) {
    Json record = Json::object();
    // The byte 0xff never occurs in valid UTF-8, and the record takes it without complaint, so it
    // is the writing that has to cope with it.
    record["name"] = std::string("bad \xff byte");
    QByteArray out;
    EXPECT_NO_THROW(out = toJsonBytes(record));
    // Only the part before the bad byte is compared. What stands in its place is left open, as
    // long as the output can be read back.
    EXPECT_TRUE(out.startsWith("{\"name\":\"bad "));
    EXPECT_TRUE(parseJson(out).has_value());

    EXPECT_EQ(toJsonBytes(jsonText(QStringLiteral("a \"quoted\" – text"))),
              QByteArray(R"("a \"quoted\" – text")"));
}

}  // namespace
}  // namespace norix
