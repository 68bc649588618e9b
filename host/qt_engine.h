// The UI engine of the real Windows program: Qt Widgets. Its view is a
// frameless native Qt window that the host window carries as its content; the
// application code from data\app.dll fills it. Built only by a Windows build
// with Qt for Windows.
#pragma once

#include "host/win32_engine.h"

namespace norix::host::win32 {

class QtEngineLibrary : public EngineLibrary {
  public:
    std::unique_ptr<EngineViewController> createViewController(
        int width, int height, const LaunchSettings& settings) override;
    UINT monitorDpi(HMONITOR monitor) override;
    void resynchroniseOutputStreams() override;
};

}  // namespace norix::host::win32
