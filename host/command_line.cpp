/*
 * Turns what the system gives a process into a list of arguments without the program name. One
 * path converts argv entries from the local encoding. The other splits a UTF-16 command line into
 * entries, drops the first and passes the rest through UTF-8 into QString. The functions share no
 * state, and malformed text gives an empty result, not an error.
 */
#include "host/command_line.h"

#include <cstddef>

namespace norix::host {
namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Picks the length by range: U+20AC is below 0x10000 and gives the three bytes E2 82 AC.
// Surrogates are not checked here; the caller has to pair or reject them first.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

QStringList argumentsLessProgramName(int argc, const char* const* argv) {
    QStringList out;
    if (!argv) return out;
    for (int i = 1; i < argc; ++i) {
        // argv may end early with a null entry; nothing after it is an argument.
        if (!argv[i]) break;
        out.push_back(QString::fromLocal8Bit(argv[i]));
    }
    return out;
}

std::vector<std::u16string> splitWindowsCommandLine(std::u16string_view line) {
    std::vector<std::u16string> out;
    if (line.empty()) return out;

    std::size_t i = 0;
    const std::size_t n = line.size();

    // The program name follows its own rule: no escapes, one pair of quotes.
    std::u16string program;
    if (line[0] == u'"') {
        ++i;
        while (i < n && line[i] != u'"') program.push_back(line[i++]);
        // Text directly after the closing quote starts the first argument: "a"b gives the program
        // name a, then b. Without a closing quote the name runs to the end.
        if (i < n) ++i;  // the closing quote
    } else {
        while (i < n && !isBlank(line[i])) program.push_back(line[i++]);
    }
    out.push_back(std::move(program));

    while (true) {
        while (i < n && isBlank(line[i])) ++i;
        if (i >= n) break;

        // Stored even when it stays empty, so a pair of quotes alone gives an empty argument.
        std::u16string arg;
        bool quoted = false;
        while (i < n) {
            const char16_t c = line[i];
            if (c == u'\\') {
                // The whole run is counted first, because its meaning depends on whether a quote
                // follows. Three backslashes and a quote give one backslash and a literal quote;
                // two give one backslash and toggle quoting.
                std::size_t count = 0;
                while (i < n && line[i] == u'\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == u'"') {
                    arg.append(count / 2, u'\\');
                    if (count % 2 == 1) {
                        arg.push_back(u'"');
                    } else {
                        quoted = !quoted;
                    }
                    ++i;
                } else {
                    arg.append(count, u'\\');
                }
            } else if (c == u'"') {
                // Quotes may open and close inside an argument: a"b c"d gives ab cd. One left open
                // takes the rest of the line, blanks included.
                quoted = !quoted;
                ++i;
            } else if (isBlank(c) && !quoted) {
                break;
            } else {
                arg.push_back(c);
                ++i;
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

std::string wideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHighSurrogate(c)) {
            // One bad unit discards the whole text, including what was already converted.
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) return {};
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra step of i below skips the low half.
            const char32_t cp =
                0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (isLowSurrogate(c)) {
            return {};
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string wideToUtf8(const char16_t* text) {
    if (!text) return {};
    return wideToUtf8(std::u16string_view(text));
}

QStringList argumentsFromWindowsCommandLine(std::u16string_view commandLine) {
    const auto entries = splitWindowsCommandLine(commandLine);
    QStringList out;
    // Entry 0 is the program name. With no entries at all the loop does not run.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const std::string utf8 = wideToUtf8(entries[i]);
        out.push_back(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    return out;
}

#if !defined(_WIN32)
QStringList readCommandLineArguments(int argc, const char* const* argv) {
    return argumentsLessProgramName(argc, argv);
}
#endif

}  // namespace norix::host
