// One picture page made ready to save: turned, made smaller when large,
// cleaned by its filter and encoded as JPEG (quality 85). A pure function of
// its argument, run on a worker.
//
// The orientation mark of a photo is applied right after decoding, so every
// later step (the turn chosen on the screen, the size, the filter) works on
// the picture as it is seen; the JPEG written carries no mark, so nothing is
// turned twice by whoever reads it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace norix {

enum class ScanFilter { original, color, grayscale, blackWhite, enhanced };

struct PageEdit {
    QByteArray bytes;
    ScanFilter filter = ScanFilter::enhanced;
    int quarterTurns = 0;  // clockwise; only the value modulo 4 counts
};

// The page as JPEG bytes, or nothing when the bytes are not a picture that
// can be decoded (an empty or cut-off file, text, a picture too large to
// hold). A failure to encode is thrown.
std::optional<QByteArray> applyPageEdit(const PageEdit& edit);

// The steps of applyPageEdit, for tests and the benchmark.
namespace page_steps {
constexpr int kLongestSide = 2400;
constexpr int kJpegQuality = 85;
// Decoded with its orientation mark applied, as 8-bit RGBA; null when not a
// readable picture.
QImage decode(const QByteArray& bytes);
QImage turn(const QImage& image, int quarterTurns);
// The size the longer side is brought down to (unchanged when not above it).
QSize scaledSize(QSize size);
// Nearest-pixel resampling to the size.
QImage sampleNearest(const QImage& image, QSize size);
// Changes the pixels in place (RGBA8888).
void applyFilter(QImage& image, ScanFilter filter);
// (299 R + 587 G + 114 B + 500) div 1000.
int luminance(int r, int g, int b);
QByteArray encodeJpeg(const QImage& image);
}  // namespace page_steps

}  // namespace norix
