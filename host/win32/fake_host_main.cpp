// The Windows program's start with the stand-in engine in place of Qt: the
// host tests run it as a process of its own to see its exit code and the
// arguments it hands to the engine. "--no-engine" makes the engine fail;
// otherwise the window is closed once it has been shown. The arguments the
// engine got are written, one UTF-8 line each, to the file named by
// NORIX_FAKE_HOST_OUT.
// clang-format off
#include <windows.h>
// clang-format on

#include <array>
#include <cstdio>
#include <string>

#include "host/win32_run.h"
#include "test_engine.h"

namespace {

void nothing() {}

const std::array<norix::host::PlatformPlugin, 1> kPlugins{{{"share", &nothing}}};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    norix::wintest::TestEngineLibrary engine;
    engine.failEngine = std::wstring(commandLine).find(L"--no-engine") != std::wstring::npos;
    engine.afterFrame = [](HWND view) { PostMessageW(GetAncestor(view, GA_ROOT), WM_CLOSE, 0, 0); };
    const int code = norix::host::win32::RunHost(engine, kPlugins);

    wchar_t out[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"NORIX_FAKE_HOST_OUT", out, MAX_PATH) > 0) {
        FILE* file = _wfopen(out, L"wb");
        if (file) {
            for (const auto& argument : engine.lastSettings.entryPointArguments) {
                std::fwrite(argument.data(), 1, argument.size(), file);
                std::fputc('\n', file);
            }
            std::fclose(file);
        }
    }
    return code;
}
