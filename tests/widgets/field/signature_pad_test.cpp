// The signature pad driven by real mouse drags, and its PNG export read back
// pixel by pixel.
#include "app/widgets/signature_pad.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace norix {
namespace {

// Decodes the export the way a receiver would, from base64 text to PNG. A null image means there
// was nothing to export, or that the text was not a valid PNG.
QImage exported(const SignatureController& c) {
    const std::optional<QString> text = c.toPngBase64();
    if (!text) return {};
    return QImage::fromData(QByteArray::fromBase64(text->toLatin1()), "PNG");
}

// Leaves room for smoothing at the edges of a line: each channel must be below 100 of 255, not
// exactly 0.
bool dark(QRgb px) {
    return qRed(px) < 100 && qGreen(px) < 100 && qBlue(px) < 100;
}

class SignaturePadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pad is given a pointer to the controller, which is declared first and so is
        // destroyed after it.
        pad = std::make_unique<SignaturePad>(&controller, 160);
        pad->resize(320, 160);
        pad->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pad.get()));
    }
    SignatureController controller;
    std::unique_ptr<SignaturePad> pad;
};

TEST_F(SignaturePadTest, TapsAloneDrawNothing) {
    QTest::mouseClick(pad.get(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(pad.get(), Qt::LeftButton, {}, QPoint(80, 90));
    // Each tap adds a stroke of one point. Two strokes with no line between any points still count
    // as empty, so the stroke count and isEmpty() answer different questions.
    EXPECT_EQ(controller.strokes().size(), 2);
    EXPECT_TRUE(controller.isEmpty());
    EXPECT_TRUE(pad->hintShown());
    EXPECT_EQ(controller.toPngBase64(), std::nullopt);
}

TEST_F(SignaturePadTest, ADragOfTwoPositionsExportsOneBlackLineOnWhite) {
    QSignalSpy changes(&controller, &SignatureController::changed);
    QTest::mousePress(pad.get(), Qt::LeftButton, {}, QPoint(40, 80));
    QTest::mouseMove(pad.get(), QPoint(200, 80));
    QTest::mouseRelease(pad.get(), Qt::LeftButton, {}, QPoint(200, 80));
    // One change for the press and one for the move. The release is at the position of the last
    // move and adds neither a point nor a signal.
    EXPECT_EQ(changes.count(), 2);
    ASSERT_EQ(controller.strokes().size(), 1);
    EXPECT_EQ(controller.strokes()[0].size(), 2);
    EXPECT_FALSE(controller.isEmpty());
    EXPECT_FALSE(pad->hintShown());

    const QImage image = exported(controller);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 160));
    // The line runs along y = 80 from x = 40 to 200, so 120 lies on it and 250, checked further
    // down, is past its end.
    EXPECT_TRUE(dark(image.pixel(120, 80)));
    EXPECT_TRUE(dark(image.pixel(40, 80)));                // the round end covers the start point
    EXPECT_EQ(image.pixel(120, 84), qRgb(255, 255, 255));  // 3 wide: 1.5 each side
    EXPECT_EQ(image.pixel(120, 76), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(250, 80), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));

    // What the pad shows is what is exported.
    const QImage shown = pad->grab().toImage();
    EXPECT_TRUE(dark(shown.pixel(120, 80)));
}

TEST_F(SignaturePadTest, ClearBringsTheHintBackAndExportsNothing) {
    QTest::mousePress(pad.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(pad.get(), QPoint(60, 60));
    QTest::mouseRelease(pad.get(), Qt::LeftButton, {}, QPoint(60, 60));
    ASSERT_FALSE(controller.isEmpty());
    // Cleared through the controller, not the pad: the pad has to bring back its hint on its own.
    controller.clear();
    EXPECT_TRUE(controller.strokes().isEmpty());
    EXPECT_TRUE(pad->hintShown());
    EXPECT_EQ(controller.toPngBase64(), std::nullopt);
}

TEST_F(SignaturePadTest, PointsOutsideThePadAreKeptAndClippedInTheImage) {
    QTest::mousePress(pad.get(), Qt::LeftButton, {}, QPoint(100, 100));
    // The press grabs the mouse, so the drag goes on outside the widget. The pad is 160 high and
    // this point has y = 220, yet it is kept.
    QTest::mouseMove(pad.get(), QPoint(400, 220));
    QTest::mouseMove(pad.get(), QPoint(-30, -10));
    QTest::mouseRelease(pad.get(), Qt::LeftButton, {}, QPoint(-30, -10));
    ASSERT_EQ(controller.strokes()[0].size(), 3);
    EXPECT_EQ(controller.strokes()[0][2], QPointF(-30, -10));
    // The far points neither enlarge nor shift the image: its size is that of the pad.
    EXPECT_EQ(exported(controller).size(), QSize(320, 160));
}

TEST(SignatureController, SizeFollowsThePadAndAFractionalWidthRoundsUp) {
    SignatureController c;
    // The size a controller has before any pad is attached to it.
    EXPECT_EQ(c.size(), QSizeF(300, 160));
    c.extend(QPointF(1, 1));  // no stroke yet: nothing
    EXPECT_TRUE(c.strokes().isEmpty());
    c.start(QPointF(10, 10));
    c.extend(QPointF(20, 20));
    c.setSize(QSizeF(300.4, 160));
    // 300.4 rounds up to 301, so no part of the last column is cut off; rounding to the nearest
    // would give 300.
    EXPECT_EQ(exported(c).size(), QSize(301, 160));

    // The pad now sets the size: once shown at 420 wide it overrides the 300.4 set by hand.
    SignaturePad pad(&c, 160);
    pad.resize(420, 160);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    EXPECT_EQ(c.size(), QSizeF(420, 160));
}

}  // namespace
}  // namespace norix
