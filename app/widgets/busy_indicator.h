// An indeterminate circular progress indicator: a turning arc. It only
// animates while shown.
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace norix {

class BusyIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

  public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& c);
    bool isAnimating() const;
    QSize sizeHint() const override { return {36, 36}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QColor color_{0xFF0757D8u};
    QTimer* timer_;
    int step_ = 15;  // a quarter turn in, so the first frame shows a clear arc
};

}  // namespace norix
