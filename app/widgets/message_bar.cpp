/*
 * Shows short messages at the bottom of a window, one at a time, through a host object that is a
 * child of that window. A request passes from showFor() to show(), which queues it; showNext()
 * moves the head of the queue into a bar and starts the timer, and the timeout ends in
 * dismissCurrent(), which calls showNext() again. The held flag and the default duration are
 * static and shared by the hosts of the whole process. Everything here touches widgets, so it
 * belongs on the GUI thread.
 */
#include "app/widgets/message_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "app/services/app_theme.h"

namespace norix {

namespace {
std::chrono::milliseconds& defaultDurationRef() {
    static std::chrono::milliseconds d{4000};
    return d;
}

const char* const kHostName = "message-bar-host";

bool& heldRef() {
    static bool held = false;
    return held;
}
}  // namespace

// Tests the window the view sits in, which for a view in a dialog is the dialog itself, not the
// main window below it. A null view or a hidden window gives false.
bool isOnScreen(const QWidget* view) {
    if (!view) return false;
    // A screen covered by another on the stack still counts: it is alive in
    // the window and its report is still wanted.
    const QWidget* win = view->window();
    return win && win->isVisible();
}

// ---- MessageBar ----

MessageBar::MessageBar(const QString& text, bool error, QWidget* parent)
    : QFrame(parent),
      label_(new QLabel(this)),
      error_(error),
      background_(error ? errorColor() : normalColor()) {
    setObjectName(QStringLiteral("message-bar"));
    // The frame's own background is left out, so the corners outside the rounded shape filled by
    // paintEvent() let the window show through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    label_->setObjectName(QStringLiteral("message-bar-text"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setText(text);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(pal);
    QFont f = label_->font();
    f.setPointSizeF(AppTheme::textPoints(11));
    label_->setFont(f);
    row->addWidget(label_);
}

QString MessageBar::text() const {
    return label_->text();
}

void MessageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, background_);
}

// ---- MessageBarHost ----

MessageBarHost::MessageBarHost(QWidget* window)
    : QObject(window), window_(window), timer_(new QTimer(this)) {
    setObjectName(QString::fromLatin1(kHostName));
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &MessageBarHost::dismissCurrent);
    window->installEventFilter(this);
}

// Finding the host by name among the direct children keeps it to one per window: a second call
// returns the first host with its queue. A new host is owned by the window through the QObject
// parent.
MessageBarHost* MessageBarHost::forWindow(QWidget* window) {
    if (!window) return nullptr;
    auto* host = window->findChild<MessageBarHost*>(QString::fromLatin1(kHostName),
                                                    Qt::FindDirectChildrenOnly);
    return host ? host : new MessageBarHost(window);
}

MessageBarHost* MessageBarHost::forView(QWidget* view) {
    if (!view) return nullptr;
    // For a dialog, window() is the dialog and its parentWidget() leads to the widget it was
    // opened over, so the loop climbs through stacked dialogs until a window has no parent.
    QWidget* w = view->window();
    while (w->parentWidget()) w = w->parentWidget()->window();
    return forWindow(w);
}

bool MessageBarHost::showFor(QWidget* view, const QString& text, const MessageBarOptions& options) {
    if (!isOnScreen(view)) return false;
    forView(view)->show(text, options);
    return true;
}

std::chrono::milliseconds MessageBarHost::defaultDuration() {
    return defaultDurationRef();
}

// Reaches only later requests: show() stores the resolved duration with the entry, so bars already
// queued keep theirs.
void MessageBarHost::setDefaultDuration(std::chrono::milliseconds duration) {
    defaultDurationRef() = duration;
}

void MessageBarHost::setHeld(bool held) {
    if (heldRef() == held) return;
    // Set before the hosts are visited, because showNext() reads this flag and would refuse to
    // bring anything up on release.
    heldRef() = held;
    QList<MessageBarHost*> hosts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* host = w->findChild<MessageBarHost*>(QString::fromLatin1(kHostName),
                                                       Qt::FindDirectChildrenOnly))
            hosts.append(host);
    for (MessageBarHost* host : hosts) {
        if (!held) {
            host->showNext();
            continue;
        }
        if (!host->current_) continue;
        // Shown again in full once the lock lifts.
        host->queue_.push_front(
            {host->current_->text(), host->current_->isError(), host->shownFor_});
        host->timer_->stop();
        MessageBar* bar = host->current_;
        // Cleared before barGone() is emitted, so a slot that asks for currentBar() finds none.
        host->current_ = nullptr;
        bar->hide();
        bar->deleteLater();
        Q_EMIT host->barGone();
    }
}

bool MessageBarHost::isHeld() {
    return heldRef();
}

void MessageBarHost::show(const QString& text, const MessageBarOptions& options) {
    // Zero and negative durations both fall back to the default.
    const auto duration = options.duration.count() > 0 ? options.duration : defaultDuration();
    if (options.replaceShowing) {
        // Going to the front makes this entry the one that dismissCurrent() brings up next. The
        // replaced bar is dropped, but entries already waiting stay. While held nothing comes up,
        // and the entry waits at the head.
        queue_.push_front({text, options.error, duration});
        if (current_) {
            dismissCurrent();
            return;
        }
    } else {
        queue_.push_back({text, options.error, duration});
    }
    if (!current_) showNext();
}

// Serves both the timeout and callers. If the bar was deleted elsewhere, current_ is already null
// and the queue still moves on. A barGone() slot may call show() and bring up a bar; the
// showNext() below then returns without doing anything.
void MessageBarHost::dismissCurrent() {
    timer_->stop();
    if (current_) {
        MessageBar* bar = current_;
        current_ = nullptr;
        bar->hide();
        bar->deleteLater();
        Q_EMIT barGone();
    }
    showNext();
}

void MessageBarHost::showNext() {
    if (current_ || queue_.empty() || !window_ || heldRef()) return;
    // A copy, since pop_front() destroys the entry while its text is still needed below.
    const Pending next = queue_.front();
    queue_.pop_front();
    shownFor_ = next.duration;
    current_ = new MessageBar(next.text, next.error, window_);
    place();
    current_->show();
    current_->raise();
    timer_->start(next.duration);
    Q_EMIT barShown(next.text);
}

void MessageBarHost::place() {
    if (!current_ || !window_) return;
    // In a window 400 wide and 600 high the bar is 400 - 30 = 370 wide; if its text needs a height
    // of 46, it sits at x 15, y 600 - 10 - 46 = 544. A window narrower than 30 gives width 0
    // instead of a negative one.
    const int width = std::max(0, window_->width() - 2 * kSideMargin);
    const int height = current_->hasHeightForWidth() ? current_->heightForWidth(width)
                                                     : current_->sizeHint().height();
    current_->setGeometry(kSideMargin, window_->height() - kBottomMargin - height, width, height);
}

bool MessageBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && current_) {
        if (event->type() == QEvent::Resize) place();
        // A newly added child stacks above its siblings and could cover the bar, so the bar is
        // raised again.
        if (event->type() == QEvent::ChildAdded) current_->raise();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace norix
