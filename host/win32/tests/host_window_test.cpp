// The main window with the engine: hidden until the first frame, the engine
// first to see its messages, plugins in order, exit codes of the whole run.
#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "host/win32_host_window.h"
#include "host/win32_run.h"
#include "host/win32_text.h"
#include "test_engine.h"

using norix::host::PlatformPlugin;
using norix::host::win32::HostWindow;
using norix::host::win32::launchSettingsFor;
using norix::host::win32::RunHost;
using norix::host::win32::Win32Window;
using norix::wintest::pumpMessages;
using norix::wintest::TestEngineLibrary;

namespace {

// Drives HostWindow and RunHost against TestEngineLibrary, which logs what it is asked to do and
// can be told to fail. A case sets the engine's options before the window is created, because
// creation already starts the engine, and then checks both the log and the window. The first frame
// needs the message queue: it arrives in pumpMessages or while RunHost is running. The plugins
// register through an empty function, since the cases look at their kinds and order alone.
void nothing() {}

// Ten plugins under their kinds, registered through the engine.
const std::array<PlatformPlugin, 10> kPlugins{{
    {"character-set converter", &nothing},
    {"connectivity", &nothing},
    {"file selector", &nothing},
    {"push core", &nothing},
    {"secure storage", &nothing},
    {"geolocation", &nothing},
    {"local authentication", &nothing},
    {"printer link", &nothing},
    {"URL launcher", &nothing},
    {"share", &nothing},
}};

// Takes the kinds in table order, so comparing with the engine's log checks order as well as
// presence.
std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& p : kPlugins) out.push_back(p.kind);
    return out;
}

}  // namespace

TEST(TheWindowStaysHiddenUntilTheEnginesFirstFrame) {
    TestEngineLibrary engine;
    // 144 is one and a half times the 96 dpi of an unscaled screen, so logical and physical sizes
    // differ and a mix-up can show in the size checks.
    engine.dpi = 144;
    HostWindow window(launchSettingsFor(L"data"), engine, kPlugins);
    REQUIRE(window.Create(L"NORIX POS", {10, 10}, {1280, 720}));
    HWND handle = window.GetHandle();
    CHECK(!IsWindowVisible(handle));
    // Creation has to ask for a redraw itself: the first frame is what shows the window, so
    // without a request it could stay hidden.
    CHECK_EQ(engine.log.redraws, 1);
    CHECK_EQ(engine.log.framesDelivered, 0);

    // The view got the client area in physical pixels.
    const RECT client = window.ClientArea();
    CHECK_EQ(engine.lastWidth, int(client.right - client.left));
    CHECK_EQ(engine.lastHeight, int(client.bottom - client.top));

    pumpMessages();
    CHECK_EQ(engine.log.framesDelivered, 1);
    CHECK(IsWindowVisible(handle));
    CHECK(!IsIconic(handle));
    CHECK(!IsZoomed(handle));
}

TEST(TheEnginesViewIsTheContentAndThePluginsAreRegisteredInOrder) {
    TestEngineLibrary engine;
    HostWindow window(launchSettingsFor(L"data"), engine, kPlugins);
    REQUIRE(window.Create(L"NORIX POS", {10, 10}, {800, 600}));
    CHECK(engine.log.plugins == kinds());
    // FindWindowExW looks at direct children of the given parent, so the view has to sit right
    // under the main window.
    HWND view = FindWindowExW(window.GetHandle(), nullptr, L"NORIX_TEST_ENGINE_VIEW", nullptr);
    CHECK(view != nullptr);
}

TEST(TheEngineSeesMessagesFirstAndFontChangesReloadFonts) {
    TestEngineLibrary engine;
    HostWindow window(launchSettingsFor(L"data"), engine, kPlugins);
    REQUIRE(window.Create(L"NORIX POS", {10, 10}, {800, 600}));
    HWND handle = window.GetHandle();
    // SendMessageW returns what the window procedure returns, so this shows that the engine's
    // answer is passed back unchanged.
    CHECK_EQ(SendMessageW(handle, norix::wintest::kEngineOwnMessage, 0, 0),
             norix::wintest::kEngineOwnAnswer);
    CHECK_EQ(engine.log.fontReloads, 0);
    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    CHECK_EQ(engine.log.fontReloads, 1);
    // The reload does not take the place of the engine's own look at the message; it is still
    // offered.
    CHECK(!engine.log.offered.empty() && engine.log.offered.back() == WM_FONTCHANGE);
}

TEST(ClosingReleasesTheEngineAndQuits) {
    TestEngineLibrary engine;
    HostWindow window(launchSettingsFor(L"data"), engine, kPlugins);
    REQUIRE(window.Create(L"NORIX POS", {10, 10}, {800, 600}));
    window.QuitWhenClosed(true);
    CHECK_EQ(engine.log.controllersAlive, 1);
    // DestroyWindow delivers WM_DESTROY before it returns, so the controller has to be gone by the
    // next line without pumping messages.
    DestroyWindow(window.GetHandle());
    CHECK_EQ(engine.log.controllersAlive, 0);
    MSG message;
    // PM_REMOVE also takes the quit message off this thread's queue, where it would otherwise end
    // the message loop of a later case.
    CHECK(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(AnEngineOrViewThatCannotBeMadeFailsTheCreation) {
    // The first round fails the engine itself; the second lets the engine start and fails its
    // view, so what was already made has to be released.
    for (const bool noEngine : {true, false}) {
        TestEngineLibrary engine;
        engine.failEngine = noEngine;
        engine.failView = !noEngine;
        auto window = std::make_unique<HostWindow>(launchSettingsFor(L"data"), engine, kPlugins);
        CHECK(!window->Create(L"NORIX POS", {10, 10}, {800, 600}));
        // A failed Create may still leave a window handle. If it does, the window must not be
        // visible.
        if (window->GetHandle()) CHECK(!IsWindowVisible(window->GetHandle()));
        CHECK(engine.log.plugins.empty());
        // The window is destroyed here so that the counts below cover its cleanup. The engine is
        // declared before it and therefore outlives it.
        window.reset();
        CHECK_EQ(engine.log.controllersAlive, 0);
        CHECK_EQ(Win32Window::LiveWindowCount(), 0);
    }
}

TEST(TheLaunchSettingsNameTheDataFolderAndCarryTheArguments) {
    const auto settings = launchSettingsFor(L"data");
    CHECK(settings.assetFolder == L"data\\assets");
    CHECK(settings.unicodeDataFile == L"data\\icudtl.dat");
    CHECK(settings.applicationCode == L"data\\app.dll");
    CHECK(settings.entryPoint.empty());
    // The arguments start empty here; the process's own appear in the settings only in the RunHost
    // case below.
    CHECK(settings.entryPointArguments.empty());
}

TEST(TheRunEndsWithZeroWhenTheWindowIsClosed) {
    TestEngineLibrary engine;
    bool visibleAtClose = false;
    // RunHost does not return until the window has closed, so visibility is noted inside the
    // callback and checked afterwards. WM_CLOSE is posted, not sent, which lets the callback
    // return before the window is torn down.
    engine.afterFrame = [&](HWND view) {
        HWND main = GetAncestor(view, GA_ROOT);
        visibleAtClose = IsWindowVisible(main) != 0;
        PostMessageW(main, WM_CLOSE, 0, 0);
    };
    CHECK_EQ(RunHost(engine, kPlugins), 0);
    CHECK(visibleAtClose);
    CHECK_EQ(engine.log.controllersAlive, 0);
    CHECK_EQ(Win32Window::LiveWindowCount(), 0);
    // The application code gets this process's arguments less its name.
    CHECK(engine.lastSettings.entryPointArguments ==
          norix::host::win32::ReadCommandLineArguments());
    CHECK(engine.lastSettings.applicationCode == L"data\\app.dll");
}

TEST(TheRunEndsWithOneWhenTheEngineCannotStart) {
    TestEngineLibrary engine;
    engine.failEngine = true;
    CHECK_EQ(RunHost(engine, kPlugins), 1);
    CHECK_EQ(engine.log.framesDelivered, 0);
    CHECK_EQ(Win32Window::LiveWindowCount(), 0);
    // Takes what the failed run may have left in the queue, so that it does not reach the next
    // case.
    pumpMessages();
}
