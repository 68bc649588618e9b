#include "host/host_run.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <cstdio>
#include <exception>

#include "host/app_loader.h"
#include "host/host_window.h"
#include "host/plugin_registration.h"
#include "platform/app_entry.h"
#include "platform/version.h"

namespace norix::host {
namespace {

QString describe(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

}  // namespace

void prepareApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral(NORIX_COMPANY_NAME));
    QCoreApplication::setApplicationName(QStringLiteral(NORIX_PRODUCT_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORIX_VERSION_TEXT));
    // Exact monitor scale (150 % stays 1.5), as the Windows window does.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void reportToDeveloper(const QString& message) {
    std::fprintf(stderr, "norix: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

int runHost(const QStringList& arguments) {
    // The application code may keep the context for the whole run; the
    // window goes first (its contents belong to the application code).
    HostContext context;
    QPointer<HostWindow> window = new HostWindow;
    const auto destroyWindow = qScopeGuard([&window] { delete window.data(); });
    // Closing is the usual end; a window that the application code destroys
    // ends the run as well.
    QObject::connect(window.data(), &QObject::destroyed, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    // The main window decides the end of the run, not the last window open.
    QApplication::setQuitOnLastWindowClosed(false);

    try {
        registerPlatformPlugins();
    } catch (const std::exception& e) {
        reportToDeveloper(QStringLiteral("a platform plugin could not be registered: ") +
                          describe(e));
        return 1;
    }

    QString error;
    const AppEntryFn entry = loadAppEntry(appLibraryPath(), &error);
    if (!entry) {
        reportToDeveloper(error);
        return 1;
    }

    context.window = window.data();
    context.arguments = arguments;
    context.firstFrameReady = window->firstFrameCallback();

    bool started = false;
    try {
        started = entry(&context);
    } catch (const std::exception& e) {
        reportToDeveloper(QStringLiteral("the application code failed to start: ") + describe(e));
        return 1;
    } catch (...) {
        reportToDeveloper(QStringLiteral("the application code failed to start"));
        return 1;
    }
    if (!started) {
        reportToDeveloper(QStringLiteral("the application code did not start"));
        return 1;
    }

    QApplication::exec();
    return 0;
}

}  // namespace norix::host
