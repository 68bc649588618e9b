// windows.h goes first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "host/win32_text.h"

namespace norix::host::win32 {

std::string WideToUtf8(const wchar_t* text) {
    if (!text) return {};
    // With the terminator (length -1), so the answer counts it; an unpaired
    // surrogate is an error with WC_ERR_INVALID_CHARS, not a replacement.
    const int withTerminator =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (withTerminator <= 1) return {};
    const int wanted = withTerminator - 1;
    const int units = static_cast<int>(wcslen(text));
    std::string out(static_cast<std::size_t>(wanted), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out.data(),
                                            wanted, nullptr, nullptr);
    if (written == 0) return {};
    return out;
}

std::vector<std::string> SplitCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** entries = CommandLineToArgvW(commandLine, &count);
    if (!entries) return out;
    // The first entry is the program name.
    for (int i = 1; i < count; ++i) out.push_back(WideToUtf8(entries[i]));
    LocalFree(entries);
    return out;
}

std::vector<std::string> ReadCommandLineArguments() {
    return SplitCommandLine(GetCommandLineW());
}

}  // namespace norix::host::win32
