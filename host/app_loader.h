// Finds the application code in the program's data folder and resolves its
// entry point.
#pragma once

#include <QString>

#include "platform/app_entry.h"

namespace norix::host {

// <program folder>/data/libapp.so (app.dll on Windows).
QString appLibraryPath();

// Loads the library at path and resolves its entry point. Null, with the
// reason in *error, when the library cannot be loaded or lacks the entry. A
// loaded library is never unloaded: the window holds its objects until exit.
AppEntryFn loadAppEntry(const QString& path, QString* error);

}  // namespace norix::host
