// The product logo at a given height. In the dark theme it sits on a white
// plate with rounded corners, so the mark keeps its colours on a dark page.
#pragma once

#include <QImage>
#include <QWidget>

namespace norix {

class BrandLogo : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kKey = QStringLiteral("brand-logo");
    static inline const QString kResource = QStringLiteral(":/brand/norix_logo.png");

    explicit BrandLogo(qreal height, QWidget* parent = nullptr);

    qreal logoHeight() const { return height_; }
    // The logo image; null only when the resource is missing.
    static const QImage& image();

    // The plate around the image in the dark theme: 0.28 h left and right,
    // 0.2 h above and below, corners of radius 0.28 h.
    static QSizeF sizeFor(qreal height, bool dark);
    static qreal plateRadius(qreal height) { return 0.28 * height; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal height_;
};

}  // namespace norix
