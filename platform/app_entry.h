// What crosses between the host program and the application code it loads
// from data/. The host owns the window; the application fills it.
#pragma once

#include <QStringList>
#include <functional>

class QMainWindow;

#if defined(_WIN32)
#define NORIX_APP_EXPORT __declspec(dllexport)
#else
#define NORIX_APP_EXPORT __attribute__((visibility("default")))
#endif

namespace norix {

struct HostContext {
    QMainWindow* window = nullptr;
    // Command-line arguments less the program name.
    QStringList arguments;
    // The application calls this once its first view is in the window; the
    // host shows the window then, never before.
    std::function<void()> firstFrameReady;
};

// Name of the exported entry point resolved by the host.
inline constexpr const char* kAppEntrySymbol = "norixAppStart";
// File name of the application code inside the program's data folder.
#if defined(_WIN32)
inline constexpr const char* kAppLibraryName = "app.dll";
#else
inline constexpr const char* kAppLibraryName = "libapp.so";
#endif

// Returns false when the application cannot start; the host then ends with 1.
using AppEntryFn = bool (*)(HostContext* context);

}  // namespace norix
