// The host's arguments on Windows: read from the system in UTF-16 and split
// by its own rules, whatever the C runtime made of argv.
#include "host/command_line.h"
#include "host/win32_text.h"

namespace norix::host {

QStringList readCommandLineArguments(int, const char* const*) {
    QStringList out;
    for (const std::string& argument : win32::ReadCommandLineArguments()) {
        out.push_back(QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())));
    }
    return out;
}

}  // namespace norix::host
