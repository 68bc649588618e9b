// "Offline access and security": set, change or remove the offline PIN,
// switch biometric unlock, choose the auto-lock time, and read the business's
// offline time limit with the time left. Every change goes through
// OfflineAccess at once; there is no save button. What the screen shows is
// read from OfflineAccess and the device policy each time it builds, so after
// a refused write it shows what is actually held.
//
// Element keys: "OfflineAccessScreen" (the screen), "offline-back",
// "offline-title", "offline-note", "offline-pin-row" (with "offline-pin-title"
// and "offline-pin-subtitle"), "offline-remove-pin", "offline-biometric" (the
// switch), "offline-autolock" (the drop-down), "offline-limit-heading",
// "offline-limit-text", "offline-last-connected", "offline-time-left",
// "offline-limit-note". The PIN dialog: "pin-dialog", "pin-dialog-title",
// "pin-dialog-input", "pin-dialog-ok", "pin-dialog-cancel".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <optional>

#include "app/widgets/rebuildable.h"

class QToolButton;
class QVBoxLayout;

namespace norix {

class OfflineAccessScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit OfflineAccessScreen(QWidget* parent = nullptr);

    void buildView() override;

    // The PIN flows.
    QCoro::Task<> setPin();
    QCoro::Task<> removePin();
    // A dialog asking for one PIN: the text as typed, or nothing when it was
    // cancelled or closed.
    QCoro::Task<std::optional<QString>> askPin(QString prompt);
    // A message bar for 4 seconds.
    void say(const QString& text);

    bool biometricAvailable() const { return biometricAvailable_; }

    static constexpr int kAutoLockChoices[] = {1, 5, 15, 30};
    static inline const QString kCouldNotSave = QStringLiteral("Could not save. Try again.");

  private:
    QCoro::Task<> askBiometric();
    QCoro::Task<> chooseBiometric(bool on);
    QCoro::Task<> chooseAutoLock(int minutes);

    bool biometricAvailable_ = false;
    QWidget* content_ = nullptr;
    QToolButton* back_ = nullptr;
    QVBoxLayout* column_;
};

}  // namespace norix
