/*
 * Plays the engine's part for the window tests and records what the host asks of it. The library
 * makes a controller that writes into the library's own EngineLog, so the library must outlive its
 * controllers. A forced redraw only posts a message to the view; when pumpMessages dispatches it,
 * the view's procedure finds its controller through the window's user data, runs the stored
 * callback and then afterFrame. Until the queue is pumped, no frame arrives.
 */
#include "test_engine.h"

namespace norix::wintest {
namespace {

constexpr UINT kFrameMessage = WM_APP + 1;
constexpr const wchar_t* kViewClass = L"NORIX_TEST_ENGINE_VIEW";

class TestEngine : public host::win32::Engine {
  public:
    explicit TestEngine(EngineLog& log) : log_(log) {}
    void registerPlugin(const host::PlatformPlugin& plugin) override {
        log_.plugins.push_back(plugin.kind);
    }
    void reloadSystemFonts() override { ++log_.fontReloads; }
    // A callback set before the previous one has run replaces it.
    void setNextFrameCallback(std::function<void()> callback) override {
        frame = std::move(callback);
    }
    std::function<void()> frame;

  private:
    EngineLog& log_;
};

class TestController : public host::win32::EngineViewController {
  public:
    TestController(TestEngineLibrary& library, bool withEngine, bool withView)
        : library_(library), engine_(library.log) {
        ++library_.log.controllersAlive;
        // The engine object exists either way; engine() answers null, which is how the host learns
        // of a failed start.
        if (!withEngine) hasEngine_ = false;
        if (withView) view_ = makeView();
    }
    ~TestController() override {
        --library_.log.controllersAlive;
        // Once the view is a child of the host's window it is destroyed with that window, so the
        // handle may already be dead here.
        if (view_ && IsWindow(view_)) DestroyWindow(view_);
    }

    host::win32::Engine* engine() override { return hasEngine_ ? &engine_ : nullptr; }
    HWND viewWindow() override { return view_; }
    std::optional<LRESULT> offerTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) override {
        library_.log.offered.push_back(message);
        if (message == kEngineOwnMessage) return kEngineOwnAnswer;
        return std::nullopt;
    }
    void forceRedraw() override {
        ++library_.log.redraws;
        // Posted, not sent, so the frame comes only after the host's creation code has returned.
        PostMessageW(view_, kFrameMessage, 0, 0);
    }

    void deliverFrame() {
        ++library_.log.framesDelivered;
        // The callback runs once.
        auto callback = std::move(engine_.frame);
        // A moved-from std::function has no specified content, so it is emptied. This comes before
        // the call, so that the callback can set one for the following frame.
        engine_.frame = nullptr;
        if (callback) callback();
        if (library_.afterFrame) library_.afterFrame(view_);
    }

  private:
    static LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == kFrameMessage) {
            auto* self =
                reinterpret_cast<TestController*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self) self->deliverFrame();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND makeView() {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW view{};
            view.lpfnWndProc = &TestController::viewProc;
            view.hInstance = GetModuleHandleW(nullptr);
            view.lpszClassName = kViewClass;
            registered = RegisterClassW(&view) != 0;
        }
        // The size asked of the library is only recorded; the view starts at 100 by 100 and as a
        // popup, which leaves both the sizing and the change to a child to SetContent.
        HWND window = CreateWindowExW(0, kViewClass, L"engine view", WS_POPUP, 0, 0, 100, 100,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return window;
    }

    TestEngineLibrary& library_;
    TestEngine engine_;
    bool hasEngine_ = true;
    HWND view_ = nullptr;
};

}  // namespace

std::unique_ptr<host::win32::EngineViewController> TestEngineLibrary::createViewController(
    int width, int height, const host::win32::LaunchSettings& settings) {
    lastWidth = width;
    lastHeight = height;
    lastSettings = settings;
    return std::make_unique<TestController>(*this, !failEngine, !failView);
}

void pumpMessages() {
    MSG message;
    // The limit counts sweeps of the queue, not messages. A waiting WM_QUIT is removed here too,
    // and dispatching it has no effect.
    for (int round = 0; round < 20; ++round) {
        bool any = false;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!any) break;
    }
}

}  // namespace norix::wintest
