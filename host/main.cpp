// The program norix: prepares the application object and the main window and
// starts the application code from data/ in it.
#include <QApplication>

#include "host/command_line.h"
#include "host/host_run.h"

int main(int argc, char** argv) {
    // Taken before the application object consumes its own options: the
    // application code gets every argument it was started with.
    const QStringList arguments = norix::host::readCommandLineArguments(argc, argv);
    norix::host::prepareApplication();
    QApplication app(argc, argv);
    return norix::host::runHost(arguments);
}
