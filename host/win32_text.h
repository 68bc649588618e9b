// The host's command line and text conversion on Windows, through the
// system's own splitting and conversion (no Qt: the cross-built tests use it).
#pragma once

#include <string>
#include <vector>

namespace norix::host::win32 {

// The UTF-8 form of a UTF-16 text; empty when there is no text or it is not
// valid UTF-16 (an unpaired surrogate).
std::string WideToUtf8(const wchar_t* text);

// The entries of a whole command line after the program name, split by
// CommandLineToArgvW, each through WideToUtf8 (an entry that cannot be
// converted stays as an empty string in its place). Empty when splitting
// fails.
std::vector<std::string> SplitCommandLine(const wchar_t* commandLine);

// SplitCommandLine of this process's command line.
std::vector<std::string> ReadCommandLineArguments();

}  // namespace norix::host::win32
