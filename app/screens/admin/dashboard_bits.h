// The dashboard's small views: the tile surface, the counting number, the
// entrance of a tile and the loading placeholder, and whether the desktop asks
// for animations to be left out.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;
class QTimer;

namespace norix {

// True when the desktop asks for animations to be left out; read at every
// use. Qt 6.4 offers no such query of its own: on Windows the platform theme
// reports the system's animation setting, elsewhere it is false.
bool reduceMotion();
// Tests set this to decide the answer.
inline std::function<bool()> reduceMotionForTests;

// The surface of every tile but the clock: rounded by 18, a gentle diagonal
// gradient of the theme, a thin border, a soft shadow in the light theme and
// the child inside a padding of 16.
class DashCard : public QFrame {
    Q_OBJECT
  public:
    explicit DashCard(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* child_;
};

// A number shown through a format; a new value counts from the number on
// screen to it over 600 ms on an ease-out cubic curve (at once the first time
// and under reduced motion).
class CountUp : public QLabel {
    Q_OBJECT
  public:
    using Format = std::function<QString(double)>;
    static constexpr int kDurationMs = 600;

    CountUp(Format format, QWidget* parent = nullptr);
    void setValue(double value);
    std::optional<double> value() const { return target_; }
    double shownNumber() const { return shown_; }
    bool counting() const;

  private:
    void show(double v);

    Format format_;
    std::optional<double> target_;
    double shown_ = 0;
    QVariantAnimation* animation_;
};

// The child entering with a fade and a rise of 4 % of its height, after
// clamp(index, 0, 12) x 30 ms, over 220 ms; once per view.
class RiseIn : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDurationMs = 220;
    static constexpr int kStepMs = 30;
    static constexpr int kMaxSteps = 12;

    RiseIn(int index, QWidget* child, QWidget* parent = nullptr);
    static int delayFor(int index);

    QWidget* child() const { return child_; }
    bool started() const { return started_; }
    // The animation has begun (after its delay) or was set to its end.
    bool running() const;
    double progress() const { return progress_; }
    int delayMs() const { return delayFor(index_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void apply(double progress);

    int index_;
    QWidget* child_;
    bool started_ = false;
    double progress_ = 0;
    QTimer* delay_;
    QVariantAnimation* animation_;
};

// A block whose colour pulses between 30 % and 80 % of the way from the
// theme's muted surface to a faint tint of its text colour, 1100 ms each
// way; still under reduced motion.
class Skeleton : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDurationMs = 1100;

    explicit Skeleton(int height, QWidget* parent = nullptr);
    bool pulsing() const;
    double phase() const { return phase_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool started_ = false;
    double phase_ = 0;
    QVariantAnimation* animation_;
};

}  // namespace norix
