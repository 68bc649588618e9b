// The PDF receipt: one roll page 80 mm wide, as long as its content, and the
// hand-over to the share sheet.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <memory>
#include <stdexcept>

#include "app/services/selling/printer_service.h"
#include "platform/registry.h"
#include "platform/share.h"

namespace norix {
namespace {

Q_LOGGING_CATEGORY(lcPdf, "norix.printer.pdf")

constexpr double kPageWidthMm = 80.0;
constexpr double kMarginMm = 5.0;
// A point is 1/72 inch and an inch is 25.4 mm, so the 5 mm margin is about 14.2 points and the 70
// mm between the margins about 198.4.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kRuleBand = 16.0;
constexpr double kRuleThickness = 0.5;

QFont fontFor(const ReceiptLine& line, bool pair) {
    QFont f;
    // Bold enlarges only a single text: the business name gets 14 points, while a bold pair such
    // as TOTAL stays at 10. For a single text bold also wins over small.
    const double size = pair ? (line.small ? 8 : 10) : (line.bold ? 14 : (line.small ? 8 : 10));
    f.setPointSizeF(size);
    f.setBold(line.bold);
    return f;
}

// Lays the lines out (painter null: only measures) and gives the height used,
// in points.
double layOut(const ReceiptDoc& doc, QPaintDevice* device, QPainter* painter, double width) {
    // y grows the same way with or without a painter, so the measuring pass and the drawing pass
    // agree as long as both get the same document, device and width.
    double y = 0;
    for (const ReceiptLine& line : doc.lines()) {
        if (line.divider) {
            if (painter) {
                QPen pen(Qt::black);
                pen.setWidthF(kRuleThickness);
                painter->setPen(pen);
                painter->drawLine(QPointF(0, y + kRuleBand / 2), QPointF(width, y + kRuleBand / 2));
            }
            y += kRuleBand;
            continue;
        }
        const bool pair = !line.right.isEmpty();
        const QFont font = fontFor(line, pair);
        const QFontMetricsF fm(font, device);
        if (pair) {
            const double rightWidth = fm.horizontalAdvance(line.right);
            // The left text wraps in what the right text and a gap of one average character leave:
            // 198 points less 60 and 5 give 133. The floor of 1 keeps the box from turning
            // negative beside a very wide right text.
            const double leftWidth = std::max(1.0, width - rightWidth - fm.averageCharWidth());
            const QRectF leftBox =
                fm.boundingRect(QRectF(0, 0, leftWidth, 1e6), Qt::TextWordWrap, line.left);
            // An empty left text still takes one line, so the next row does not print over the
            // right text.
            const double h = std::max(leftBox.height(), fm.height());
            if (painter) {
                painter->setFont(font);
                painter->setPen(Qt::black);
                painter->drawText(QRectF(0, y, leftWidth, h), Qt::TextWordWrap | Qt::AlignLeft,
                                  line.left);
                // The box is one line high, so the amount stands beside the first line of a left
                // text that wraps.
                painter->drawText(QRectF(0, y, width, fm.height()), Qt::AlignRight, line.right);
            }
            y += h;
        } else {
            const int align = (line.center ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::TextWordWrap;
            const QRectF box = fm.boundingRect(QRectF(0, 0, width, 1e6), align, line.left);
            const double h = std::max(box.height(), fm.height());
            if (painter) {
                painter->setFont(font);
                painter->setPen(Qt::black);
                painter->drawText(QRectF(0, y, width, h), align, line.left);
            }
            y += h;
        }
    }
    return y;
}

// Earlier receipt PDFs of this program; the one just written stays.
void removeOldReceipts(const QDir& dir, const QString& keep) {
    static const QRegularExpression ours(QStringLiteral("^receipt_\\d+\\.pdf$"));
    const QStringList names =
        dir.entryList({QStringLiteral("receipt_*.pdf")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The name filter above also lets through names such as receipt_copy.pdf; the pattern
        // leaves those alone, as this code writes only digits there.
        if (name == keep || !ours.match(name).hasMatch()) continue;
        if (!QFile::remove(dir.filePath(name)))
            qCDebug(lcPdf) << "could not remove an old receipt:" << name;
    }
}

// The temporary folder is shared by every account of the machine, and a
// receipt names the customer and what they bought: the file is made new, for
// its owner alone, in the same step that creates it. A name that is already
// there (a file or a link someone else left) is never opened, as writing
// through it would put the receipt where they chose; the next millisecond's
// name is tried instead.
constexpr int kNameTries = 20;

// Hands back the open file and, through name, the name it got. With a clock at 1000 ms the names
// tried run from receipt_1000.pdf to receipt_1019.pdf, after which it throws.
std::unique_ptr<QFile> createOwnFile(const QString& dirPath, QString& name) {
    const qint64 now = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
    for (int i = 0; i < kNameTries; ++i) {
        name = QStringLiteral("receipt_%1.pdf").arg(now + i);
        auto file = std::make_unique<QFile>(dirPath + QStringLiteral("/") + name);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return file;
        // exists() follows a link and is false when its target is missing, so a link is asked for
        // separately.
        if (QFileInfo(file->fileName()).isSymLink() || QFileInfo::exists(file->fileName())) {
            qCWarning(lcPdf) << "a receipt name is taken, trying the next:" << name;
            continue;
        }
        // Another kind of failure, such as a folder that cannot be written, would likely meet the
        // next names too, so it ends the search.
        throw std::runtime_error("cannot create " + file->fileName().toStdString() + ": " +
                                 file->errorString().toStdString());
    }
    throw std::runtime_error("every receipt name is taken in " + dirPath.toStdString());
}

}  // namespace

QCoro::Task<std::optional<QString>> PrinterService::generatePdfReceipt(ReceiptDoc doc) {
    try {
        const QString dirPath = QDir::tempPath();
        const double margin = kMarginMm * kPointsPerMm;
        const double width = (kPageWidthMm - 2 * kMarginMm) * kPointsPerMm;
        QString name;
        const std::unique_ptr<QFile> file = createOwnFile(dirPath, name);
        const QString path = file->fileName();
        // A half-written receipt is no receipt: the file made here goes again.
        struct Unfinished {
            QFile* file;
            bool done = false;
            // Also runs when an exception is thrown. The guard is declared after the QFile's
            // owner, so it is destroyed while the QFile still exists.
            ~Unfinished() {
                if (!done) file->remove();
            }
        } unfinished{file.get()};

        {
            QPdfWriter writer(file.get());
            // At 72 dots per inch one device unit is one point, so the heights from layOut() can
            // be used for the page size unchanged.
            writer.setResolution(72);
            writer.setCreator(QStringLiteral("NORIX POS"));
            writer.setTitle(QStringLiteral("Receipt"));
            const double contentHeight = layOut(doc, &writer, nullptr, width);
            const double pageHeight = contentHeight + 2 * margin;
            const QPageSize size(QSizeF(kPageWidthMm * kPointsPerMm, pageHeight), QPageSize::Point,
                                 QStringLiteral("Receipt roll"), QPageSize::ExactMatch);
            // The page layout has no margins of its own: the 5 mm come from the translate() below,
            // the narrower width and the added height.
            if (!writer.setPageLayout(
                    QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point)))
                throw std::runtime_error("page size refused");
            QPainter painter;
            if (!painter.begin(&writer))
                throw std::runtime_error("cannot write " + path.toStdString());
            painter.translate(margin, margin);
            layOut(doc, &writer, &painter, width);
            if (!painter.end()) throw std::runtime_error("cannot finish " + path.toStdString());
        }
        // The painter and writer have ended by now, so the file holds what they wrote. error()
        // also catches a write of theirs that failed earlier, for example on a full disk.
        if (!file->flush() || file->error() != QFileDevice::NoError)
            throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                     file->errorString().toStdString());
        file->close();
        if (QFileInfo(path).size() <= 0)
            throw std::runtime_error("empty file " + path.toStdString());
        unfinished.done = true;
        // Older receipts go only once the new one is complete, so a failed run leaves the previous
        // file in place.
        removeOldReceipts(QDir(dirPath), name);
        co_return path;
    } catch (const std::exception& e) {
        qCWarning(lcPdf).noquote() << "PDF generation error: " + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

// The file has to exist when it is shared, and the next successful generatePdfReceipt() tries to
// remove it.
QCoro::Task<> PrinterService::sharePdfReceipt(QString path) {
    auto& share = platform::Registry::get<platform::Share>();
    const QStringList files{path};
    const QString text = QStringLiteral("Receipt from NORIX POS");
    co_await share.shareFiles(files, text);
}

}  // namespace norix
