/*
 * Puts a lock view over the application content and takes it away again as the gate value changes.
 * Changes arrive in follow, which swaps the lock view, calls cover when leaving none and uncover
 * when returning to it. In between, a filter on the application object drops input aimed outside
 * the lock and passes newly shown windows to hold. cover and the filter fill held_, from which
 * uncover brings windows back. A switch from pin to expired skips cover, so the focus recorded
 * first is kept.
 */
#include "app/widgets/offline_gate.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QTimer>
#include <algorithm>

#include "app/services/api_service.h"
#include "app/services/tasks.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/offline_lock_views.h"

namespace norix {

// ---- OfflineGate ----

OfflineGate::OfflineGate(QWidget* child, SignInAgain onSignInAgain, QWidget* parent)
    : QWidget(parent), child_(child), onSignInAgain_(std::move(onSignInAgain)) {
    setObjectName(QStringLiteral("offline-gate"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
    if (child) grid_->addWidget(child, 0, 0);
    OfflineAccess::gate().subscribe(this, [this](Gate g) { follow(g); });
    // The current value is followed once by hand as well, so a gate already closed at construction
    // is covered; a repeated value does nothing.
    follow(OfflineAccess::gate().value());
}

OfflineGate::~OfflineGate() {
    // setHeld is static, so its effect outlives this object; a gate destroyed while it covers has
    // to undo it.
    if (covering_) {
        qApp->removeEventFilter(this);
        MessageBarHost::setHeld(false);
    }
}

void OfflineGate::rebuildLock() {
    if (lock_) rebuildViews(lock_);
}

void OfflineGate::signInAgain() {
    if (onSignInAgain_) startDetached(onSignInAgain_(), QStringLiteral("sign in again"));
}

void OfflineGate::follow(Gate gate) {
    // The same value again keeps the present lock, and with it the digits typed so far.
    if (gate == shown_) return;
    shown_ = gate;
    if (lock_) {
        QWidget* old = lock_;
        lock_ = nullptr;
        old->hide();
        // Deleted later, since the change can come from a call the lock itself is making:
        // PinLock::submit waits for the unlock that opens the gate.
        old->deleteLater();
    }
    if (gate == Gate::none) {
        uncover();
        return;
    }
    // A fresh view, with fresh state, every time.
    auto again = [this] { signInAgain(); };
    if (gate == Gate::pin)
        lock_ = new PinLock(again, this);
    else
        lock_ = new Expired(again, this);
    grid_->addWidget(lock_, 0, 0);
    lock_->show();
    if (!covering_) cover();
    // Comes after cover, which records the focus widget to return to; done earlier, the lock
    // itself would be recorded.
    lock_->setFocus(Qt::OtherFocusReason);
}

void OfflineGate::cover() {
    covering_ = true;
    focusBefore_ = QApplication::focusWidget();
    activeBefore_ = QApplication::activeWindow();
    MessageBarHost::setHeld(true);
    qApp->installEventFilter(this);
    if (child_) child_->hide();
    QWidget* own = window();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == own || !w->isVisible() || w->windowType() == Qt::Desktop) continue;
        if (w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup) {
            // Menus and tips of the content close; they are not brought back.
            w->hide();
            continue;
        }
        hold(w, false);
    }
    if (own != this && own->isVisible()) own->activateWindow();
}

// Keeps one entry per window, so a window held twice is restored once and its finished signal is
// connected once. justShown is false from cover and true from the event filter.
void OfflineGate::hold(QWidget* w, bool justShown) {
    auto found =
        std::find_if(held_.begin(), held_.end(), [w](const auto& h) { return h->window == w; });
    std::shared_ptr<HeldWindow> entry;
    if (found != held_.end()) {
        entry = *found;
    } else {
        entry = std::make_shared<HeldWindow>();
        entry->window = w;
        held_.push_back(entry);
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            // A dialog closed while held is not brought back.
            std::weak_ptr<HeldWindow> weak = entry;
            // The weak pointer lets the entry go when uncover drops the list; a dialog that
            // finishes after that changes nothing.
            connect(dialog, &QDialog::finished, this, [weak] {
                if (auto e = weak.lock()) e->finished = true;
            });
        }
    }
    // A dialog that finished and then opened again behind the lock counts as open again.
    entry->finished = false;
    if (!justShown) {
        w->hide();
        return;
    }
    // Shown behind the lock: kept off the screen now, hidden once its show
    // has finished.
    w->setAttribute(Qt::WA_DontShowOnScreen, true);
    QPointer<QWidget> p(w);
    QTimer::singleShot(0, this, [p] {
        // A cleared attribute means uncover ran before this timer, and the window must stay
        // visible.
        if (!p || !p->testAttribute(Qt::WA_DontShowOnScreen)) return;
        p->hide();
        p->setAttribute(Qt::WA_DontShowOnScreen, false);
    });
}

void OfflineGate::uncover() {
    if (!covering_) return;
    // False before any show below, so the filter does not hold the same windows again.
    covering_ = false;
    qApp->removeEventFilter(this);
    if (child_) child_->show();
    // After a sign-out nothing of the old session comes back.
    const bool signedIn = ApiServiceToken::signedIn();
    // Taken out first, so handlers run by the shows and closes below cannot alter the list being
    // walked.
    const auto held = std::move(held_);
    held_.clear();
    for (const auto& h : held) {
        QWidget* w = h->window;
        if (!w) continue;
        w->setAttribute(Qt::WA_DontShowOnScreen, false);
        if (h->finished) continue;
        if (!signedIn) {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
            continue;
        }
        // A window whose deferred hide has not run yet counts as visible but was kept off the
        // screen; a plain show would do nothing, so it is hidden first.
        if (w->isVisible()) w->hide();
        w->show();
    }
    MessageBarHost::setHeld(false);
    if (activeBefore_ && activeBefore_->isVisible()) activeBefore_->activateWindow();
    if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled())
        focusBefore_->setFocus(Qt::OtherFocusReason);
    focusBefore_ = nullptr;
    activeBefore_ = nullptr;
}

bool OfflineGate::insideLock(const QObject* object) const {
    if (!lock_ || !object || !object->isWidgetType()) return false;
    const auto* w = static_cast<const QWidget*>(object);
    return w == lock_ || lock_->isAncestorOf(w);
}

bool OfflineGate::eventFilter(QObject* watched, QEvent* event) {
    if (!covering_) return false;
    switch (event->type()) {
        case QEvent::Show: {
            if (!watched->isWidgetType()) return false;
            auto* w = static_cast<QWidget*>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && w != window() && type != Qt::ToolTip && type != Qt::Desktop)
                hold(w, true);
            return false;
        }
        // No key reaches anything while the lock is up, a scanner's included;
        // taking the shortcut override also keeps every shortcut from firing.
        case QEvent::ShortcutOverride:
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Windows pass their input on to their widgets: judge it there.
            if (!watched->isWidgetType()) return false;
            return !insideLock(watched);
        default:
            return false;
    }
}

}  // namespace norix
