/*
 * Takes a page through a fixed chain: decode, turn, shrink, filter, encode. applyPageEdit() drives
 * it and gives up early only when decoding fails. From decoding to the filters the picture stays
 * RGBA8888, which is why the loops can step four bytes per pixel. The filters work in integers and
 * share luminance() as their measure of brightness. Nothing is kept between calls.
 */
#include "app/services/scanning/page_edit.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace norix {

namespace page_steps {

namespace {

// Rounds p / q (q > 0) to the nearest integer, halves away from zero.
constexpr qint64 roundedDiv(qint64 p, qint64 q) {
    // Adding q before dividing by 2q adds one half: 5 / 2 gives (10 + 2) / 4 = 3. Integer division
    // cuts toward zero, so a negative p is made positive first and the sign put back: -5 / 2 gives
    // -3.
    return p >= 0 ? (2 * p + q) / (2 * q) : -((2 * -p + q) / (2 * q));
}

// clamp(v) for v = p / q: 0 below 0, 255 above 255, else v rounded.
constexpr int clampRatio(qint64 p, qint64 q) {
    if (p < 0) return 0;
    // Without this limit 25,550 / 100 would round to 256, which a uchar stores as 0, turning a
    // bright channel dark.
    if (p > 255 * q) return 255;
    return static_cast<int>(roundedDiv(p, q));
}

void colour(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            // Taken before the loop overwrites the channels, since all three are measured against
            // the pixel's old luminance.
            const int l = luminance(p[0], p[1], p[2]);
            // (c - L) * 1.25 + L + (c - 128) * 0.15, in hundredths.
            for (int c = 0; c < 3; ++c) {
                // The pixel (200, 100, 100) has L = 130: red gives 8750 + 13000 + 1080 = 22830, so
                // 228, and green gives -3750 + 13000 - 420 = 8830, so 88.
                const qint64 v = qint64(p[c] - l) * 125 + qint64(l) * 100 + qint64(p[c] - 128) * 15;
                p[c] = static_cast<uchar>(clampRatio(v, 100));
            }
            p[3] = 255;
        }
    }
}

void grayscale(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const auto l = static_cast<uchar>(luminance(p[0], p[1], p[2]));
            p[0] = p[1] = p[2] = l;
            p[3] = 255;
        }
    }
}

// Stretches the levels so that the darkest sampled luminance goes to 0 and the brightest toward
// 255. One lo and one range serve all three channels.
void enhanced(QImage& image) {
    const qint64 w = image.width();
    const qint64 total = w * image.height();
    int lo = 255;
    int hi = 0;
    // Looks at every fourth pixel, counted on across row ends: i / w is the row, i % w the column.
    // An empty picture has total 0, so the division by w is not reached.
    for (qint64 i = 0; i < total; i += 4) {
        const uchar* p = image.constScanLine(static_cast<int>(i / w)) + 4 * (i % w);
        const int l = luminance(p[0], p[1], p[2]);
        lo = std::min(lo, l);
        hi = std::max(hi, l);
    }
    // The floor of 40 keeps a nearly blank page from having its noise blown up, and a page of one
    // tone from dividing by zero. With lo 50 and hi 60, a channel of 60 becomes 10 * 255 / 40, so
    // 64 and not 255.
    const int range = std::max(hi - lo, 40);
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            // A single channel, or a pixel that was not sampled, can lie outside lo..hi;
            // clampRatio brings it back to 0 or 255.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uchar>(clampRatio(qint64(p[c] - lo) * 255, range));
            p[3] = 255;
        }
    }
}

// Compares each pixel with the mean luminance of the window around it, so a shadow over part of
// the page does not turn black as a whole. A table of running sums gives any window's total from
// four lookups, whatever its size.
void blackWhite(QImage& image) {
    const int w = image.width();
    const int h = image.height();
    // Sums of whole luminances are exact in 64-bit integers.
    std::vector<qint64> sums(static_cast<std::size_t>(w + 1) * (h + 1), 0);
    // Entry (x, y) sums the pixels left of column x and above row y. Row 0 and column 0 stay zero,
    // so windows at the edge need no special case.
    const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * (w + 1) + x; };
    std::vector<uchar> lum(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* p = image.constScanLine(y);
        qint64 row = 0;
        for (int x = 0; x < w; ++x, p += 4) {
            const int l = luminance(p[0], p[1], p[2]);
            lum[static_cast<std::size_t>(y) * w + x] = static_cast<uchar>(l);
            row += l;
            sums[at(x + 1, y + 1)] = sums[at(x + 1, y)] + row;
        }
    }
    // The window reaches this far to each side. A 2400 x 1600 page gives 1600 / 32 = 50, a window
    // of 101 x 101; with a shorter side below 288 it stays at 8.
    const int b = std::max(std::min(w, h) / 32, 8);
    QImage out(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(y - b, 0);
        const int y1 = std::min(y + b + 1, h);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x, o += 4) {
            const int x0 = std::max(x - b, 0);
            const int x1 = std::min(x + b + 1, w);
            // Both subtractions take away the corner above and to the left, so it is added back
            // once.
            const qint64 sum =
                sums[at(x1, y1)] - sums[at(x1, y0)] - sums[at(x0, y1)] + sums[at(x0, y0)];
            // The clipped window's real size: in a corner with b = 8 it is 9 x 9 = 81 pixels, not
            // 17 x 17.
            const qint64 area = qint64(x1 - x0) * (y1 - y0);
            // L >= 0.9 * sum / area, without rounding.
            const bool white =
                10 * qint64(lum[static_cast<std::size_t>(y) * w + x]) * area >= 9 * sum;
            // An evenly toned area comes out white however dark it is, because L then equals the
            // mean.
            const uchar v = white ? 255 : 0;
            o[0] = o[1] = o[2] = v;
            o[3] = 255;
        }
    }
    image = std::move(out);
}

}  // namespace

int luminance(int r, int g, int b) {
    // The weights add up to 1000, so a grey pixel keeps its value and the result stays within
    // 0..255; the 500 rounds to nearest.
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

QImage decode(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return {};
    return image.convertToFormat(QImage::Format_RGBA8888);
}

QImage turn(const QImage& image, int quarterTurns) {
    // In C++ -1 % 4 is -1; adding 4 makes it 3, so one turn back equals three clockwise.
    const int q = ((quarterTurns % 4) + 4) % 4;
    if (q == 0) return image;
    const int w = image.width();
    const int h = image.height();
    QImage out =
        q == 2 ? QImage(w, h, QImage::Format_RGBA8888) : QImage(h, w, QImage::Format_RGBA8888);
    // QImage reports failed memory by being null, and the row pointers below would then lead
    // nowhere.
    if (out.isNull()) throw std::bad_alloc();
    const uchar* src = image.constBits();
    const qsizetype srcStride = image.bytesPerLine();
    uchar* dst = out.bits();
    const qsizetype dstStride = out.bytesPerLine();
    const auto pixel = [src, srcStride](int x, int y) {
        return reinterpret_cast<const quint32*>(src + y * srcStride)[x];
    };
    // Row by row of the result; each result pixel (dx, dy) takes the source
    // pixel that the clockwise turn brings there.
    for (int dy = 0; dy < out.height(); ++dy) {
        auto* row = reinterpret_cast<quint32*>(dst + dy * dstStride);
        const int ow = out.width();
        if (q == 1) {  // the left column becomes the top row
            // The source's bottom left pixel (0, h - 1) lands at the top left.
            for (int dx = 0; dx < ow; ++dx) row[dx] = pixel(dy, h - 1 - dx);
        } else if (q == 2) {
            for (int dx = 0; dx < ow; ++dx) row[dx] = pixel(w - 1 - dx, h - 1 - dy);
        } else {
            // The source's top right pixel (w - 1, 0) lands at the top left.
            for (int dx = 0; dx < ow; ++dx) row[dx] = pixel(w - 1 - dy, dx);
        }
    }
    return out;
}

QSize scaledSize(QSize size) {
    const qint64 w = size.width();
    const qint64 h = size.height();
    if (std::max(w, h) <= kLongestSide) return size;
    // Multiplied before dividing, in 64 bits, so the ratio is not lost: 3000 x 4000 becomes 2400 *
    // 3000 / 4000 = 1800 wide. The result is rounded down.
    if (w < h) return {static_cast<int>(kLongestSide * w / h), kLongestSide};
    return {kLongestSide, static_cast<int>(h * kLongestSide / w)};
}

QImage sampleNearest(const QImage& image, QSize size) {
    if (size == image.size()) return image;
    const qint64 ow = image.width();
    const qint64 oh = image.height();
    const int nw = size.width();
    const int nh = size.height();
    QImage out(nw, nh, QImage::Format_RGBA8888);
    if (out.isNull()) throw std::bad_alloc();
    std::vector<int> column(static_cast<std::size_t>(nw));
    // The same for every row, so worked out once. Rounding down keeps the index below ow: from
    // 4800 to 2400 columns, x = 2399 reads column 4798.
    for (int x = 0; x < nw; ++x) column[x] = static_cast<int>(x * ow / nw);
    for (int y = 0; y < nh; ++y) {
        const auto* src =
            reinterpret_cast<const quint32*>(image.constScanLine(static_cast<int>(y * oh / nh)));
        auto* dst = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < nw; ++x) dst[x] = src[column[x]];
    }
    return out;
}

void applyFilter(QImage& image, ScanFilter filter) {
    switch (filter) {
        case ScanFilter::original:
            return;
        case ScanFilter::color:
            return colour(image);
        case ScanFilter::grayscale:
            return grayscale(image);
        case ScanFilter::blackWhite:
            return blackWhite(image);
        case ScanFilter::enhanced:
            return enhanced(image);
    }
}

QByteArray encodeJpeg(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        throw std::runtime_error("the page could not be encoded: " +
                                 writer.errorString().toStdString());
    return out;
}

}  // namespace page_steps

std::optional<QByteArray> applyPageEdit(const PageEdit& edit) {
    using namespace page_steps;
    const QImage decoded = decode(edit.bytes);
    if (decoded.isNull()) return std::nullopt;
    QImage turned = turn(decoded, edit.quarterTurns);
    QImage page = sampleNearest(turned, scaledSize(turned.size()));
    // Filtered after shrinking, so the levels and windows are measured on the pixels that get
    // saved, and on fewer of them.
    applyFilter(page, edit.filter);
    return encodeJpeg(page);
}

}  // namespace norix
