// A top-level window that scales itself to its monitor's DPI and carries one
// child window as its content; the base of the host's main window.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace norix::host::win32 {

inline constexpr const wchar_t* kWindowClassName = L"NORIX_RUNNER_WIN32_WINDOW";
inline constexpr int kIconResource = 101;

// The title bar's look from the current user's "AppsUseLightTheme" (a 32-bit
// number only): dark for 0, light for any other value, nothing when the value
// cannot be read.
std::optional<bool> TitleBarDarkFromRegistry();

// Sets the window's title bar dark or light; without a readable value the
// title bar is left as it is.
void ApplyTitleBarTheme(HWND window);

class Win32Window {
  public:
    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        int width = 0;
        int height = 0;
    };
    // The DPI of a monitor, 96 meaning 100 % (the engine answers it).
    using MonitorDpi = std::function<UINT(HMONITOR)>;

    explicit Win32Window(MonitorDpi monitorDpi);
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size in units of 96 DPI; the window is created hidden. True
    // when the window exists and HandleCreate succeeded.
    bool Create(const std::wstring& title, const Point& origin, const Size& size);
    void Destroy();
    RECT ClientArea() const;
    void SetContent(HWND content);
    void QuitWhenClosed(bool quit) { quitWhenClosed_ = quit; }
    bool Show();

    HWND GetHandle() const { return window_; }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Windows of this class alive in the process.
    static int LiveWindowCount();

  protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // True when the new window is ready; the base has nothing to do.
    virtual bool HandleCreate();
    // Runs while the window is destroyed; the base has nothing to do.
    virtual void HandleDestroy();

  private:
    bool quitWhenClosed_ = false;
    HWND window_ = nullptr;
    HWND content_ = nullptr;
    MonitorDpi monitorDpi_;
};

}  // namespace norix::host::win32
