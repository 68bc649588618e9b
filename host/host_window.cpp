#include "host/host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <memory>

#include "host/window_geometry.h"

namespace norix::host {
namespace {

// Queued, so that a close during start-up still ends the loop once it runs.
void quitFromLoop() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

}  // namespace

HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(kMainWindowTitle));
    // Logical units: Qt scales to the monitor itself (pass-through rounding).
    move(kMainWindowOrigin);
    resize(kMainWindowSize);
}

std::function<void()> HostWindow::firstFrameCallback() {
    QPointer<HostWindow> self(this);
    auto done = std::make_shared<std::atomic_bool>(false);
    return [self, done] {
        if (done->exchange(true)) return;
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->showNormal();
            },
            Qt::QueuedConnection);
    };
}

void HostWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) quitFromLoop();
}

}  // namespace norix::host
