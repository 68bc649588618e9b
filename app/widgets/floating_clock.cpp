/*
 * Shows the time on a small draggable face laid over a page. The clock rebuilds its whole face on
 * each tick and when the small or big setting changes, while a filter on the top-level window
 * stops and restarts its timer. The layer makes or drops the clock as the floating setting
 * changes, and places it again after a resize, a drop or a change to a marked widget. For that the
 * layer collects the marked areas, and the clock picks a point from its last drag, the saved
 * position or a default, then steps aside and clamps.
 */
#include "app/widgets/floating_clock.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/app_theme.h"
#include "app/services/clocks.h"
#include "app/services/lang.h"
#include "app/widgets/clock_face.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {
constexpr int kMargin = 4;
// Between the clock and what it keeps off.
constexpr int kGap = 8;
const QSize kUnlaidSize(150, 56);

}  // namespace

MiniClock::MiniClock(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("mini-clock"));
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &MiniClock::tick);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    FloatingClockPrefs::mini().subscribe(this, [this](const bool&) { buildView(); });
    // The face is built from time_, so the time is taken before the first build.
    time_ = WallClock::local();
    buildView();
    timer_->start();
}

bool MiniClock::ticking() const {
    return timer_->isActive();
}

void MiniClock::tick() {
    time_ = WallClock::local();
    buildView();
}

void MiniClock::buildView() {
    if (content_) {
        // Hidden at once so that the column leaves the old face out of its size, and deleted later
        // because the rebuild can come from a click on a button inside that very face.
        content_->hide();
        content_->deleteLater();
    }
    const bool small = FloatingClockPrefs::mini().value();
    content_ = new QFrame(this);
    content_->setObjectName(QStringLiteral("mini-clock-face"));
    content_->setStyleSheet(
        QStringLiteral("QFrame#mini-clock-face { background-color: %1; border: 1px solid %2; "
                       "border-radius: 16px; }")
            .arg(AppTheme::panel().name(), AppTheme::border().name()));
    column_->addWidget(content_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(small ? 10 : 12, small ? 6 : 8, small ? 10 : 12, small ? 6 : 8);
    auto* texts = new QVBoxLayout;
    const TimeParts parts = WallClock::timeParts(time_, WallClock::uses24h());
    QHBoxLayout* line = clockTimeRow(content_, QStringLiteral("mini-clock"), parts,
                                     {small ? 16 : 20, small ? 11 : 13, 10});
    texts->addLayout(line);
    if (!small) {
        auto* date = clockText(content_, QStringLiteral("mini-clock-date"), 11, AppTheme::muted());
        date->setText(WallClock::shortDate(WallClock::dateLine(time_, Lang::current().value())));
        texts->addWidget(date);
    }
    row->addLayout(texts);
    auto* size = new QToolButton(content_);
    size->setObjectName(QStringLiteral("mini-clock-size"));
    size->setAutoRaise(true);
    size->setIcon(icon(small ? QStringLiteral("open_in_full") : QStringLiteral("close_fullscreen"),
                       16, AppTheme::muted()));
    size->setToolTip(norix::tr(QStringLiteral("Smaller / bigger")));
    connect(size, &QToolButton::clicked, this, [small] { FloatingClockPrefs::setMini(!small); });
    row->addWidget(size);
    if (!small) {
        auto* dock = new QToolButton(content_);
        dock->setObjectName(QStringLiteral("mini-clock-dock"));
        dock->setAutoRaise(true);
        dock->setIcon(icon(QStringLiteral("push_pin"), 16, AppTheme::muted()));
        dock->setToolTip(norix::tr(QStringLiteral("Put the clock back on the dashboard")));
        connect(dock, &QToolButton::clicked, this, [] { FloatingClockPrefs::setFloating(false); });
        row->addWidget(dock);
    }
    // Shown now, not when the layout gets round to it, so the size taken
    // below is the new face's.
    content_->show();
    // The layer does not hold the clock in a layout, so the clock has to fit itself to its
    // content.
    adjustSize();
}

void MiniClock::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    followWindow();
}

// Watches the top-level window: minimised or hidden pauses the clock; shown
// again takes the time at once and ticks on.
void MiniClock::followWindow() {
    QWidget* w = window();
    if (w == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    if (w) w->installEventFilter(this);
}

bool MiniClock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_) {
        const QEvent::Type t = event->type();
        if (t == QEvent::WindowStateChange || t == QEvent::Show || t == QEvent::Hide) {
            // Hide is tested by itself because a window hidden by the window system can still
            // report isVisible() as true.
            const bool paused =
                watchedWindow_->isMinimized() || !watchedWindow_->isVisible() || t == QEvent::Hide;
            if (paused) {
                timer_->stop();
            } else if (!timer_->isActive()) {
                // The face still shows the time of the pause, so it is redrawn without waiting for
                // the first interval.
                tick();
                timer_->start();
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

QSize MiniClock::laidSize() const {
    return isVisible() && width() > 0 ? size() : kUnlaidSize;
}

// Keeps the clock kMargin inside the area: in 800x600 a 150x56 clock may have x from 4 to 646 and
// y from 4 to 540. In an area too small for the clock, std::max keeps the upper bound from falling
// below the lower one, which std::clamp does not allow, and the clock sits at kMargin.
QPoint MiniClock::clamp(QPoint p, const QSize& area) const {
    const QSize s = laidSize();
    const int maxX = std::max(kMargin, area.width() - s.width() - kMargin);
    const int maxY = std::max(kMargin, area.height() - s.height() - kMargin);
    return QPoint(std::clamp(p.x(), kMargin, maxX), std::clamp(p.y(), kMargin, maxY));
}

// A drag made with this clock wins and stays in pixels; the saved position is a fraction of the
// area, so it scales with the window. With neither, an area 800 wide gives x 630.
QPoint MiniClock::placeIn(const QSize& area) const {
    QPoint p;
    if (dragged_)
        p = *dragged_;
    else if (const auto& pos = FloatingClockPrefs::position)
        p = QPoint(static_cast<int>(pos->first * area.width()),
                   static_cast<int>(pos->second * area.height()));
    else
        p = QPoint(area.width() - 170, 64);
    return clamp(p, area);
}

// In 800x600 a 150x56 clock due at (630, 64) meets a marked area of 190x40 at (600, 40). Beside
// it, x is 600 - 8 - 150 = 442 and y is 59 - 27 = 32, so the clock goes to (442, 32). Were x below
// kMargin, it would go under the area, at y 88.
QPoint MiniClock::placeIn(const QSize& area, const QRect& keepClear) const {
    const QPoint p = placeIn(area);
    const QSize s = laidSize();
    if (keepClear.isEmpty() || !QRect(p, s).intersects(keepClear)) return p;
    const QPoint beside(keepClear.left() - kGap - s.width(),
                        keepClear.center().y() - (s.height() - 1) / 2);
    if (beside.x() >= kMargin) return clamp(beside, area);
    return clamp(QPoint(p.x(), keepClear.bottom() + 1 + kGap), area);
}

void MiniClock::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) grab_ = event->position().toPoint();
    QFrame::mousePressEvent(event);
}

void MiniClock::mouseMoveEvent(QMouseEvent* event) {
    if (grab_ && parentWidget()) {
        // The event's position is relative to the clock: at (600, 64), grabbed at (20, 10) and
        // with the pointer now at (50, 15), it moves to (630, 69).
        const QPoint to = pos() + event->position().toPoint() - *grab_;
        dragged_ = clamp(to, parentWidget()->size());
        move(*dragged_);
    }
    QFrame::mouseMoveEvent(event);
}

void MiniClock::mouseReleaseEvent(QMouseEvent* event) {
    if (grab_ && parentWidget() && parentWidget()->width() > 0 && parentWidget()->height() > 0) {
        const QPoint p = dragged_.value_or(pos());
        // Saved as fractions of the parent: (200, 150) in 800x600 becomes 0.25 and 0.25. The drop
        // point is saved, not the place the clock may step aside to afterwards.
        FloatingClockPrefs::savePosition(static_cast<double>(p.x()) / parentWidget()->width(),
                                         static_cast<double>(p.y()) / parentWidget()->height());
    }
    const bool dropped = grab_.has_value();
    grab_.reset();
    // Dropped over what must stay in reach, it moves aside.
    if (dropped)
        if (auto* layer = qobject_cast<FloatingClockLayer*>(parentWidget())) layer->placeClock();
    QFrame::mouseReleaseEvent(event);
}

FloatingClockLayer::FloatingClockLayer(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
    setObjectName(QStringLiteral("floating-clock-layer"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(child_);
    FloatingClockPrefs::floating().subscribe(this, [this](const bool& on) { follow(on); });
    follow(FloatingClockPrefs::floating().value());
}

// Repeating the same value changes nothing. The clock is deleted later because its own dock button
// can ask for this, and clock_ is cleared at once so that floating again makes a new one.
void FloatingClockLayer::follow(bool floating) {
    if (!floating) {
        if (clock_) clock_->deleteLater();
        clock_ = nullptr;
        return;
    }
    if (clock_) return;
    clock_ = new MiniClock(this);
    clock_->show();
    placeClock();
}

// Besides measuring, this puts the layer's event filter on marked widgets it has not met before.
// That happens ahead of the visibility test, so a hidden one places the clock again when it shows.
// Several areas are joined into one bounding rectangle, gaps included.
QRect FloatingClockLayer::keepClearArea() {
    QRect area;
    for (QWidget* w : child_->findChildren<QWidget*>()) {
        if (!w->property(kKeepClear).toBool()) continue;
        if (!watched_.contains(w)) {
            watched_.append(w);
            w->installEventFilter(this);
        }
        if (!w->isVisibleTo(this) || w->width() <= 0) continue;
        area |= QRect(w->mapTo(this, QPoint(0, 0)), w->size());
    }
    watched_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
    return area;
}

void FloatingClockLayer::placeClock() {
    if (!clock_) return;
    clock_->move(clock_->placeIn(size(), keepClearArea()));
    clock_->raise();
}

void FloatingClockLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeClock();
}

// The clock is a child of the layer and not of child_, so moving it from here does not set off
// this filter again.
bool FloatingClockLayer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide)
        placeClock();
    return QWidget::eventFilter(watched, event);
}

}  // namespace norix
