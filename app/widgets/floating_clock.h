// The floating clock: a small face with the business's wall-clock time that
// the user drags anywhere over the main shell. It ticks once a second and
// pauses only while the main window is minimised or hidden; a window without
// focus keeps ticking, and the time is taken again at once when it shows.
//
// A page marks the widgets that the clock must never cover (the sale
// screen's top-right actions) with the property FloatingClockLayer::kKeepClear;
// the clock then sits beside them, or below them when there is no room.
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
    // The same, kept off an area: beside it on its left, centred on it,
    // else below it.
    QPoint placeIn(const QSize& area, const QRect& keepClear) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void followWindow();
    QPoint clamp(QPoint p, const QSize& area) const;
    QSize laidSize() const;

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
    static constexpr const char* kKeepClear = "keepClearOfClock";

    explicit FloatingClockLayer(QWidget* child, QWidget* parent = nullptr);
    MiniClock* clock() const { return clock_; }
    // Places the clock again, off whatever the child's widgets now mark as
    // to be kept clear; the shell calls it whenever it shows another page.
    void placeClock();
    // The area the clock keeps off, in this layer's coordinates (empty when
    // nothing shown is marked).
    QRect keepClearArea();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(bool floating);
    QWidget* child_;
    QPointer<MiniClock> clock_;
    // The marked widgets whose moves and resizes place the clock again.
    QList<QPointer<QWidget>> watched_;
};

}  // namespace norix
