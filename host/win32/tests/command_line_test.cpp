// The arguments the application code gets, split and converted by the system.
#include <string>
#include <vector>

#include "check.h"
#include "host/win32_text.h"

using norix::host::win32::SplitCommandLine;
using norix::host::win32::WideToUtf8;
using Args = std::vector<std::string>;

namespace {

// Checks how a wide command line becomes UTF-8 arguments and what invalid UTF-16 turns into. The
// cases pass fixed text to SplitCommandLine, or to WideToUtf8 for the conversion alone. join puts
// each argument in angle brackets so that empty ones stay visible in a failure: {"a", ""} gives
// [<a><>].
std::string join(const Args& args) {
    std::string out = "[";
    for (const auto& a : args) out += "<" + a + ">";
    return out + "]";
}

}  // namespace

TEST(SplitsQuotedWordsAndDropsTheProgramName) {
    struct Case {
        const wchar_t* line;
        Args expected;
    };
    const Case cases[] = {
        {L"norix.exe a \"b c\"", {"a", "b c"}},
        {L"norix.exe", {}},
        {L"\"C:\\Program Files\\NORIX\\norix.exe\" --x", {"--x"}},
        {L"norix.exe  a\t\"\" b ", {"a", "", "b"}},
        {L"norix.exe \"a\\\"b\" c\\\\\"d e\"", {"a\"b", "c\\d e"}},
        {L"norix.exe C:\\data\\ \"end\\\\\"", {"C:\\data\\", "end\\"}},
    };
    for (const auto& c : cases) {
        const Args got = SplitCommandLine(c.line);
        if (got != c.expected) {
            CHECK_EQ(join(got), join(c.expected));
        }
    }
}

TEST(ConvertsArgumentsToUtf8) {
    // U+00E9 becomes two bytes; U+1F600, a surrogate pair in UTF-16, becomes one four-byte
    // sequence.
    CHECK_EQ(join(SplitCommandLine(L"norix.exe Habari \"duka la Asha\" \u00e9\U0001F600")),
             join({"Habari", "duka la Asha", "\xC3\xA9\xF0\x9F\x98\x80"}));
}

TEST(InvalidUtf16IsAnEmptyString) {
    CHECK_EQ(WideToUtf8(nullptr), std::string());
    CHECK_EQ(WideToUtf8(L""), std::string());
    CHECK_EQ(WideToUtf8(L"sawa"), std::string("sawa"));
    const wchar_t loneHigh[] = {L'a', 0xD83D, L'b', 0};
    const wchar_t loneLow[] = {0xDE00, L'a', 0};
    const wchar_t reversed[] = {0xDE00, 0xD83D, 0};
    const wchar_t highAtEnd[] = {L'a', 0xD83D, 0};
    CHECK_EQ(WideToUtf8(loneHigh), std::string());
    CHECK_EQ(WideToUtf8(loneLow), std::string());
    CHECK_EQ(WideToUtf8(reversed), std::string());
    CHECK_EQ(WideToUtf8(highAtEnd), std::string());
}

TEST(AnUnconvertibleArgumentKeepsItsPlace) {
    // Here n is the program name. The lone D800 becomes "", so y stays the third argument instead
    // of moving up.
    const wchar_t line[] = {L'n', L' ', L'x', L' ', 0xD800, L' ', L'y', 0};
    CHECK_EQ(join(SplitCommandLine(line)), join({"x", "", "y"}));
}
