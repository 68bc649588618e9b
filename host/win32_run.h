// The start and the run of the Windows program, given the engine library.
#pragma once

#include <span>

#include "host/plugin_registration.h"
#include "host/win32_engine.h"

namespace norix::host::win32 {

inline constexpr const wchar_t* kMainWindowTitle = L"NORIX POS";

// Gives a process without a console a new one and points standard output and
// standard error at it.
void AttachDebugConsole(EngineLibrary& engineLibrary);

// The whole run of the program: console, COM, the main window with the engine
// and the plugins, the message loop. 0 when the window was closed, 1 when it
// or the engine could not start.
int RunHost(EngineLibrary& engineLibrary, std::span<const PlatformPlugin> plugins);

}  // namespace norix::host::win32
