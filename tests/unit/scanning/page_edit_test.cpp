// Page edits: a page is turned as its orientation mark and the screen say,
// brought to at most 2400 pixels on its longer side by nearest sampling, and
// cleaned by its filter with the exact rounding of the filter's formula.
#include "app/services/scanning/page_edit.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace norix {
namespace {

using namespace page_steps;

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format, format == QByteArray("JPG") ? 95 : -1);
    return out;
}

// A JPEG with an EXIF orientation mark (6: shown turned 90 degrees
// clockwise), as cameras write them.
QByteArray markedJpeg(const QImage& image, quint16 orientation) {
    const QByteArray jpeg = encoded(image, "JPG");
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                          // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);  // Orientation, SHORT, 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\x00\x00", 2);
    tiff += QByteArray("\x00\x00\x00\x00", 4);  // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const int length = static_cast<int>(payload.size()) + 2;
    QByteArray app1("\xff\xe1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGBA8888);
    img.fill(c);
    return img;
}

// Left half red, right half blue.
QImage halves(int w, int h) {
    QImage img = solid(w, h, Qt::blue);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    return img;
}

QImage decoded(const QByteArray& jpeg) {
    return QImage::fromData(jpeg);
}

bool reddish(QRgb c) {
    return qRed(c) > 180 && qBlue(c) < 80;
}
bool bluish(QRgb c) {
    return qBlue(c) > 180 && qRed(c) < 80;
}

QRgb at(const QImage& img, int x, int y) {
    return img.pixel(x, y);
}

TEST(PageEditTest, BytesThatAreNoReadablePictureGiveNothing) {
    const QByteArray jpeg = encoded(halves(64, 48), "JPG");
    QByteArray hugePgm("P5\n40000 40000\n255\n");
    hugePgm += QByteArray(64, '\x80');
    QByteArray hugePng = encoded(solid(8, 8, Qt::white), "PNG");
    // IHDR width and height (big-endian at offsets 16 and 20) made 40000.
    for (int off : {16, 20}) {
        hugePng[off] = 0;
        hugePng[off + 1] = 0;
        hugePng[off + 2] = char(40000 >> 8);
        hugePng[off + 3] = char(40000 & 0xff);
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("Supplier invoice 4471, total 130,000")},
        {"truncated JPEG", jpeg.left(20)},
        {"40000 x 40000 PGM", hugePgm},
        {"40000 x 40000 PNG", hugePng},
    };
    for (const auto& c : cases) {
        for (ScanFilter f : {ScanFilter::original, ScanFilter::enhanced, ScanFilter::blackWhite})
            EXPECT_FALSE(applyPageEdit({c.bytes, f, 1}).has_value()) << c.name;
    }
}

TEST(PageEditTest, TheLongerSideIsBroughtTo2400) {
    const struct {
        QSize in;
        QSize out;
    } cases[] = {
        {{2400, 1000}, {2400, 1000}}, {{2401, 1000}, {2400, 999}}, {{3000, 4000}, {1800, 2400}},
        {{3000, 3000}, {2400, 2400}}, {{1000, 2401}, {999, 2400}}, {{10, 10}, {10, 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaledSize(c.in), c.out) << c.in.width() << "x" << c.in.height();
    // The whole edit, from a PNG page.
    const auto page =
        applyPageEdit({encoded(solid(3000, 4000, Qt::gray), "PNG"), ScanFilter::original, 0});
    ASSERT_TRUE(page);
    EXPECT_EQ(decoded(*page).size(), QSize(1800, 2400));
}

TEST(PageEditTest, NearestSamplingTakesTheOldPixelAtTheIntegerPart) {
    // 5 columns 0..4 valued 0, 50, 100, 150, 200; scaled to 2 columns: old
    // columns 0 * 5 / 2 = 0 and 1 * 5 / 2 = 2.
    QImage img(5, 1, QImage::Format_RGBA8888);
    for (int x = 0; x < 5; ++x) img.setPixelColor(x, 0, QColor(x * 50, 0, 0));
    const QImage out = sampleNearest(img, {2, 1});
    EXPECT_EQ(out.pixelColor(0, 0).red(), 0);
    EXPECT_EQ(out.pixelColor(1, 0).red(), 100);
}

TEST(PageEditTest, QuarterTurnsAreExactAndClockwise) {
    QImage img(3, 2, QImage::Format_RGBA8888);
    // Row-major values 1..6: the top-left pixel is 1.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) img.setPixelColor(x, y, QColor(1 + y * 3 + x, 0, 0));
    const QImage q1 = turn(img, 1);
    ASSERT_EQ(q1.size(), QSize(2, 3));
    // Clockwise: the bottom-left pixel (4) comes to the top left.
    EXPECT_EQ(q1.pixelColor(0, 0).red(), 4);
    EXPECT_EQ(q1.pixelColor(1, 0).red(), 1);
    EXPECT_EQ(q1.pixelColor(0, 2).red(), 6);
    const QImage q2 = turn(img, 2);
    EXPECT_EQ(q2.pixelColor(0, 0).red(), 6);
    const QImage q3 = turn(img, 3);
    ASSERT_EQ(q3.size(), QSize(2, 3));
    EXPECT_EQ(q3.pixelColor(0, 0).red(), 3);
    for (int n : {0, 4, 8, -4}) EXPECT_EQ(turn(img, n), img) << n;
    EXPECT_EQ(turn(img, 5), q1);

    const auto page = applyPageEdit({encoded(halves(100, 50), "PNG"), ScanFilter::original, 1});
    ASSERT_TRUE(page);
    const QImage out = decoded(*page);
    ASSERT_EQ(out.size(), QSize(50, 100));
    EXPECT_TRUE(reddish(at(out, 25, 10)));  // the left half is now the top
    EXPECT_TRUE(bluish(at(out, 25, 90)));
}

// A 4000 x 3000 photo marked "turned 90 degrees" is a 3000 x 4000 page: its
// size is worked out after the mark is applied, never squashed to
// 2400 x 1800.
TEST(PageEditTest, TheOrientationMarkIsAppliedFirstAndNotWrittenBack) {
    const struct {
        QSize photo;
        int turns;
        QSize page;
    } cases[] = {
        {{4000, 3000}, 0, {1800, 2400}},
        {{400, 300}, 0, {300, 400}},  // not scaled: turned once, by the mark
        {{400, 300}, 1, {400, 300}},  // the mark, then one more turn
    };
    for (const auto& c : cases) {
        const QByteArray photo = markedJpeg(halves(c.photo.width(), c.photo.height()), 6);
        const auto page = applyPageEdit({photo, ScanFilter::original, c.turns});
        ASSERT_TRUE(page);
        QBuffer b;
        b.setData(*page);
        b.open(QIODevice::ReadOnly);
        QImageReader reader(&b);
        reader.setAutoTransform(false);
        const QImage plain = reader.read();
        EXPECT_EQ(plain.size(), c.page) << c.photo.width() << " turns " << c.turns;
        EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
        if (c.turns == 0) {
            // The mark turned the left (red) half to the top.
            EXPECT_TRUE(reddish(at(plain, plain.width() / 2, plain.height() / 8)));
            EXPECT_TRUE(bluish(at(plain, plain.width() / 2, plain.height() * 7 / 8)));
        }
    }
}

TEST(PageEditTest, LuminanceRoundsAsTheIntegerFormula) {
    EXPECT_EQ(luminance(255, 0, 0), 76);
    EXPECT_EQ(luminance(0, 255, 0), 150);
    EXPECT_EQ(luminance(0, 0, 255), 29);
    EXPECT_EQ(luminance(255, 255, 255), 255);
    EXPECT_EQ(luminance(1, 0, 0), 0);  // 0.299
    EXPECT_EQ(luminance(2, 0, 0), 1);  // 0.598
    EXPECT_EQ(luminance(0, 0, 0), 0);
}

struct PixelCase {
    const char* name;
    ScanFilter filter;
    QColor in;
    QColor out;
};

TEST(PageEditTest, FiltersGiveTheirExactValuesOnUniformPages) {
    const PixelCase cases[] = {
        {"grayscale of red", ScanFilter::grayscale, QColor(255, 0, 0), QColor(76, 76, 76)},
        {"color of grey 128", ScanFilter::color, QColor(128, 128, 128), QColor(128, 128, 128)},
        {"color of white", ScanFilter::color, QColor(255, 255, 255), QColor(255, 255, 255)},
        // L = 76: R = (255-76)*1.25 + 76 + 127*0.15 = 318.8 -> 255;
        // G = B = -95 + 76 - 19.2 -> 0.
        {"color of red", ScanFilter::color, QColor(255, 0, 0), QColor(255, 0, 0)},
        // L = 124: 229.8, 89.8 and 19.8.
        {"color of 200,100,50", ScanFilter::color, QColor(200, 100, 50), QColor(230, 90, 20)},
        // 18 - 110 * 0.15 = 1.5 exactly, which rounds away from zero.
        {"color of grey 18", ScanFilter::color, QColor(18, 18, 18), QColor(2, 2, 2)},
        {"enhanced of white", ScanFilter::enhanced, QColor(255, 255, 255), QColor(0, 0, 0)},
        {"enhanced of grey", ScanFilter::enhanced, QColor(128, 128, 128), QColor(0, 0, 0)},
        {"black and white of grey", ScanFilter::blackWhite, QColor(90, 90, 90),
         QColor(255, 255, 255)},
        {"black and white of black", ScanFilter::blackWhite, QColor(0, 0, 0),
         QColor(255, 255, 255)},
        {"original", ScanFilter::original, QColor(10, 20, 30, 40), QColor(10, 20, 30, 40)},
    };
    for (const auto& c : cases) {
        QImage img = solid(40, 30, c.in);
        applyFilter(img, c.filter);
        EXPECT_EQ(img.pixelColor(7, 9), c.out)
            << c.name << " gives " << img.pixelColor(7, 9).name().toStdString();
    }
}

TEST(PageEditTest, EnhancedStretchesTheSampledLuminanceSpan) {
    // Every fourth pixel of the 8-wide rows is sampled: columns 0 and 4.
    QImage img = solid(8, 2, QColor(140, 140, 140));
    img.setPixelColor(0, 0, QColor(60, 60, 60));
    img.setPixelColor(4, 1, QColor(220, 220, 220));
    img.setPixelColor(1, 0, QColor(20, 20, 20));  // not sampled: below lo, clamped to 0
    applyFilter(img, ScanFilter::enhanced);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(4, 1), QColor(255, 255, 255));
    EXPECT_EQ(img.pixelColor(1, 0), QColor(0, 0, 0));
    // (140 - 60) * 255 / 160 = 127.5, rounded half away from zero.
    EXPECT_EQ(img.pixelColor(2, 0), QColor(128, 128, 128));
}

// A black square in a white page: its centre turns white only when the
// whole window (2b + 1 pixels across) fits inside it.
TEST(PageEditTest, BlackAndWhiteUsesAWindowRadiusOfAThirtySecondAtLeastEight) {
    const struct {
        QSize page;
        int square;
        bool centreWhite;
    } cases[] = {
        {{200, 300}, 17, true},  // radius 8 (200 / 32 = 6, raised)
        {{200, 300}, 15, false},
        {{2400, 1800}, 113, true},  // radius 56
        {{2400, 1800}, 111, false},
    };
    for (const auto& c : cases) {
        QImage img = solid(c.page.width(), c.page.height(), Qt::white);
        const int x0 = c.page.width() / 2 - c.square / 2;
        const int y0 = c.page.height() / 2 - c.square / 2;
        {
            QPainter p(&img);
            p.fillRect(x0, y0, c.square, c.square, Qt::black);
        }
        applyFilter(img, ScanFilter::blackWhite);
        const QColor centre = img.pixelColor(x0 + c.square / 2, y0 + c.square / 2);
        EXPECT_EQ(centre, c.centreWhite ? QColor(Qt::white) : QColor(Qt::black))
            << c.page.width() << " square " << c.square;
        // The square's edge stays black, the page around it white.
        EXPECT_EQ(img.pixelColor(x0, y0), QColor(Qt::black));
        EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::white));
    }
}

TEST(PageEditTest, OriginalIsStillAJpegTurnedAndScaled) {
    const auto page = applyPageEdit({encoded(halves(3000, 1000), "PNG"), ScanFilter::original, 3});
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->startsWith("\xff\xd8"));
    const QImage out = decoded(*page);
    EXPECT_EQ(out.size(), QSize(800, 2400));
    // Counter-clockwise in effect: the left (red) half ends at the bottom.
    EXPECT_TRUE(reddish(at(out, 400, 2300)));
}

}  // namespace
}  // namespace norix
