// The entry point the host resolves in the application code.
#include "platform/app_entry.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdio>

#include "app/main/norix_app.h"
#include "app/main/single_instance.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/services/tasks.h"

namespace norix {
namespace {

// The context is the host's; keep only what outlives the call.
QCoro::Task<> startApp(QPointer<QMainWindow> window, std::function<void()> firstFrameReady) {
    // Built apart from the co_await: g++ 12 frees the captures of a lambda
    // written inside a co_await expression twice.
    std::function<void()> runRootView = [window, firstFrameReady] {
        if (!window) return;
        window->setCentralWidget(new NorixApp());
        if (firstFrameReady) firstFrameReady();
    };
    co_await StartSequence::run(std::move(runRootView));
}

}  // namespace
}  // namespace norix

extern "C" NORIX_APP_EXPORT bool norixAppStart(norix::HostContext* context) {
    if (!context || !context->window) return false;
    if (!norix::SingleInstance::acquire()) {
        std::fprintf(stderr, "%s\n", norix::SingleInstance::kAlreadyOpenText);
        std::fflush(stderr);
        return false;
    }
    norix::installStartSteps();
    norix::startDetached(
        norix::startApp(QPointer<QMainWindow>(context->window), context->firstFrameReady),
        QStringLiteral("start"));
    return true;
}
