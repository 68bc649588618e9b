// The clock card of the management dashboard: the business's wall-clock time
// with seconds, the 12/24-hour chip, the float button, the date, a greeting,
// the branch, the online state and the shift state. It ticks once a second
// and pauses while the main window is minimised or hidden.
//
// Element keys: "smart-clock", "smart-clock-time", "smart-clock-seconds",
// "smart-clock-suffix", "smart-clock-format" (the chip), "smart-clock-float",
// "smart-clock-date", "smart-clock-greeting", "smart-clock-branch",
// "smart-clock-online", "smart-clock-shift".
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/widgets/rebuildable.h"

class QTimer;
class QVBoxLayout;

namespace norix {

class SmartClock : public QFrame, public Rebuildable {
    Q_OBJECT

  public:
    // Set once by the start-up code: tells the back-end the new choice.
    static std::function<QCoro::Task<>(bool)> onClockFormatChanged;

    explicit SmartClock(QWidget* parent = nullptr);

    // Given by the placer.
    void setOnline(bool online);
    void setShiftOpen(bool open);
    std::function<void()> onFloat;

    void buildView() override;
    void tick();
    // Flips the format, puts it into the user record in memory and tells the
    // back-end.
    void toggle();
    bool ticking() const;
    bool uses24h() const;
    const QDateTime& shown() const { return time_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void followWindow();

    QTimer* timer_;
    QDateTime time_;
    std::optional<bool> h24_;  // from the user record on first use, then the toggle's
    bool online_ = false;
    bool shiftOpen_ = false;
    QPointer<QWidget> watchedWindow_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_;
};

}  // namespace norix
