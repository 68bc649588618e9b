// The title bar follows the current user's "AppsUseLightTheme".
#include <windows.h>

#include <optional>

#include "check.h"
#include "host/win32_window.h"

using norix::host::win32::TitleBarDarkFromRegistry;

namespace {

const wchar_t* const kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t* const kValue = L"AppsUseLightTheme";

// Changes the setting of the account that runs the tests, since TitleBarDarkFromRegistry reads
// that same value.
void setNumber(DWORD value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &value, sizeof(value));
}

// The size is in bytes and counts the terminator: L"0" takes (1 + 1) * 2 = 4 bytes, as many as a
// DWORD, so only the value's type tells the two apart.
void setText(const wchar_t* text) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_SZ, text,
                    static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

void removeValue() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
}

// Turns the three possible answers into distinct words, so one comparison covers both whether
// there is a value and which it is.
std::string show(std::optional<bool> dark) {
    if (!dark) return "untouched";
    return *dark ? "dark" : "light";
}

}  // namespace

TEST(TitleBarIsDarkOnlyForZeroAndUntouchedWithoutTheValue) {
    setNumber(0);
    CHECK_EQ(show(TitleBarDarkFromRegistry()), std::string("dark"));
    setNumber(1);
    CHECK_EQ(show(TitleBarDarkFromRegistry()), std::string("light"));
    setNumber(2);
    CHECK_EQ(show(TitleBarDarkFromRegistry()), std::string("light"));
    removeValue();
    CHECK_EQ(show(TitleBarDarkFromRegistry()), std::string("untouched"));
    // Only a 32-bit number counts.
    setText(L"0");
    CHECK_EQ(show(TitleBarDarkFromRegistry()), std::string("untouched"));
    removeValue();
}

TEST(ColourisationChangeReadsTheValueAgainWithoutFailing) {
    // Whatever the value, applying the theme leaves the window working.
    setNumber(0);
    norix::host::win32::Win32Window window([](HMONITOR) { return 96u; });
    REQUIRE(window.Create(L"t", {10, 10}, {300, 200}));
    // SendMessageW runs the window procedure before it returns, so the answer is the one
    // HandleMessage gives and no pumping is needed.
    CHECK_EQ(SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), LRESULT(0));
    removeValue();
    // With no value to read, ApplyTitleBarTheme returns before it sets anything, and the message
    // is still answered with 0.
    CHECK_EQ(SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), LRESULT(0));
    CHECK(IsWindow(window.GetHandle()));
}
