/*
 * Draws an arc whose angle and length both follow from one step counter, which a timer advances
 * and wraps at the end of each cycle. Showing the widget starts the timer and hiding it stops it;
 * the counter is kept, so the arc resumes where it stood.
 */
#include "app/widgets/busy_indicator.h"

#include <QPainter>
#include <QTimer>

namespace norix {

namespace {
constexpr int kStepsPerTurn = 60;
constexpr int kStroke = 4;
}  // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_->setInterval(1000 / kStepsPerTurn);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kStepsPerTurn;
        update();
    });
}

void BusyIndicator::setColor(const QColor& c) {
    color_ = c;
    update();
}

bool BusyIndicator::isAnimating() const {
    return timer_->isActive();
}

void BusyIndicator::showEvent(QShowEvent* event) {
    timer_->start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the outline, so one stroke width less keeps the arc inside the widget.
    const int side = std::min(width(), height()) - kStroke;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen pen(color_, kStroke);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // The arc grows and shrinks while it turns, as the usual indicator does.
    const double phase = static_cast<double>(step_) / kStepsPerTurn;
    // The span goes from 40 degrees at phase 0 to 270 at phase 0.5 and back.
    const double span = 40.0 + 230.0 * (phase < 0.5 ? phase * 2 : (1.0 - phase) * 2);
    // Two whole turns per cycle, so the wrap to step 0 shows no jump; negative angles run
    // clockwise. drawArc counts in sixteenths of a degree.
    const double start = -360.0 * phase * 2;
    p.drawArc(box, static_cast<int>(start * 16), static_cast<int>(span * 16));
}

}  // namespace norix
