/*
 * Paints the tile surface and drives three timed effects, each through a QVariantAnimation whose
 * valueChanged signal feeds a handler that stores the value and redraws. CountUp starts its run
 * from setValue, while RiseIn and Skeleton wait for a show event. All three ask reduceMotion
 * before they animate and otherwise jump to the end or stay still. The painted colours are read
 * from AppTheme at each paint.
 */
#include "app/screens/admin/dashboard_bits.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/services/app_theme.h"

namespace norix {

bool reduceMotion() {
    // A set hook decides the answer on every platform, Windows included; an empty one falls
    // through to the system.
    if (reduceMotionForTests) return reduceMotionForTests();
#ifdef _WIN32
    // The Windows platform theme fills Qt's effect flags from the system's
    // "animate controls and elements" setting.
    return !QApplication::isEffectEnabled(Qt::UI_General);
#else
    return false;
#endif
}

// --- DashCard ---

DashCard::DashCard(QWidget* child, QWidget* parent) : QFrame(parent), child_(child) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->addWidget(child);
    // The shadow is settled here, once, while paintEvent reads the theme at each paint; a card has
    // to be built anew to gain or lose it.
    if (!AppTheme::dark()) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 28));
        setGraphicsEffect(shadow);
    }
}

void DashCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::dark();
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    const QColor a = AppTheme::panel();
    const QColor b = dark ? a.lighter(112) : AppTheme::panel2();
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    QPainterPath path;
    // The half-pixel inset keeps the 1 wide border inside the widget: at width 100 the path runs
    // from 0.5 to 99.5 and its stroke covers 0 to 100.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p.fillPath(path, g);
    p.setPen(QPen(AppTheme::border(), 1));
    p.drawPath(path);
}

// --- CountUp ---

CountUp::CountUp(Format format, QWidget* parent)
    : QLabel(parent), format_(std::move(format)), animation_(new QVariantAnimation(this)) {
    setTextFormat(Qt::PlainText);
    animation_->setDuration(kDurationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { show(v.toDouble()); });
}

// Runs for every step of a count, so the format must cope with fractions between two whole values.
void CountUp::show(double v) {
    shown_ = v;
    setText(format_(v));
}

void CountUp::setValue(double value) {
    const bool first = !target_;
    // A repeated target is ignored only at rest; during a count it starts a new run from the
    // number on screen.
    if (!first && *target_ == value && !counting()) return;
    target_ = value;
    animation_->stop();
    if (first || reduceMotion()) {
        show(value);
        return;
    }
    // Starting from the shown number avoids a jump: if 200 arrives while a count to 100 stands at
    // 40, it goes on from 40 to 200.
    animation_->setStartValue(shown_);
    animation_->setEndValue(value);
    animation_->start();
}

bool CountUp::counting() const {
    return animation_->state() == QAbstractAnimation::Running;
}

// --- RiseIn ---

RiseIn::RiseIn(int index, QWidget* child, QWidget* parent)
    : QWidget(parent),
      index_(index),
      child_(child),
      delay_(new QTimer(this)),
      animation_(new QVariantAnimation(this)) {
    child_->setParent(this);
    // Needed because setParent hides the widget it moves.
    child_->show();
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    delay_->setSingleShot(true);
    animation_->setDuration(kDurationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { apply(v.toDouble()); });
    // The timer belongs to the view: a view gone before its delay ends never
    // starts its animation.
    connect(delay_, &QTimer::timeout, this, [this] {
        if (isVisible()) animation_->start();
    });
}

int RiseIn::delayFor(int index) {
    // Index 3 waits 90 ms; 12 and above wait 360 ms, so a long list is not held back; a negative
    // index waits 0.
    return std::clamp(index, 0, kMaxSteps) * kStepMs;
}

bool RiseIn::running() const {
    return animation_->state() == QAbstractAnimation::Running || progress_ >= 1.0;
}

void RiseIn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    // Set before the delay, so hiding and showing the view again does not replay the entrance.
    started_ = true;
    if (reduceMotion()) {
        apply(1.0);
        return;
    }
    const int wait = delayFor(index_);
    if (wait == 0)
        animation_->start();
    else
        delay_->start(wait);
}

void RiseIn::apply(double progress) {
    progress_ = progress;
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect()))
        fade->setOpacity(progress);
    // The offset shrinks to zero as progress reaches 1: a height of 200 gives 8 pixels at 0, 4 at
    // 0.5 and 0 at the end. The child keeps its full size throughout.
    const int rise = static_cast<int>(std::lround(height() * 0.04 * (1.0 - progress)));
    child_->setGeometry(0, rise, width(), height());
}

void RiseIn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    apply(progress_);
}

QSize RiseIn::sizeHint() const {
    // No layout manages the child, so the size queries are passed on by hand; without them an
    // outer layout would not learn what the child needs.
    return child_->sizeHint();
}

QSize RiseIn::minimumSizeHint() const {
    return child_->minimumSizeHint();
}

bool RiseIn::hasHeightForWidth() const {
    return child_->hasHeightForWidth();
}

int RiseIn::heightForWidth(int width) const {
    return child_->hasHeightForWidth() ? child_->heightForWidth(width)
                                       : child_->sizeHint().height();
}

// --- Skeleton ---

Skeleton::Skeleton(int height, QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_->setDuration(2 * kDurationMs);
    animation_->setStartValue(0.0);
    // One loop holds both ways, up to 1 at 1100 ms and back to 0 at 2200 ms; equal ends let the
    // endless loop repeat without a jump.
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setEndValue(0.0);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        phase_ = v.toDouble();
        update();
    });
}

bool Skeleton::pulsing() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void Skeleton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reduced motion leaves started_ unset, so a later show asks again.
    if (started_ || reduceMotion()) return;
    started_ = true;
    animation_->start();
}

void Skeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = AppTheme::panel2();
    QColor tint = AppTheme::text();
    tint.setAlphaF(0.12);
    // Mix of the muted surface and the translucent tint laid over it.
    const double t = 0.3 + 0.5 * phase_;
    // With t between 0.3 and 0.8 the tint's share runs from about 0.036 to 0.096. Mixing by hand
    // gives an opaque colour.
    const double a = tint.alphaF() * t;
    const QColor c = QColor::fromRgbF(base.redF() * (1 - a) + tint.redF() * a,
                                      base.greenF() * (1 - a) + tint.greenF() * a,
                                      base.blueF() * (1 - a) + tint.blueF() * a);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, c);
}

}  // namespace norix
