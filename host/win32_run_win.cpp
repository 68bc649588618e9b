// windows.h goes first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <io.h>
#include <objbase.h>
// clang-format on

#include <cstdio>
#include <ios>

#include "host/win32_host_window.h"
#include "host/win32_run.h"
#include "host/win32_text.h"

namespace norix::host::win32 {

void AttachDebugConsole(EngineLibrary& engineLibrary) {
    if (!AllocConsole()) return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engineLibrary.resynchroniseOutputStreams();
}

int RunHost(EngineLibrary& engineLibrary, std::span<const PlatformPlugin> plugins) {
    // Started from a command prompt: its console. Under a debugger: a new
    // one. Otherwise none.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        AttachDebugConsole(engineLibrary);
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    LaunchSettings settings = launchSettingsFor(L"data");
    settings.entryPointArguments = ReadCommandLineArguments();

    auto window = std::make_unique<HostWindow>(settings, engineLibrary, plugins);
    if (!window->Create(kMainWindowTitle, {10, 10}, {1280, 720})) {
        window.reset();
        return 1;
    }
    window->QuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    window.reset();
    return 0;
}

}  // namespace norix::host::win32
