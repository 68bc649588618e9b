// The host's main window on Windows: the engine's view is its content, it is
// shown once the engine has produced its first frame, and the engine sees
// every message of it first.
#pragma once

#include <memory>
#include <span>

#include "host/plugin_registration.h"
#include "host/win32_engine.h"
#include "host/win32_window.h"

namespace norix::host::win32 {

// Registers the given plugins with the engine, in order, without a check
// between the steps.
void RegisterPlatformPlugins(Engine& engine, std::span<const PlatformPlugin> plugins);

class HostWindow : public Win32Window {
  public:
    HostWindow(const LaunchSettings& settings, EngineLibrary& engineLibrary,
               std::span<const PlatformPlugin> plugins);
    ~HostWindow() override;

  protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleCreate() override;
    void HandleDestroy() override;

  private:
    LaunchSettings settings_;
    std::unique_ptr<EngineViewController> controller_;
    EngineLibrary& engineLibrary_;
    std::span<const PlatformPlugin> plugins_;
};

}  // namespace norix::host::win32
