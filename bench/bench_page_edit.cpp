// Page edits of a 12-megapixel photo (4000 x 3000 JPEG marked "turned 90
// degrees", as phones write them): the whole edit per filter, each step on
// its own, a thumbnail, and sealing and saving the pages of a document.
// Aims: at most 250 ms a page for every filter, a 10-page save under 3 s.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "app/services/scanning/page_edit.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/scanning/scan_vault.h"
#include "app/services/session.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"

namespace {

using namespace norix;

// Runs an event loop until the task has finished and hands back its value, so the asynchronous
// calls can be timed as plain ones.
template <class T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// A page with print-like detail: lines of dark strokes on paper, a shadow
// across one corner, so the filters work on something like a document.
QImage documentPicture() {
    QImage img(4000, 3000, QImage::Format_RGB32);
    img.fill(QColor(236, 230, 214));
    QPainter p(&img);
    p.setPen(QPen(QColor(40, 40, 48), 6));
    // Gives 30 rows of 9 strokes. The length varies with y, 340 pixels at y = 200 and at most 360,
    // so strokes 420 apart never touch, and the last one ends at 3970, inside the picture.
    for (int y = 200; y < 2900; y += 90)
        for (int x = 250; x < 3700; x += 420) p.drawLine(x, y, x + 300 + (y % 7) * 10, y);
    // An alpha of 70 out of 255 darkens by about 27%, so the paper's red falls from 236 to about
    // 171 while the strokes below stay visible.
    p.fillRect(0, 2200, 1400, 800, QColor(0, 0, 0, 70));
    return img;
}

QByteArray markedPhoto() {
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    documentPicture().save(&b, "JPG", 90);
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first one.
    QByteArray tiff(
        "MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06"
        "\x00\x00\x00\x00\x00\x00",
        26);
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    // A JPEG segment's length is two bytes, high byte first, and counts those two bytes as well: 6
    // + 26 bytes of payload give 34, written as 0 and 34.
    app1 += char((payload.size() + 2) >> 8);
    app1 += char((payload.size() + 2) & 0xff);
    app1 += payload;
    // A JPEG has to begin with its two-byte start marker, so the new segment goes right after it
    // and the rest of the file follows unchanged.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

const QByteArray& photo() {
    static const QByteArray bytes = markedPhoto();
    return bytes;
}

void BM_PageEdit(benchmark::State& state) {
    // The benchmark's argument is the filter's number, so the range registered below has to match
    // the values of ScanFilter.
    const auto filter = static_cast<ScanFilter>(state.range(0));
    std::size_t out = 0;
    for (auto _ : state) {
        const auto page = applyPageEdit({photo(), filter, 0});
        // An edit that gives no page counts as size 0, so a failure shows up as jpeg_kb 0 in the
        // report.
        out = page ? static_cast<std::size_t>(page->size()) : 0;
        benchmark::DoNotOptimize(out);
    }
    state.counters["jpeg_kb"] = static_cast<double>(out) / 1024.0;
}
BENCHMARK(BM_PageEdit)
    ->ArgName("filter")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StepDecodeWithMark(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(page_steps::decode(photo()));
}
BENCHMARK(BM_StepDecodeWithMark)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepTurn(benchmark::State& state) {
    // Decoded once before the loop, so the figure is for the turn alone.
    const QImage img = page_steps::decode(photo());
    for (auto _ : state) benchmark::DoNotOptimize(page_steps::turn(img, 1));
}
BENCHMARK(BM_StepTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepScale(benchmark::State& state) {
    const QImage img = page_steps::decode(photo());
    const QSize to = page_steps::scaledSize(img.size());
    for (auto _ : state) benchmark::DoNotOptimize(page_steps::sampleNearest(img, to));
}
BENCHMARK(BM_StepScale)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StepFilter(benchmark::State& state) {
    const auto filter = static_cast<ScanFilter>(state.range(0));
    const QImage decoded = page_steps::decode(photo());
    const QImage scaled =
        page_steps::sampleNearest(decoded, page_steps::scaledSize(decoded.size()));
    for (auto _ : state) {
        state.PauseTiming();
        // applyFilter changes the picture in place, so each pass needs a new one; otherwise the
        // filter would work on its own output. A deep copy made with the clock stopped also keeps
        // the cost of unsharing the pixels out of the figure.
        QImage img = scaled.copy();
        state.ResumeTiming();
        page_steps::applyFilter(img, filter);
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_StepFilter)
    ->ArgName("filter")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StepEncode(benchmark::State& state) {
    const QImage decoded = page_steps::decode(photo());
    const QImage scaled =
        page_steps::sampleNearest(decoded, page_steps::scaledSize(decoded.size()));
    for (auto _ : state) benchmark::DoNotOptimize(page_steps::encodeJpeg(scaled));
}
BENCHMARK(BM_StepEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// A thumbnail of the photo as the scan screen shows it, decoded at a
// reduced size.
void BM_Thumbnail(benchmark::State& state) {
    for (auto _ : state) {
        QBuffer b;
        // The data must be set before the buffer is opened. Buffer and reader are new on each pass
        // because reading uses them up.
        b.setData(photo());
        b.open(QIODevice::ReadOnly);
        QImageReader reader(&b);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // The size is that of the stored picture, before the turn: 4000 x 3000 fits into 320 x 320
        // as 320 x 240, and the automatic transform then makes it 240 x 320.
        reader.setScaledSize(full.scaled(320, 320, Qt::KeepAspectRatio));
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SealPage(benchmark::State& state) {
    const QByteArray page = *applyPageEdit({photo(), ScanFilter::enhanced, 0});
    for (auto _ : state) benchmark::DoNotOptimize(await(ScanVault::seal(page)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}
BENCHMARK(BM_SealPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Seal64MiB(benchmark::State& state) {
    const QByteArray bytes(64 << 20, '\x42');
    for (auto _ : state) benchmark::DoNotOptimize(await(ScanVault::seal(bytes)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_Seal64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten edited pages of one document sealed, written and listed.
void BM_SaveTenPages(benchmark::State& state) {
    QTemporaryDir dir;
    ScanQueue::useFolderForTests(dir.path());
    QList<ScanPage> pages;
    // The pages are edited before the loop, so only the enqueue is timed. The last field runs from
    // 0 to 9, so the pages aren't all edited with the same value.
    for (int i = 0; i < 10; ++i)
        pages.append({*applyPageEdit({photo(), ScanFilter::enhanced, i}), QStringLiteral("jpg")});
    int n = 0;
    // Counting n up gives each pass a document id of its own, so no pass enqueues under an id
    // already used. Earlier documents stay in the folder.
    for (auto _ : state)
        benchmark::DoNotOptimize(await(ScanQueue::enqueue(
            pages, QStringLiteral("app-bench-%1").arg(++n), QStringLiteral("invoice"), 1)));
    // Comes before the end of the function, where the temporary folder is deleted.
    ScanQueue::resetForTests();
}
BENCHMARK(BM_SaveTenPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Drawing lines and rectangles on a QImage works without a GUI application; drawing text in
    // the test picture would need one.
    QCoreApplication app(argc, argv);
    // Test mode and the in-memory store are set before any benchmark runs, so standard paths point
    // away from the user's own folders and secrets go to memory.
    QStandardPaths::setTestModeEnabled(true);
    platform::Registry::set<platform::SecureStorage>(
        std::make_shared<platform::InMemorySecureStorage>());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::Registry::reset();
    return 0;
}
