/*
 * Shows a clock card that is rebuilt as a whole whenever something on it changes. The timer calls
 * tick, which stores the time and calls buildView; the online and shift setters and the format
 * toggle end in buildView too. Each build replaces content_ and everything in it, so pointers to
 * the inner labels and buttons must not be kept from one build to the next. An event filter on the
 * top-level window stops and restarts the timer.
 */
#include "app/widgets/smart_clock.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/clocks.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/clock_face.h"
#include "app/widgets/icons.h"

namespace norix {

// One function shared by all clock cards. It is empty until assigned, so toggle tests it before
// calling.
std::function<QCoro::Task<>(bool)> SmartClock::onClockFormatChanged;

namespace {
const QColor kGreen(0xFF22C55Eu);
const QColor kRedAccent(0xFFFF5252u);

QLabel* iconLabel(QWidget* parent, const QString& name, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setPixmap(iconPixmap(name, 16, colour, parent->devicePixelRatioF()));
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}
}  // namespace

SmartClock::SmartClock(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("smart-clock"));
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &SmartClock::tick);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // The time and column_ must both be set before the first buildView, which formats the one and
    // fills the other.
    time_ = WallClock::local();
    buildView();
    timer_->start();
}

void SmartClock::setOnline(bool online) {
    // An unchanged state returns early and spares a full rebuild; setShiftOpen does the same.
    if (online_ == online) return;
    online_ = online;
    buildView();
}

void SmartClock::setShiftOpen(bool open) {
    if (shiftOpen_ == open) return;
    shiftOpen_ = open;
    buildView();
}

bool SmartClock::ticking() const {
    return timer_->isActive();
}

bool SmartClock::uses24h() const {
    // Until toggle sets h24_, each call asks WallClock again, so a change there shows at the next
    // build. After that the card's own choice wins.
    return h24_.value_or(WallClock::uses24h());
}

void SmartClock::tick() {
    time_ = WallClock::local();
    buildView();
}

void SmartClock::toggle() {
    // Flips what the card shows now, which may still come from WallClock, rather than h24_, which
    // may be unset.
    const bool next = !uses24h();
    h24_ = next;
    // Rebuilt before anything is stored or sent, so the card's new format does not wait for the
    // back-end.
    buildView();
    // A copy is changed and then set back whole. If the session holds no object, the record is
    // left alone and the choice still goes to Prefs and the back-end.
    Json record = Session::user().value();
    if (record.is_object()) {
        record["clock_24h"] = next;
        Session::user().set(record);
    }
    Prefs::setBool(QStringLiteral("clock_24h"), next);
    if (onClockFormatChanged)
        startDetached(onClockFormatChanged(next), QStringLiteral("clock format"));
}

void SmartClock::buildView() {
    // Null only on the first build, from the constructor.
    if (content_) {
        // Out of the tree at once, so nothing finds the old face; deleted
        // later, as a click on it may still be running.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    // Colours are read at each build, so a changed theme shows at the next tick without a signal
    // of its own.
    const bool dark = AppTheme::dark();
    const QColor text = AppTheme::text();
    const QColor muted = AppTheme::muted();
    content_ = new QFrame(this);
    content_->setObjectName(QStringLiteral("smart-clock-card"));
    content_->setStyleSheet(
        QStringLiteral("QFrame#smart-clock-card { border: 1px solid %1; border-radius: 20px;"
                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 "
                       "%3); }")
            .arg(AppTheme::border().name(),
                 dark ? QStringLiteral("#0f2250") : QStringLiteral("#ffffff"),
                 dark ? QStringLiteral("#091a3e") : QStringLiteral("#eaf7ff")));
    if (!dark) {
        auto* shadow = new QGraphicsDropShadowEffect(content_);
        shadow->setColor(QColor(0x14000000u));
        shadow->setOffset(0, 6);
        shadow->setBlurRadius(16);
        content_->setGraphicsEffect(shadow);
    }
    column_->addWidget(content_);
    auto* card = new QVBoxLayout(content_);
    card->setContentsMargins(20, 16, 20, 16);

    // Time, date and greeting all come from the stored time_, so they can't disagree when a build
    // runs across midnight or a full hour.
    const TimeParts parts = WallClock::timeParts(time_, uses24h());
    QHBoxLayout* row =
        clockTimeRow(content_, QStringLiteral("smart-clock"), parts, {44, 22, 13}, Qt::AlignBottom);
    // The stretch pushes the two buttons to the right edge.
    row->addStretch(1);
    auto* format = new QToolButton(content_);
    format->setObjectName(QStringLiteral("smart-clock-format"));
    format->setText(uses24h() ? QStringLiteral("24h") : QStringLiteral("12h"));
    format->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 10px;"
                                         " padding: 2px 8px; color: %2; background: transparent; }")
                              .arg(AppTheme::border().name(), text.name()));
    connect(format, &QToolButton::clicked, this, [this] { toggle(); });
    row->addWidget(format, 0, Qt::AlignTop);
    auto* floatButton = new QToolButton(content_);
    floatButton->setObjectName(QStringLiteral("smart-clock-float"));
    floatButton->setAutoRaise(true);
    floatButton->setIcon(icon(QStringLiteral("picture_in_picture_alt"), 20, muted));
    floatButton->setToolTip(norix::tr(QStringLiteral("Float the clock over every screen")));
    // onFloat is looked up at the click, so it may be set after the card is built; while it is
    // empty the button does nothing.
    connect(floatButton, &QToolButton::clicked, this, [this] {
        if (onFloat) onFloat();
    });
    row->addWidget(floatButton, 0, Qt::AlignTop);
    card->addLayout(row);

    auto* date = clockText(content_, QStringLiteral("smart-clock-date"), 11, muted);
    date->setText(WallClock::dateLine(time_, Lang::current().value()));
    card->addWidget(date);
    auto* greeting = clockText(content_, QStringLiteral("smart-clock-greeting"), 18, text);
    QFont g = greeting->font();
    g.setWeight(QFont::DemiBold);
    greeting->setFont(g);
    greeting->setText(WallClock::greeting(time_.time().hour()) + QStringLiteral(" 👋"));
    card->addWidget(greeting);

    auto* facts = new QHBoxLayout;
    const QString branch = toText(Session::user().value(), "branch_name");
    // Without a branch name the icon, text and gap are all left out, and the row starts with the
    // online dot.
    if (!branch.isEmpty()) {
        facts->addWidget(iconLabel(content_, QStringLiteral("storefront"), muted));
        auto* b = clockText(content_, QStringLiteral("smart-clock-branch"), 11, text);
        b->setText(branch);
        facts->addWidget(b);
        facts->addSpacing(12);
    }
    auto* dot = new QLabel(content_);
    // A radius of 4 on a fixed 8 by 8 label makes a full circle.
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                           .arg((online_ ? kGreen : kRedAccent).name()));
    facts->addWidget(dot);
    auto* online = clockText(content_, QStringLiteral("smart-clock-online"), 11, text);
    online->setText(online_ ? norix::tr(QStringLiteral("Online"))
                            : norix::tr(QStringLiteral("Offline")));
    facts->addWidget(online);
    // Only an open shift is shown; a closed one adds nothing to the row.
    if (shiftOpen_) {
        facts->addSpacing(12);
        facts->addWidget(iconLabel(content_, QStringLiteral("lock_open"), kGreen));
        auto* shift = clockText(content_, QStringLiteral("smart-clock-shift"), 11, kGreen);
        shift->setText(norix::tr(QStringLiteral("Shift open")));
        facts->addWidget(shift);
    }
    facts->addStretch(1);
    card->addLayout(facts);
}

void SmartClock::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // The card may have been placed in another window since it was last shown, so the watched
    // window is checked at every show.
    followWindow();
}

void SmartClock::followWindow() {
    QWidget* w = window();
    if (w == watchedWindow_) return;
    // The old filter goes before the new one is installed, so one window at a time drives the
    // timer. The QPointer turns null if that window was destroyed, and the removal is then
    // skipped.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    if (w) w->installEventFilter(this);
}

// Minimised or hidden pauses the card; shown again takes the time at once.
bool SmartClock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_) {
        const QEvent::Type t = event->type();
        if (t == QEvent::WindowStateChange || t == QEvent::Show || t == QEvent::Hide) {
            // A Hide event pauses by itself, whatever isVisible reports while the event is being
            // delivered.
            const bool paused =
                watchedWindow_->isMinimized() || !watchedWindow_->isVisible() || t == QEvent::Hide;
            if (paused) {
                // Only the timer stops; the setters still rebuild the card while it is paused,
                // with the last stored time.
                timer_->stop();
            } else if (!timer_->isActive()) {
                // Reached only when the timer was stopped. Maximising a visible window also sends
                // WindowStateChange, but finds the timer active and causes no extra rebuild.
                tick();
                timer_->start();
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace norix
