// What the Windows host asks of the UI engine. The engine is outside the host:
// the real program runs the Qt-based one (qt_engine_win.cpp), the host's own
// tests a plain Win32 child window that stands in for the engine's view.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin_registration.h"

namespace norix::host::win32 {

// What the engine is to run, as the host describes it.
struct LaunchSettings {
    std::wstring assetFolder;
    std::wstring unicodeDataFile;
    std::wstring applicationCode;
    // Empty: the application code's default entry point.
    std::string entryPoint;
    // The command-line arguments less the program name, in UTF-8.
    std::vector<std::string> entryPointArguments;
};

// The launch settings for a data folder given by name, relative to the
// program ("data"), without arguments.
LaunchSettings launchSettingsFor(const std::wstring& dataFolder);

class Engine {
  public:
    virtual ~Engine() = default;
    // Registers one platform plugin with this engine.
    virtual void registerPlugin(const PlatformPlugin& plugin) = 0;
    // The engine reads the installed fonts again.
    virtual void reloadSystemFonts() = 0;
    // Runs once, when the engine has produced its next frame.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
};

class EngineViewController {
  public:
    virtual ~EngineViewController() = default;
    // Null when the engine could not be made or started.
    virtual Engine* engine() = 0;
    // The view's native window; null when the view could not be made.
    virtual HWND viewWindow() = 0;
    // A message of the top-level window, offered to the engine before the
    // host handles it: the result when the engine handled it.
    virtual std::optional<LRESULT> offerTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                        LPARAM lparam) = 0;
    // A frame is produced even when nothing changed.
    virtual void forceRedraw() = 0;
};

// The engine library's own operations.
class EngineLibrary {
  public:
    virtual ~EngineLibrary() = default;
    // Width and height in physical pixels. Never null: a controller that
    // failed lacks its engine or its view.
    virtual std::unique_ptr<EngineViewController> createViewController(
        int width, int height, const LaunchSettings& settings) = 0;
    // 96 means 100 %.
    virtual UINT monitorDpi(HMONITOR monitor) = 0;
    // The engine's own standard output and error follow a console attached
    // after the process started.
    virtual void resynchroniseOutputStreams() = 0;
};

}  // namespace norix::host::win32
