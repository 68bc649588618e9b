// The Windows program NORIX: the Win32 main window with the Qt engine as its
// content, the platform plugins in their order, the Windows message loop.
// clang-format off
#include <windows.h>
// clang-format on

#include "host/plugin_registration.h"
#include "host/qt_engine.h"
#include "host/win32_run.h"

// The arguments are not used: the command line is read from the system, and
// the window is shown normally at the first frame whatever Windows asks.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    norix::host::win32::QtEngineLibrary engine;
    return norix::host::win32::RunHost(engine, norix::host::platformPlugins());
}
