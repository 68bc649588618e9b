/*
 * Draws a button for the mode the user is not in, and on a press asks the session to change to it.
 * Changes of user, language, theme, text scale, icon size and window width lead to redraw(), which
 * works out visibility, text and shape afresh from the shared services. The window is watched
 * through an event filter that showEvent() installs, as the button may be placed in its final
 * window only after construction. switchMode() is a coroutine, so the button may be gone by the
 * time it resumes.
 */
#include "app/widgets/mode_switch_fab.h"

#include <QEvent>

#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

const QString kCashier = QStringLiteral("cashier");
const QString kManagement = QStringLiteral("management");

}  // namespace

ModeSwitchFab::ModeSwitchFab(QWidget* parent) : QPushButton(parent) {
    setObjectName(kKey);
    setProperty("fab", true);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this,
            [this] { startDetached(switchMode(), QStringLiteral("mode switch")); });
    Session::user().subscribe(this, [this](const Json&) { redraw(); });
    Lang::current().subscribe(this, [this](const QString&) { redraw(); });
    AppTheme::changes().listen(this, [this] { redraw(); });
    DisplayPrefs::textScale().subscribe(this, [this](double) { redraw(); });
    DisplayPrefs::iconSize().subscribe(this, [this](double) { redraw(); });
    redraw();
}

QString ModeSwitchFab::targetMode() {
    return Session::mode() == kCashier ? kManagement : kCashier;
}

void ModeSwitchFab::redraw() {
    // The flag records that the button was hidden here for want of modes, so the end of this
    // function can tell that from a parentless button its owner has not shown yet.
    if (!Session::canSwitchMode()) {
        hiddenForModes_ = true;
        hide();
        return;
    }
    const QString target = targetMode();
    const bool toCashier = target == kCashier;
    // The limit is inclusive: a window 600 wide gets the label, one 599 wide gets the round shape.
    const bool extended = window()->width() >= kExtendedMinWidth;
    setProperty("targetMode", target);
    setProperty("extended", extended);
    setToolTip(norix::tr(toCashier ? QStringLiteral("Switch to Cashier Mode")
                                   : QStringLiteral("Switch to Management Mode")));
    setAccessibleName(toolTip());
    const int size = static_cast<int>(DisplayPrefs::iconSize().value());
    setIcon(norix::icon(QStringLiteral("swap_horiz"), size, AppTheme::onPrimary()));
    setIconSize(QSize(size, size));
    if (extended) {
        setText(norix::tr(toCashier ? QStringLiteral("Cashier Mode")
                                    : QStringLiteral("Management Mode")));
        setStyleSheet(QString());
        setMinimumSize(0, 56);
        // Lifts the limits left by setFixedSize(56, 56) in the round shape, which would otherwise
        // keep the button at 56 wide and cut off its label.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        adjustSize();
    } else {
        setText(QString());
        // A radius of 28 is half the fixed side of 56, which turns the square into a circle.
        setStyleSheet(QStringLiteral("QPushButton { border-radius: 28px; padding: 0px; }"));
        setFixedSize(56, 56);
    }
    // A button without a parent is a window of its own: its owner shows it.
    if (isHidden() && (parentWidget() || hiddenForModes_)) show();
    hiddenForModes_ = false;
}

void ModeSwitchFab::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    watchWindow();
}

void ModeSwitchFab::watchWindow() {
    QWidget* w = window();
    // Hiding and showing again in the same window ends here, so the filter is not reinstalled and
    // no extra redraw runs.
    if (w == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    // A button that is its own window is not filtered: redraw() may resize it, and that resize
    // would call redraw() again.
    if (w != this) w->installEventFilter(this);
    redraw();
}

bool ModeSwitchFab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) redraw();
    return QPushButton::eventFilter(watched, event);
}

QCoro::Task<> ModeSwitchFab::switchMode() {
    // Taken before the first suspension and tested after it; past that point no member may be
    // touched until the test has passed.
    auto alive = stillShown(this);
    const QString target = targetMode();
    QString failure;
    try {
        co_await Session::changeMode(target);
    } catch (const TransportFailure&) {
        failure = norix::tr(QStringLiteral("No connection"));
    } catch (const NetworkUnavailable&) {
        failure = norix::tr(QStringLiteral("No connection"));
    } catch (const std::exception&) {
        failure = norix::tr(QStringLiteral("Your role cannot use that mode."));
    }
    if (!alive) co_return;
    if (!failure.isEmpty()) {
        toast(this, failure);
        co_return;
    }
    Navigator* navigator = Navigator::of(this);
    // The nearest enclosing navigator comes first, then the application's. With neither, the mode
    // has changed but no screen is opened.
    if (!navigator) navigator = Navigator::current();
    // A new shell, reached by its route, opens with the tabs of the new mode.
    if (navigator) navigator->pushNamedAndRemoveAll(QStringLiteral("/main"));
}

}  // namespace norix
