// A stand-in for the application code, loaded by the real host program in
// its tests. It reports what it was given on standard output, one key=value
// per line, and behaves as NORIX_FAKE_APP_MODE says:
//   start            call firstFrameReady (twice), close the window once shown
//   never-ready      never call it, close the window after a moment
//   fail             return false
//   ready-then-fail  call firstFrameReady, then return false
//   throw            throw from the entry point
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

#include "platform/app_entry.h"
#include "platform/registry.h"

namespace {

void report(const QString& key, const QString& value) {
    std::fputs((key + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The window's origin is its frame's, as for a window made by the system.
QString point(const QPoint& p) {
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

QString size(const QSize& s) {
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Reports every time the window is shown; in "start" mode it then checks that
// a second firstFrameReady does not show the window again, and closes it.
class ShowWatcher : public QObject {
  public:
    ShowWatcher(QMainWindow* window, norix::HostContext* context, bool closeAfterShow)
        : QObject(window), window_(window), context_(context), closeAfterShow_(closeAfterShow) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Spontaneous show events come from the window system (a restore from
        // minimised, for one); only a show by the program counts.
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            report(QStringLiteral("event"), QStringLiteral("show"));
            if (closeAfterShow_ && !seen_) {
                seen_ = true;
                QTimer::singleShot(0, window_, [this] { afterFirstShow(); });
            }
        }
        return false;
    }

  private:
    void afterFirstShow() {
        const auto state = window_->windowState();
        report(QStringLiteral("state"), state & Qt::WindowMinimized ? QStringLiteral("minimized")
                                                                    : QStringLiteral("normal"));
        report(QStringLiteral("shown_origin"), point(window_->pos()));
        report(QStringLiteral("shown_size"), size(window_->size()));
        window_->hide();
        context_->firstFrameReady();
        QTimer::singleShot(100, window_, [w = window_] { w->close(); });
    }

    QMainWindow* window_;
    norix::HostContext* context_;
    bool closeAfterShow_;
    bool seen_ = false;
};

}  // namespace

extern "C" NORIX_APP_EXPORT bool norixAppStart(norix::HostContext* context) {
    const QString mode = qEnvironmentVariable("NORIX_FAKE_APP_MODE");
    QMainWindow* window = context->window;
    report(QStringLiteral("entered"), mode);
    report(QStringLiteral("organization"), QCoreApplication::organizationName());
    report(QStringLiteral("application"), QCoreApplication::applicationName());
    report(QStringLiteral("version"), QCoreApplication::applicationVersion());
    report(QStringLiteral("app_data"),
           QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    report(QStringLiteral("rounding"),
           QString::number(int(QGuiApplication::highDpiScaleFactorRoundingPolicy())));
    report(QStringLiteral("plugins"),
           norix::platform::Registry::registrationOrder().join(QLatin1Char(',')));
    for (const QString& arg : context->arguments) report(QStringLiteral("arg"), arg);
    if (!window) return false;
    report(QStringLiteral("title"), window->windowTitle());
    report(QStringLiteral("visible_at_entry"), window->isVisible() ? "1" : "0");
    report(QStringLiteral("origin"), point(window->pos()));
    report(QStringLiteral("size"), size(window->size()));

    new ShowWatcher(window, context, mode == QLatin1String("start"));

    if (mode == QLatin1String("start")) {
        // Whatever state the window is in, the first frame shows it normal.
        window->setWindowState(Qt::WindowMinimized);
        context->firstFrameReady();
        context->firstFrameReady();
        return true;
    }
    if (mode == QLatin1String("never-ready")) {
        QTimer::singleShot(300, window, [window] { window->close(); });
        return true;
    }
    if (mode == QLatin1String("ready-then-fail")) {
        context->firstFrameReady();
        return false;
    }
    if (mode == QLatin1String("throw")) throw std::runtime_error("fake application failure");
    return false;
}
