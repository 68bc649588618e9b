// A stand-in for the UI engine: its view is a plain Win32 window, made as a
// top-level popup as an engine makes it, and its "frame" is a message that
// the view receives after a redraw was forced.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/win32_engine.h"

namespace norix::wintest {

// A message the stand-in engine handles itself, with this answer.
inline constexpr UINT kEngineOwnMessage = WM_APP + 7;
inline constexpr LRESULT kEngineOwnAnswer = 42;

struct EngineLog {
    std::vector<std::string> plugins;
    int fontReloads = 0;
    int redraws = 0;
    int framesDelivered = 0;
    int controllersAlive = 0;
    std::vector<UINT> offered;
};

class TestEngineLibrary : public host::win32::EngineLibrary {
  public:
    UINT dpi = 96;
    bool failEngine = false;
    bool failView = false;
    // Runs after the host's next-frame callback, inside the frame.
    std::function<void(HWND view)> afterFrame;

    EngineLog log;
    host::win32::LaunchSettings lastSettings;
    int lastWidth = 0;
    int lastHeight = 0;
    int resyncs = 0;

    std::unique_ptr<host::win32::EngineViewController> createViewController(
        int width, int height, const host::win32::LaunchSettings& settings) override;
    UINT monitorDpi(HMONITOR) override { return dpi; }
    void resynchroniseOutputStreams() override { ++resyncs; }
};

// Handles the thread's messages already queued (the stand-in's frames among
// them) without blocking.
void pumpMessages();

}  // namespace norix::wintest
