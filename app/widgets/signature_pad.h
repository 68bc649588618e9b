// A signature drawn by dragging the pointer over a white pad. The strokes
// live in a SignatureController, which the caller keeps for as long as it
// needs the drawing (the pad may be gone by then, as after a dialog closes)
// and which exports them as a PNG image in Base64. The pad and the export
// draw through the one routine, paintStrokes, so the image shows exactly
// what the pad showed.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

namespace norix {

using SignatureStroke = QList<QPointF>;

class SignatureController : public QObject {
    Q_OBJECT

  public:
    static constexpr double kHeight = 160;

    explicit SignatureController(QObject* parent = nullptr);

    const QList<SignatureStroke>& strokes() const { return strokes_; }
    // 300 × 160 until a pad lays itself out, then the pad's width × 160.
    QSizeF size() const { return size_; }
    void setSize(QSizeF size) { size_ = size; }

    // A new stroke holding only the point.
    void start(QPointF point);
    // The point at the end of the last stroke; nothing without a stroke.
    void extend(QPointF point);
    void clear();
    // No stroke holds two points: a tap draws nothing.
    bool isEmpty() const;
    // The drawing as a white PNG of ceil(width) × ceil(height) pixels, one
    // pixel per logical pixel, in Base64; none when empty or when the image
    // cannot be encoded.
    std::optional<QString> toPngBase64() const;

  signals:
    void changed();

  private:
    QList<SignatureStroke> strokes_;
    QSizeF size_{300, kHeight};
};

// Black, 3 logical pixels wide, round ends; strokes of one point are skipped.
void paintStrokes(QPainter& painter, const QList<SignatureStroke>& strokes);

class SignaturePad : public QWidget {
    Q_OBJECT

  public:
    SignaturePad(SignatureController* controller, int height = 160, QWidget* parent = nullptr);

    SignatureController* controller() const { return controller_; }
    // The "Sign here" hint stands in the box.
    bool hintShown() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    SignatureController* controller_;
    int height_;
    bool dragging_ = false;
};

}  // namespace norix
