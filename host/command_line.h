// The arguments that the host hands to the application code: every argument
// after the program name, the program name never among them.
#pragma once

#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace norix::host {

// The arguments after the program name, as given in argv (local encoding).
QStringList argumentsLessProgramName(int argc, const char* const* argv);

// Splits a whole Windows command line (program name first) by the documented
// rules of CommandLineToArgvW:
// - the program name runs to the first blank, or, when it starts with a quote,
//   to the next quote; backslashes in it are taken as they are;
// - outside quotes, spaces and tabs end an argument; a quote toggles quoting;
// - 2n backslashes before a quote give n backslashes and the quote toggles;
//   2n + 1 backslashes before a quote give n backslashes and a literal quote;
//   backslashes not before a quote are taken as they are;
// - leading blanks make the program name empty; trailing blanks are ignored.
// An empty command line gives no entries (the system would give the program's
// own path, which the host skips anyway).
std::vector<std::u16string> splitWindowsCommandLine(std::u16string_view commandLine);

// The UTF-8 form of a UTF-16 text; empty when there is no text or it is not
// valid UTF-16 (an unpaired surrogate).
std::string wideToUtf8(std::u16string_view text);
std::string wideToUtf8(const char16_t* text);

// What the Windows program hands on: the split command line less the program
// name, each entry through wideToUtf8 (so an invalid one is an empty string
// in its place).
QStringList argumentsFromWindowsCommandLine(std::u16string_view commandLine);

// The arguments of this process less the program name. On Windows the command
// line is read from the system in UTF-16 (command_line_win.cpp); elsewhere
// they come from argv.
QStringList readCommandLineArguments(int argc, const char* const* argv);

}  // namespace norix::host
