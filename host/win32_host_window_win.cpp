/*
 * Joins the engine's view to the base window and ties the engine's life to that window. Creation
 * makes the controller at the client area's size, registers the plugins, installs the view as
 * content and asks for a frame, whose callback shows the window. Later messages pass through the
 * controller to the base, until destruction releases the controller.
 */
#include "host/win32_host_window.h"

namespace norix::host::win32 {

LaunchSettings launchSettingsFor(const std::wstring& dataFolder) {
    LaunchSettings settings;
    settings.assetFolder = dataFolder + L"\\assets";
    settings.unicodeDataFile = dataFolder + L"\\icudtl.dat";
    // The application code is a DLL on Windows, as the build makes it.
    settings.applicationCode = dataFolder + L"\\app.dll";
    return settings;
}

void RegisterPlatformPlugins(Engine& engine, std::span<const PlatformPlugin> plugins) {
    for (const auto& plugin : plugins) engine.registerPlugin(plugin);
}

// The lambda captures the parameter because the base is built before engineLibrary_ exists. The
// library and the plugin array are not copied, so both must outlive their use here; the settings
// are copied.
HostWindow::HostWindow(const LaunchSettings& settings, EngineLibrary& engineLibrary,
                       std::span<const PlatformPlugin> plugins)
    : Win32Window([&engineLibrary](HMONITOR monitor) { return engineLibrary.monitorDpi(monitor); }),
      settings_(settings),
      engineLibrary_(engineLibrary),
      plugins_(plugins) {}

// Releases the controller while the native window still exists; the base destructor, which
// destroys that window, can no longer reach this class's HandleDestroy.
HostWindow::~HostWindow() {
    controller_.reset();
}

bool HostWindow::HandleCreate() {
    if (!Win32Window::HandleCreate()) return false;
    const RECT frame = ClientArea();
    // The new controller replaces, and so releases, any earlier one.
    controller_ = engineLibrary_.createViewController(frame.right - frame.left,
                                                      frame.bottom - frame.top, settings_);
    // On failure the controller and the hidden window stay until the window is destroyed or
    // created again.
    if (!controller_ || !controller_->engine() || !controller_->viewWindow()) return false;
    RegisterPlatformPlugins(*controller_->engine(), plugins_);
    SetContent(controller_->viewWindow());
    // Set before the redraw is forced, so that the forced frame finds it.
    controller_->engine()->setNextFrameCallback([this] { Show(); });
    // So that a first frame comes even when the application draws nothing new.
    controller_->forceRedraw();
    return true;
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null while CreateWindowExW runs, since HandleCreate comes after it, and again once
    // HandleDestroy has run.
    if (controller_) {
        const std::optional<LRESULT> handled =
            controller_->offerTopLevelMessage(window, message, wparam, lparam);
        // An answered message stops here, so the base's handling of it, such as resizing the
        // content, does not run.
        if (handled) return *handled;
    }
    if (message == WM_FONTCHANGE && controller_ && controller_->engine()) {
        controller_->engine()->reloadSystemFonts();
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

// Can run twice for one window, from Destroy and from WM_DESTROY; resetting an empty pointer does
// nothing.
void HostWindow::HandleDestroy() {
    controller_.reset();
    Win32Window::HandleDestroy();
}

}  // namespace norix::host::win32
