/*
 * Records pointer drags as strokes, paints them and exports them as an image. The pad turns
 * left-button events into start and extend calls on the controller, whose changed signal makes the
 * pad repaint. The pad keeps a plain pointer to the controller and uses it in painting, resizing
 * and mouse handling, so the controller must live at least as long as the pad does. Resizing the
 * pad stores its width in the controller, which sets the width of the export.
 */
#include "app/widgets/signature_pad.h"

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

#include "app/services/lang.h"

namespace norix {

SignatureController::SignatureController(QObject* parent) : QObject(parent) {}

void SignatureController::start(QPointF point) {
    strokes_.append(SignatureStroke{point});
    emit changed();
}

void SignatureController::extend(QPointF point) {
    // After a clear in the middle of a drag there is no stroke to extend, so further moves are
    // dropped until the next press.
    if (strokes_.isEmpty()) return;
    strokes_.last().append(point);
    emit changed();
}

void SignatureController::clear() {
    strokes_.clear();
    emit changed();
}

bool SignatureController::isEmpty() const {
    // Uses the same two-point limit as paintStrokes, so a drawing that counts as filled has at
    // least one stroke that is painted.
    for (const SignatureStroke& s : strokes_)
        if (s.size() >= 2) return false;
    return true;
}

std::optional<QString> SignatureController::toPngBase64() const {
    if (isEmpty()) return std::nullopt;
    // Rounded up so that a fractional edge keeps its pixel: a width of 300.4 gives 301.
    const int w = static_cast<int>(std::ceil(size_.width()));
    const int h = static_cast<int>(std::ceil(size_.height()));
    if (w <= 0 || h <= 0) return std::nullopt;
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so all of it is filled, including a last column that
    // size_ covers only in part.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(QPointF(0, 0), size_), Qt::white);
        paintStrokes(p, strokes_);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
    return QString::fromLatin1(png.toBase64());
}

void paintStrokes(QPainter& painter, const QList<SignatureStroke>& strokes) {
    QPen pen(Qt::black);
    pen.setWidthF(3.0);
    pen.setCapStyle(Qt::RoundCap);
    // Saved and restored so that the pen and brush don't leak into the caller's later drawing,
    // such as the pad's hint.
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const SignatureStroke& s : strokes) {
        if (s.size() < 2) continue;
        QPainterPath path(s.front());
        for (qsizetype i = 1; i < s.size(); ++i) path.lineTo(s[i]);
        painter.drawPath(path);
    }
    painter.restore();
}

SignaturePad::SignaturePad(SignatureController* controller, int height, QWidget* parent)
    : QWidget(parent), controller_(controller), height_(height) {
    setObjectName(QStringLiteral("signature-pad"));
    setFixedHeight(height_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::CrossCursor);
    // Every change repaints all strokes.
    connect(controller_, &SignatureController::changed, this,
            static_cast<void (QWidget::*)()>(&QWidget::update));
}

QSize SignaturePad::sizeHint() const {
    return {320, height_};
}

bool SignaturePad::hintShown() const {
    return controller_->isEmpty();
}

void SignaturePad::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    controller_->setSize(QSizeF(width(), SignatureController::kHeight));
}

void SignaturePad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    // The clip keeps both the white fill and the strokes inside the rounded corners.
    p.setClipPath(box);
    p.fillRect(rect(), Qt::white);
    paintStrokes(p, controller_->strokes());
    if (hintShown()) {
        QColor hint(Qt::black);
        hint.setAlphaF(0.26);
        p.setPen(hint);
        p.drawText(rect(), Qt::AlignCenter, norix::tr(QStringLiteral("Sign here")));
    }
}

void SignaturePad::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Marks that a stroke was begun here; moves without it are ignored.
    dragging_ = true;
    controller_->start(event->position());
}

void SignaturePad::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    controller_->extend(event->position());
}

void SignaturePad::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

}  // namespace norix
