// The offline gate: the view the root view puts around the whole application
// content. It follows OfflineAccess::gate: with none the application shows
// as it is; with pin the PIN lock covers it; with expired the offline-limit
// screen does. The content stays alive underneath (a cart in progress is
// still there after the unlock) but is hidden and takes no input.
//
// On the desktop the lock holds for every window of the application: dialogs
// and sheets open when it comes on are hidden and come back after the
// unlock, one opened behind it stays hidden until then, no key press reaches
// anything (a barcode scanner typing into the application included), and
// the focus returns where it was. Message bars wait while it is up.
//
// Element keys: "offline-gate"; the PIN lock "pin-lock" with "pin-title",
// "pin-name", "pin-dots" (property "filled": the digits typed),
// "pin-message", "pin-locked-note", "pin-key-0" … "pin-key-9",
// "pin-key-biometric", "pin-key-delete", "pin-unlock", "pin-sign-in-again";
// the offline-limit screen "offline-expired" with "expired-title",
// "expired-text", "expired-failed", "expired-retry", "expired-retry-busy",
// "expired-sign-in-again".
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/offline/offline_access.h"
#include "app/widgets/offline_lock_views.h"

class QGridLayout;

namespace norix {

class OfflineGate : public QWidget {
    Q_OBJECT

  public:
    using SignInAgain = std::function<QCoro::Task<>()>;

    // Takes `child` as its content.
    OfflineGate(QWidget* child, SignInAgain onSignInAgain, QWidget* parent = nullptr);
    ~OfflineGate() override;

    QWidget* child() const { return child_; }
    // The PIN lock or the offline-limit screen; null while the gate is none.
    QWidget* lockView() const { return lock_; }
    bool isCovering() const { return covering_; }

    // Builds the lock view again (language, theme).
    void rebuildLock();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct HeldWindow {
        QPointer<QWidget> window;
        bool finished = false;
    };

    void follow(Gate gate);
    void cover();
    void uncover();
    void hold(QWidget* window, bool justShown);
    bool insideLock(const QObject* object) const;
    void signInAgain();

    QPointer<QWidget> child_;
    SignInAgain onSignInAgain_;
    QGridLayout* grid_;
    QPointer<QWidget> lock_;
    Gate shown_ = Gate::none;
    bool covering_ = false;
    std::vector<std::shared_ptr<HeldWindow>> held_;
    QPointer<QWidget> focusBefore_;
    QPointer<QWidget> activeBefore_;
};

}  // namespace norix
