// The start of the program, around the application object that main creates.
#pragma once

#include <QString>
#include <QStringList>

namespace norix::host {

// Names and version of the application object (they decide the per-user
// application-support folder) and the scaling policy; before it is created.
void prepareApplication();

// Registers the platform plugins, opens the main window, starts the
// application code with the arguments and runs the loop until the window is
// closed. 0 then; 1 when the application code cannot start, and then the
// window is never shown.
int runHost(const QStringList& arguments);

// Messages for developers go to standard error.
void reportToDeveloper(const QString& message);

}  // namespace norix::host
