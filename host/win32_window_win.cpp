// windows.h goes first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <dwmapi.h>
// clang-format on

#include "host/win32_window.h"

namespace norix::host::win32 {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kImmersiveDarkMode = 20;

const wchar_t* const kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Plain process-wide values: all host code runs on the one thread.
int liveWindows = 0;

// Made on first use and never freed, so no destructor runs at exit.
bool& classRegistered() {
    static bool* registered = new bool(false);
    return *registered;
}

HINSTANCE moduleInstance() {
    return GetModuleHandleW(nullptr);
}

// The flag spares later windows a second registration, which the system would refuse while the
// class exists.
void registerClassOnce() {
    if (classRegistered()) return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = moduleInstance();
    windowClass.hIcon = LoadIconW(moduleInstance(), MAKEINTRESOURCEW(kIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Without a brush the system does not erase the background; the content covers the whole
    // client area.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClassName;
    windowClass.lpfnWndProc = Win32Window::WindowProc;
    // A refused registration shows as a failed creation.
    RegisterClassW(&windowClass);
    classRegistered() = true;
}

// Counts objects, so an object whose window is closed, or not yet created, still keeps the class.
void unregisterClassWhenLastWindowGone() {
    if (liveWindows != 0) return;
    UnregisterClassW(kWindowClassName, nullptr);
    classRegistered() = false;
}

// Looked up at run time: Windows before 10 (1607) has no such function.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using EnableFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    // Only gives back the reference taken above.
    FreeLibrary(user32);
}

int scaled(int value, double scale) {
    // The conversion truncates toward zero.
    return static_cast<int>(value * scale);
}

}  // namespace

std::optional<bool> TitleBarDarkFromRegistry() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type filter makes the call fail for anything but a 32-bit number, even for text that
    // happens to fill four bytes.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme",
                                        RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value == 0;
}

void ApplyTitleBarTheme(HWND window) {
    const std::optional<bool> dark = TitleBarDarkFromRegistry();
    if (!dark) return;
    // The attribute is read as a four-byte BOOL, so a C++ bool could not be passed in its place.
    const BOOL enable = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkMode, &enable, sizeof(enable));
}

// An object counts from its construction, whether or not Create is ever called.
Win32Window::Win32Window(MonitorDpi monitorDpi) : monitorDpi_(std::move(monitorDpi)) {
    ++liveWindows;
}

Win32Window::~Win32Window() {
    // Counted down before Destroy, so that the last object finds 0 there and removes the class.
    // Virtual calls from here on reach only this class's versions, so a derived class must release
    // its own things in its own destructor.
    --liveWindows;
    Destroy();
}

int Win32Window::LiveWindowCount() {
    return liveWindows;
}

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
    // Lets an object be created again: the earlier window goes first. HandleDestroy therefore also
    // runs before the very first window exists.
    Destroy();
    registerClassOnce();

    // The origin as it is, unscaled, picks the monitor.
    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = monitorDpi_ ? monitorDpi_(monitor) : 96;
    // The divisor is a double, so 120 DPI gives 1.25 and not 1. At 144 DPI the scale is 1.5, which
    // turns an origin of 10 into 15 and a width of 1280 into 1920.
    const double scale = dpi / 96.0;

    // Passing this as the last argument lets WindowProc link the window to its object. That
    // happens during this call, so window_ is already set when it returns.
    HWND window =
        CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW & ~WS_VISIBLE,
                        scaled(origin.x, scale), scaled(origin.y, scale), scaled(size.width, scale),
                        scaled(size.height, scale), nullptr, nullptr, moduleInstance(), this);
    if (!window) return false;
    ApplyTitleBarTheme(window);
    // Called after CreateWindowExW has returned, not from WM_CREATE, so an override can measure
    // the finished window. If it answers false, the hidden window remains until Destroy.
    return HandleCreate();
}

void Win32Window::Destroy() {
    // Runs while the native window still exists, and DestroyWindow below causes a second run
    // through WM_DESTROY, so overrides must cope with repeated calls and with no window at all.
    HandleDestroy();
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    // Needed besides the call in WM_DESTROY: there the window still exists, and the system refuses
    // to unregister a class that has windows.
    unregisterClassWhenLastWindowGone();
}

// Without a window the call fails and the rectangle stays all zero.
RECT Win32Window::ClientArea() const {
    RECT area{};
    GetClientRect(window_, &area);
    return area;
}

void Win32Window::SetContent(HWND content) {
    content_ = content;
    // A window made as a top-level one becomes a proper child before it is
    // given its parent.
    const LONG_PTR style = GetWindowLongPtrW(content, GWL_STYLE);
    if (!(style & WS_CHILD)) {
        SetWindowLongPtrW(content, GWL_STYLE,
                          (style & ~(WS_POPUP | WS_OVERLAPPEDWINDOW)) | WS_CHILD);
    }
    SetParent(content, window_);
    const RECT area = ClientArea();
    // Sizes the content at once, because WM_SIZE would do so only at the next resize.
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

// True when the window was visible before the call, so the first successful show answers false.
bool Win32Window::Show() {
    return ShowWindow(window_, SW_SHOWNORMAL) != 0;
}

// WM_NCCREATE brings the object's pointer, which is kept in the window's user data and used to
// route later messages to that object's HandleMessage.
LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        // Set this early because messages sent during creation already reach HandleMessage, which
        // may use window_.
        self->window_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) return self->HandleMessage(window, message, wparam, lparam);
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object is linked
    // yet.
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // Cleared first, so a later Destroy does not destroy the same window again. This path
            // also serves a window closed by the user, where Destroy was not called.
            window_ = nullptr;
            HandleDestroy();
            unregisterClassWhenLastWindowGone();
            // Makes GetMessageW in RunHost answer 0, which ends the message loop.
            if (quitWhenClosed_) PostQuitMessage(0);
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // The suggested rectangle is already in pixels for the new DPI, so nothing is scaled
            // here. A change of size brings WM_SIZE, which then fits the content.
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            // Null during creation, when the first WM_SIZE can come before SetContent.
            if (content_) {
                const RECT area = ClientArea();
                MoveWindow(content_, area.left, area.top, area.right - area.left,
                           area.bottom - area.top, TRUE);
            }
            return 0;
        case WM_ACTIVATE:
            if (content_) SetFocus(content_);
            return 0;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            ApplyTitleBarTheme(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::HandleCreate() {
    return true;
}

void Win32Window::HandleDestroy() {}

}  // namespace norix::host::win32
