// The floating clock: a small face with the business's wall-clock time that
// the user drags anywhere over the main shell. It ticks once a second and
// pauses only while the main window is minimised or hidden; a window without
// focus keeps ticking, and the time is taken again at once when it shows.
//
// Element keys: "mini-clock", "mini-clock-time", "mini-clock-seconds",
// "mini-clock-suffix", "mini-clock-date", "mini-clock-size",
// "mini-clock-dock"; the layer is "floating-clock-layer".
#pragma once

#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/widgets/rebuildable.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace norix {

class MiniClock : public QFrame, public Rebuildable {
    Q_OBJECT

  public:
    explicit MiniClock(QWidget* parent = nullptr);
    void buildView() override;
    // Takes the time again and redraws.
    void tick();
    bool ticking() const;
    const QDateTime& shown() const { return time_; }
    // Where the clock goes in a window of the given size (clamped).
    QPoint placeIn(const QSize& area) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void followWindow();
    QPoint clamp(QPoint p, const QSize& area) const;

    QTimer* timer_;
    QDateTime time_;
    QPointer<QWidget> watchedWindow_;
    std::optional<QPoint> dragged_;
    std::optional<QPoint> grab_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_;
};

// The shell's page, with the floating clock over it while the clock floats.
class FloatingClockLayer : public QWidget {
    Q_OBJECT

  public:
    explicit FloatingClockLayer(QWidget* child, QWidget* parent = nullptr);
    MiniClock* clock() const { return clock_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void follow(bool floating);
    QWidget* child_;
    QPointer<MiniClock> clock_;
};

}  // namespace norix
