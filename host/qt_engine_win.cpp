// clang-format off
#include <windows.h>
// clang-format on

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QWindow>
#include <memory>

#include "host/app_loader.h"
#include "host/host_run.h"
#include "host/qt_engine.h"
#include "platform/app_entry.h"

namespace norix::host::win32 {
namespace {

// The application object lives to the end of the process; the host's own
// message loop drives it (Qt's timers and posted events arrive as messages
// of its own windows).
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // Qt reads the process's command line itself on Windows; this only names
    // the program.
    static int argc = 1;
    static char name[] = "NORIX";
    static char* argv[] = {name, nullptr};
    prepareApplication();
    new QApplication(argc, argv);
    // The host's window decides the end of the run.
    QApplication::setQuitOnLastWindowClosed(false);
}

// A path of the launch settings, relative to the program's folder.
QString besideProgram(const std::wstring& relative) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const QDir folder = QFileInfo(QString::fromWCharArray(self)).absoluteDir();
    return QDir::cleanPath(folder.filePath(QDir::fromNativeSeparators(
        QString::fromWCharArray(relative.c_str(), static_cast<qsizetype>(relative.size())))));
}

// The application code may keep the context for the whole run.
HostContext& hostContext() {
    static HostContext* context = new HostContext;
    return *context;
}

class QtEngine : public Engine {
  public:
    void registerPlugin(const PlatformPlugin& plugin) override { plugin.registerPlugin(); }

    void reloadSystemFonts() override {
        // Qt's own window procedure reads the fonts again on this message.
        if (view) SendMessageW(reinterpret_cast<HWND>(view->winId()), WM_FONTCHANGE, 0, 0);
    }

    void setNextFrameCallback(std::function<void()> callback) override {
        callback_ = std::move(callback);
        if (frameReady_) deliver();
    }

    // The application code reports that its first view is in the window.
    void frameReady() {
        frameReady_ = true;
        if (callback_) deliver();
    }

    QPointer<QMainWindow> view;
    // Queued calls die with it, so none reaches a released engine.
    QObject context;

  private:
    void deliver() {
        auto callback = std::move(callback_);
        callback_ = nullptr;
        QMetaObject::invokeMethod(&context, std::move(callback), Qt::QueuedConnection);
    }

    std::function<void()> callback_;
    bool frameReady_ = false;
};

class QtViewController : public EngineViewController {
  public:
    QtViewController(int width, int height, const LaunchSettings& settings) {
        ensureApplication();
        QString error;
        const AppEntryFn entry = loadAppEntry(besideProgram(settings.applicationCode), &error);
        if (!entry) {
            reportToDeveloper(error);
            return;
        }
        auto engine = std::make_unique<QtEngine>();
        engine->view = new QMainWindow(nullptr, Qt::FramelessWindowHint);
        const qreal ratio = engine->view->devicePixelRatioF();
        engine->view->resize(qRound(width / ratio), qRound(height / ratio));
        // Made now, hidden, so that the host can take it as its content.
        engine->view->winId();

        HostContext& context = hostContext();
        context.window = engine->view.data();
        context.arguments.clear();
        for (const std::string& argument : settings.entryPointArguments) {
            context.arguments.push_back(
                QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())));
        }
        QPointer<QObject> alive(&engine->context);
        QtEngine* raw = engine.get();
        context.firstFrameReady = [alive, raw] {
            if (!alive) return;
            QMetaObject::invokeMethod(
                alive.data(),
                [alive, raw] {
                    if (alive) raw->frameReady();
                },
                Qt::QueuedConnection);
        };

        bool started = false;
        try {
            started = entry(&context);
        } catch (const std::exception& e) {
            reportToDeveloper(QStringLiteral("the application code failed to start: ") +
                              QString::fromLocal8Bit(e.what()));
        } catch (...) {
            reportToDeveloper(QStringLiteral("the application code failed to start"));
        }
        if (!started) {
            delete engine->view.data();
            return;
        }
        engine_ = std::move(engine);
    }

    ~QtViewController() override {
        if (!engine_) return;
        delete engine_->view.data();
        engine_.reset();
    }

    Engine* engine() override { return engine_.get(); }

    HWND viewWindow() override {
        if (!engine_ || !engine_->view) return nullptr;
        return reinterpret_cast<HWND>(engine_->view->winId());
    }

    // The host's window is not a Qt window, so Qt's native event filters
    // (the light or dark setting follows WM_SETTINGCHANGE this way) get its
    // messages from here.
    std::optional<LRESULT> offerTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) override {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher) return std::nullopt;
        MSG native{window, message, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
        qintptr result = 0;
        if (dispatcher->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &native,
                                          &result)) {
            return static_cast<LRESULT>(result);
        }
        return std::nullopt;
    }

    void forceRedraw() override {
        if (!engine_ || !engine_->view) return;
        embedInHostWindow();
        engine_->view->update();
    }

  private:
    // Once the host made the view its content, Qt is told of its new parent
    // and shows it inside; the host window itself stays hidden until the
    // first frame.
    void embedInHostWindow() {
        if (embedded_) return;
        HWND parent = GetParent(viewWindow());
        if (!parent) return;
        embedded_ = true;
        QWindow* host = QWindow::fromWinId(reinterpret_cast<WId>(parent));
        QWindow* own = engine_->view->windowHandle();
        if (host && own) own->setParent(host);
        RECT area{};
        GetClientRect(parent, &area);
        const qreal ratio = engine_->view->devicePixelRatioF();
        engine_->view->setGeometry(0, 0, qRound((area.right - area.left) / ratio),
                                   qRound((area.bottom - area.top) / ratio));
        engine_->view->show();
    }

    std::unique_ptr<QtEngine> engine_;
    bool embedded_ = false;
};

}  // namespace

std::unique_ptr<EngineViewController> QtEngineLibrary::createViewController(
    int width, int height, const LaunchSettings& settings) {
    return std::make_unique<QtViewController>(width, height, settings);
}

UINT QtEngineLibrary::monitorDpi(HMONITOR monitor) {
    // Shcore's GetDpiForMonitor (Windows 8.1 and later), looked up at run
    // time; the screen's DPI before it.
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        using DpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
        auto dpiFor = reinterpret_cast<DpiFn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0;
        UINT y = 0;
        const bool known = dpiFor && SUCCEEDED(dpiFor(monitor, 0 /* effective */, &x, &y));
        FreeLibrary(shcore);
        if (known) return x;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void QtEngineLibrary::resynchroniseOutputStreams() {
    // Qt writes its messages through the C runtime's stderr, which the
    // console code has already reopened; nothing of its own to follow.
}

}  // namespace norix::host::win32
