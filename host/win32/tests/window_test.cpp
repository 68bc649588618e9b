// The base window: DPI-scaled creation, hidden at first, the message table,
// the window class's life.
#include <windows.h>

#include <memory>
#include <string>

#include "check.h"
#include "host/win32_window.h"
#include "test_engine.h"

using norix::host::win32::kWindowClassName;
using norix::host::win32::Win32Window;

namespace {

// Asks the system itself, not the flag the window code keeps, so the tests see whether the class
// is really there.
bool classRegistered() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

// Answers the same DPI for whichever monitor is asked about, which makes the scale independent of
// the test machine.
Win32Window::MonitorDpi fixedDpi(UINT dpi) {
    return [dpi](HMONITOR) { return dpi; };
}

// Screen coordinates of the whole window, frame included, which is also what the size given to
// Create describes.
RECT windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

}  // namespace

TEST(ScalesToTheMonitorDpiTruncatingTowardZero) {
    // Windows are kept within the screen: the test screen is larger than the
    // largest window asked for.
    REQUIRE(GetSystemMetrics(SM_CXSCREEN) >= 1940 && GetSystemMetrics(SM_CYSCREEN) >= 1100);
    struct Case {
        UINT dpi;
        RECT expected;  // left, top, right, bottom
    };
    // Position and size are truncated separately. At 110 DPI the right edge is 11 + 1466 = 1477,
    // while scaling the edge 1290 as a whole would give 1478.
    const Case cases[] = {
        {96, {10, 10, 10 + 1280, 10 + 720}},
        {120, {12, 12, 12 + 1600, 12 + 900}},   // 12.5 -> 12
        {144, {15, 15, 15 + 1920, 15 + 1080}},  // the main window at 150 %
        {110, {11, 11, 11 + 1466, 11 + 825}},   // 11.46, 1466.67, 825
    };
    for (const auto& c : cases) {
        Win32Window window(fixedDpi(c.dpi));
        REQUIRE(window.Create(L"NORIX POS", {10, 10}, {1280, 720}));
        const RECT got = windowRect(window.GetHandle());
        CHECK_EQ(got.left, c.expected.left);
        CHECK_EQ(got.top, c.expected.top);
        CHECK_EQ(got.right - got.left, c.expected.right - c.expected.left);
        CHECK_EQ(got.bottom - got.top, c.expected.bottom - c.expected.top);
    }
}

TEST(IsCreatedHiddenWithTheTitleAndShownNormally) {
    Win32Window window(fixedDpi(96));
    REQUIRE(window.Create(L"NORIX POS", {10, 10}, {640, 480}));
    HWND handle = window.GetHandle();
    CHECK(!IsWindowVisible(handle));
    wchar_t title[32] = {};
    GetWindowTextW(handle, title, 32);
    CHECK(std::wstring(title) == L"NORIX POS");
    CHECK(GetWindowLongPtrW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW);
    // The result of Show is not checked: ShowWindow reports whether the window was visible before,
    // which is false here.
    window.Show();
    CHECK(IsWindowVisible(handle));
    CHECK(!IsIconic(handle));
}

TEST(ContentFillsTheClientAreaAndFollowsResizes) {
    Win32Window window(fixedDpi(96));
    REQUIRE(window.Create(L"t", {10, 10}, {800, 600}));
    // Starts as a popup of another size, so the checks below hold only if SetContent changes its
    // style, its parent and its size.
    HWND content = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    REQUIRE(content);
    window.SetContent(content);
    // For a popup GetParent would answer the owner instead, so this relies on the child style as
    // well as on the parent.
    CHECK(GetParent(content) == window.GetHandle());
    CHECK(GetWindowLongPtrW(content, GWL_STYLE) & WS_CHILD);
    // Client rectangles start at 0, 0, so comparing right and bottom compares the sizes.
    auto fills = [&] {
        RECT client = window.ClientArea();
        RECT inner{};
        GetClientRect(content, &inner);
        return inner.right == client.right && inner.bottom == client.bottom;
    };
    CHECK(fills());
    // The resize sends WM_SIZE before SetWindowPos returns, so the content already has its new
    // size at the next check.
    SetWindowPos(window.GetHandle(), nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    CHECK(fills());
}

TEST(MovesToTheRectangleSuggestedOnADpiChange) {
    Win32Window window(fixedDpi(96));
    REQUIRE(window.Create(L"t", {10, 10}, {800, 600}));
    // The size matches a step from 96 to 120 DPI: 800 * 1.25 = 1000 and 600 * 1.25 = 750. The
    // handler takes the rectangle as it is and does not read the DPI in wparam.
    RECT suggested{100, 50, 100 + 1000, 50 + 750};
    SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120),
                 reinterpret_cast<LPARAM>(&suggested));
    const RECT got = windowRect(window.GetHandle());
    CHECK_EQ(got.left, 100L);
    CHECK_EQ(got.top, 50L);
    CHECK_EQ(got.right - got.left, 1000L);
    CHECK_EQ(got.bottom - got.top, 750L);
}

TEST(TheClassIsUnregisteredWhenTheLastWindowGoes) {
    // A window object left alive elsewhere would keep the class registered and spoil the checks
    // below.
    REQUIRE(Win32Window::LiveWindowCount() == 0);
    auto first = std::make_unique<Win32Window>(fixedDpi(96));
    auto second = std::make_unique<Win32Window>(fixedDpi(96));
    REQUIRE(first->Create(L"one", {10, 10}, {300, 200}));
    REQUIRE(second->Create(L"two", {20, 20}, {300, 200}));
    CHECK(classRegistered());
    // The count falls from 2 to 1, and the class goes only at 0.
    first.reset();
    CHECK(classRegistered());
    CHECK_EQ(Win32Window::LiveWindowCount(), 1);
    second.reset();
    CHECK(!classRegistered());
    CHECK_EQ(Win32Window::LiveWindowCount(), 0);

    // Registered again for the next window.
    Win32Window third(fixedDpi(96));
    CHECK(third.Create(L"three", {10, 10}, {300, 200}));
    CHECK(classRegistered());
}

// The count follows Win32Window objects, not native windows. DestroyWindow leaves it at 1, so the
// class stays; destroying the object brings it to 0, and with no window left Destroy only has the
// class to remove.
TEST(ClosingTheWindowKeepsTheClassWhileItsObjectLives) {
    auto window = std::make_unique<Win32Window>(fixedDpi(96));
    REQUIRE(window->Create(L"t", {10, 10}, {300, 200}));
    DestroyWindow(window->GetHandle());
    CHECK(window->GetHandle() == nullptr);
    CHECK(classRegistered());
    window.reset();
    CHECK(!classRegistered());
}

TEST(ClosingPostsTheQuitMessageOnlyWhenAsked) {
    // Empties the queue first, so a WM_QUIT left by an earlier test cannot be taken for one posted
    // here.
    norix::wintest::pumpMessages();
    {
        Win32Window quiet(fixedDpi(96));
        REQUIRE(quiet.Create(L"t", {10, 10}, {300, 200}));
        DestroyWindow(quiet.GetHandle());
        MSG message;
        CHECK(!PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    }
    Win32Window quitting(fixedDpi(96));
    REQUIRE(quitting.Create(L"t", {10, 10}, {300, 200}));
    // Setting this after Create is early enough, because the flag is read only when WM_DESTROY
    // arrives.
    quitting.QuitWhenClosed(true);
    DestroyWindow(quitting.GetHandle());
    MSG message;
    // Removing the message also keeps it from reaching tests that run later on this thread.
    CHECK(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    CHECK_EQ(message.wParam, WPARAM(0));
}
