// The arguments the application code receives, and the Windows rules by
// which the Windows program splits its command line.
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norix::host {
namespace {

// Checks how a command line becomes the list of arguments, step by step and then as a whole.
// Tables of named cases cover dropping the program name from argv, splitting a Windows line, and
// turning UTF-16 text into UTF-8. The closing tests run the joined path: split the line, drop its
// first part, convert the others. Each case's name becomes part of a GoogleTest name, so it must
// be unique in its table and free of blanks and punctuation.
struct ArgvCase {
    const char* name;
    std::vector<const char*> argv;
    QStringList expected;
};

// GoogleTest finds this through the namespace of the argument, so it must stay beside the struct.
// Without it a failure would print the raw bytes of the case.
void PrintTo(const ArgvCase& c, std::ostream* os) {
    *os << c.name;
}

class ArgumentsLessProgramName : public ::testing::TestWithParam<ArgvCase> {};

TEST_P(ArgumentsLessProgramName, DropsOnlyTheProgramName) {
    const auto& c = GetParam();
    // The vector has no closing null pointer as a real argv does, so the function must go by the
    // count. With no entries the count is 0 and data() may be null.
    EXPECT_EQ(argumentsLessProgramName(int(c.argv.size()), c.argv.data()), c.expected);
}

// The name is dropped by position, not by value: {"norix", "norix"} keeps the second one. The
// literal before "bung" is split because a hex escape takes in every hex digit that follows, and b
// is one.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentsLessProgramName,
    ::testing::Values(ArgvCase{"NoArguments", {"norix"}, {}}, ArgvCase{"NoArgvAtAll", {}, {}},
                      ArgvCase{"WordAndQuotedWords", {"norix", "a", "b c"}, {"a", "b c"}},
                      ArgvCase{"ProgramNameRepeatedAsArgument", {"norix", "norix"}, {"norix"}},
                      ArgvCase{"EmptyArgumentKeptInPlace", {"norix", "", "x"}, {"", "x"}},
                      ArgvCase{"QtOptionsStayForTheApplication",
                               {"norix", "-platform", "offscreen"},
                               {"-platform", "offscreen"}},
                      ArgvCase{"Utf8",
                               {"norix",
                                "\xC3\xBC"
                                "bung"},
                               {QString::fromUtf8("\xC3\xBC"
                                                  "bung")}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct SplitCase {
    const char* name;
    std::u16string line;
    // An empty list differs from a list with an empty first entry: an empty line has no program at
    // all, while a line with leading blanks has one whose name is empty.
    std::vector<std::u16string> expected;  // program name first
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WindowsCommandLine, SplitsByTheDocumentedRules) {
    const auto& c = GetParam();
    EXPECT_EQ(splitWindowsCommandLine(c.line), c.expected);
}

// Backslashes count only before a quote, where each pair gives one. Three and a quote give one
// backslash and a literal quote, so the word goes on; four and a quote give two backslashes, and
// the quote opens a quoted part. The literals here double each backslash again for C++. The
// program name follows simpler rules, in which a quote always ends the quoted part.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsCommandLine,
    ::testing::Values(
        SplitCase{"WordAndQuotedWords", u"prog a \"b c\"", {u"prog", u"a", u"b c"}},
        SplitCase{"ProgramOnly", u"prog", {u"prog"}}, SplitCase{"Empty", u"", {}},
        SplitCase{"QuotedProgramWithSpaces",
                  u"\"C:\\Program Files\\NORIX\\NORIX.exe\" x",
                  {u"C:\\Program Files\\NORIX\\NORIX.exe", u"x"}},
        // The program name takes no escapes: its backslash before the quote stays.
        SplitCase{"ProgramNameBackslashBeforeQuote", u"\"C:\\dir\\\" x", {u"C:\\dir\\", u"x"}},
        SplitCase{"UnclosedQuotedProgram", u"\"prog a", {u"prog a"}},
        SplitCase{"LeadingBlanksMakeProgramEmpty", u"  a b", {u"", u"a", u"b"}},
        SplitCase{"TrailingBlanksIgnored", u"prog a   \t", {u"prog", u"a"}},
        SplitCase{"TabsSeparate", u"prog\ta\t\"b\tc\"", {u"prog", u"a", u"b\tc"}},
        SplitCase{"EmptyQuotedArgument", u"prog \"\" x", {u"prog", u"", u"x"}},
        SplitCase{"QuotedPartInsideWord", u"prog a\"b c\"d", {u"prog", u"ab cd"}},
        SplitCase{"QuotedFirstArgument", u"prog \"abc\" d e", {u"prog", u"abc", u"d", u"e"}},
        SplitCase{"BackslashesNotBeforeQuoteLiteral",
                  u"prog a\\\\\\b d\"e f\"g h",
                  {u"prog", u"a\\\\\\b", u"de fg", u"h"}},
        SplitCase{
            "OddBackslashesEscapeQuote", u"prog a\\\\\\\"b c d", {u"prog", u"a\\\"b", u"c", u"d"}},
        SplitCase{"EvenBackslashesThenQuoteToggles",
                  u"prog a\\\\\\\\\"b c\" d e",
                  {u"prog", u"a\\\\b c", u"d", u"e"}},
        SplitCase{"OneBackslashQuote", u"prog \\\"x", {u"prog", u"\"x"}},
        // A quoted folder with a trailing backslash swallows the rest.
        SplitCase{"TrailingBackslashInQuotedPath",
                  u"prog \"c:\\temp\\\" opt3 opt4",
                  {u"prog", u"c:\\temp\" opt3 opt4"}},
        SplitCase{"DoubledTrailingBackslash",
                  u"prog \"c:\\temp\\\\\" opt3",
                  {u"prog", u"c:\\temp\\", u"opt3"}},
        SplitCase{"UnclosedQuoteRunsToEnd", u"prog \"a b", {u"prog", u"a b"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct Utf8Case {
    const char* name;
    std::u16string text;
    std::string expected;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class WideToUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(WideToUtf8, ConvertsOrGivesEmpty) {
    const auto& c = GetParam();
    EXPECT_EQ(wideToUtf8(c.text), c.expected);
}

// U+1F600 takes two UTF-16 units and becomes four bytes. One unpaired surrogate empties the whole
// result, so "abc" before it is lost too. The literals with a following a or b are split to end
// the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, WideToUtf8,
    ::testing::Values(Utf8Case{"Empty", u"", ""}, Utf8Case{"Ascii", u"abc xyz", "abc xyz"},
                      Utf8Case{"TwoBytes",
                               u"\u00FC"
                               u"bung",
                               "\xC3\xBC"
                               "bung"},
                      Utf8Case{"ThreeBytes", u"TSh \u20AC", "TSh \xE2\x82\xAC"},
                      Utf8Case{"SurrogatePair", u"a\U0001F600b",
                               "a\xF0\x9F\x98\x80"
                               "b"},
                      Utf8Case{"LoneHighSurrogateAtEnd", u"abc\xD800", ""},
                      Utf8Case{"LoneHighSurrogateInside",
                               u"a\xD83D"
                               u"b",
                               ""},
                      Utf8Case{"LoneLowSurrogate",
                               u"\xDC00"
                               u"a",
                               ""},
                      Utf8Case{"TwoHighSurrogates", u"\xD83D\xD83D", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The cast makes the argument a char16_t pointer, so this covers a null pointer and not an empty
// string. A plain TEST can share the suite name, as the table's tests run under the prefix Table/.
TEST(WideToUtf8, NoTextGivesEmpty) {
    EXPECT_EQ(wideToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

// The array decays to a pointer and its length is lost, so reading ends at the first zero and "cd"
// is never reached.
TEST(WideToUtf8, StopsAtTerminatorOfNulTerminatedText) {
    const char16_t text[] = u"ab\0cd";
    EXPECT_EQ(wideToUtf8(text), "ab");
}

TEST(ArgumentsFromWindowsCommandLine, DropsProgramNameAndConvertsEach) {
    EXPECT_EQ(argumentsFromWindowsCommandLine(u"NORIX.exe a \"b c\""), QStringList({"a", "b c"}));
    EXPECT_EQ(argumentsFromWindowsCommandLine(u"NORIX.exe"), QStringList());
    // An empty line has no program name to drop and still gives an empty list, the same as a line
    // with only the program.
    EXPECT_EQ(argumentsFromWindowsCommandLine(u""), QStringList());
    EXPECT_EQ(argumentsFromWindowsCommandLine(u"\"C:\\NORIX\\NORIX.exe\" \u00FC \U0001F600"),
              QStringList({QString::fromUtf8("\xC3\xBC"), QString::fromUtf8("\xF0\x9F\x98\x80")}));
}

// The lone surrogate spoils only its own argument. An empty string holds its place, so z stays
// second and arguments read by position do not shift.
TEST(ArgumentsFromWindowsCommandLine, InvalidArgumentBecomesEmptyInItsPlace) {
    EXPECT_EQ(argumentsFromWindowsCommandLine(u"NORIX.exe x\xD800y z"), QStringList({"", "z"}));
}

}  // namespace
}  // namespace norix::host
