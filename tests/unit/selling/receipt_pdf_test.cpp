// The PDF receipt, read back with the system's PDF tools (poppler-utils).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/unit/selling/printer_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Runs a poppler tool; a machine without it fails the test with the fix.
QString runTool(const QString& tool, const QStringList& args) {
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) {
        // ADD_FAILURE records the failure and goes on. The fatal ASSERT macros cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << tool.toStdString()
                      << " not found: install poppler-utils (scripts/setup does) to read PDFs back";
        return {};
    }
    QProcess p;
    p.start(exe, args);
    // waitForFinished is false both when the program did not start and when 20 seconds ran out.
    // The exit code is looked at only after a normal wait.
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Points the process's temporary folder at one of the test's own, so the tests can control and
// inspect everything in it, and receipts from elsewhere cannot disturb them.
class ReceiptPdfTest : public testing::PrinterFixture {
  protected:
    void SetUp() override {
        PrinterFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works in the real
        // temporary folder.
        ASSERT_TRUE(tmp.isValid());
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        // Shows that Qt really follows TMPDIR. The canonical paths are compared because either
        // side may contain symbolic links.
        ASSERT_EQ(QDir(QDir::tempPath()).canonicalPath(), QDir(tmp.path()).canonicalPath());
    }
    void TearDown() override {
        // Null means that the variable was not set, which differs from set but empty. Each case is
        // restored as it was.
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
        PrinterFixture::TearDown();
    }
    // Deleted with its contents when the fixture object goes, which is after TearDown.
    QTemporaryDir tmp;
    QByteArray oldTmp;
};

TEST_F(ReceiptPdfTest, OneRollPage80mmWideWithTheReceiptText) {
    Json record = testing::goldenRecord();
    record["locale"] = "sw";
    record["fiscal_receipt_no"] = "FR-0042/b";
    const ReceiptDoc doc = ReceiptDoc::from(record);
    // The result is optional, so it is asserted before it is dereferenced.
    const auto path = awaitTask(PrinterService::generatePdfReceipt(doc));
    ASSERT_TRUE(path);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/receipt_\\d+\\.pdf$")).match(*path).hasMatch())
        << path->toStdString();
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());

    const QString info = runTool(QStringLiteral("pdfinfo"), {*path});
    // The word boundary keeps a count such as 10 from passing as 1.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))))
        << info.toStdString();
    // Captures the width and the height, both in points.
    const auto size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // 80 mm is 226.77 pt; the PDF writer stores whole points.
    EXPECT_NEAR(size.captured(1).toDouble(), 226.77, 0.5);
    // As long as the content: longer than the margins, far shorter than A4.
    EXPECT_GT(size.captured(2).toDouble(), 200);
    // An A4 page is about 842 points high.
    EXPECT_LT(size.captured(2).toDouble(), 700);

    // The final dash sends the text to standard output, where runTool picks it up. The layout
    // option keeps a label and its amount on one line.
    const QString text = runTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), *path, QStringLiteral("-")});
    for (const char* s : {"DUKA", "Namba ya risiti: R-1", "Sukari 1kg", "TSh 7,000", "JUMLA",
                          "Risiti ya kodi FR-0042/b", "Asante kwa kununua kwetu!"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
}

// The temporary folder is shared by every account: a receipt (a customer's
// name and purchases) is for its owner alone, however loose the umask.
TEST_F(ReceiptPdfTest, TheFileIsReadableAndWritableByItsOwnerOnly) {
    // With an empty umask the system takes no permission bits away, so the mode found below is the
    // one the service asked for. The old mask is put back before the first assertion, because a
    // fatal failure would otherwise leave it open for later tests.
    const mode_t oldMask = ::umask(0);
    const auto path =
        awaitTask(PrinterService::generatePdfReceipt(ReceiptDoc::from(testing::goldenRecord())));
    ::umask(oldMask);
    ASSERT_TRUE(path);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask 07777 also covers the set-user, set-group and sticky bits, so none of those may be
    // set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << (st.st_mode & 07777);
    // The tight permissions must not cost content: the file is complete and its owner can read it.
    const QString text = runTool(QStringLiteral("pdftotext"), {*path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Sukari 1kg"))) << text.toStdString();
}

// Someone who can write to the shared folder plants links under the names
// receipts are about to take: the receipt must never be written through one.
TEST_F(ReceiptPdfTest, ANameAlreadyTakenIsNeverWrittenThrough) {
    // A folder of its own keeps the link target apart from the receipts' folder.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("theirs.txt"));
    {
        // The file is closed at the end of this block, which writes its content out before the
        // links are made.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("theirs");
    }
    const QDir dir(tmp.path());
    // Receipt names carry the time in milliseconds, so the names to come can be worked out from
    // the clock.
    const qint64 now = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
    // Takes 3,000 names, one for each of the next 3,000 ms. The receipt has to be generated within
    // that time to meet a taken name.
    for (qint64 ms = now; ms < now + 3000; ++ms)
        ASSERT_TRUE(QFile::link(target, dir.filePath(QStringLiteral("receipt_%1.pdf").arg(ms))));

    const auto path =
        awaitTask(PrinterService::generatePdfReceipt(ReceiptDoc::from(testing::goldenRecord())));
    // A taken name gives an empty result, with no overwriting.
    EXPECT_FALSE(path) << path.value_or(QString()).toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "theirs");
    // The planted link was not replaced by a file either.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("receipt_%1.pdf").arg(now))).isSymLink());
}

TEST_F(ReceiptPdfTest, EarlierReceiptPdfsAreRemovedOthersKept) {
    const QDir dir(tmp.path());
    // Only the first name has the form of a generated receipt, with nothing but digits after the
    // underscore. The second shares its prefix and the third only its ending, and neither may be
    // deleted.
    for (const char* name : {"receipt_1700000000000.pdf", "receipt_notes.pdf", "report.pdf"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const auto path =
        awaitTask(PrinterService::generatePdfReceipt(ReceiptDoc::from(testing::goldenRecord())));
    ASSERT_TRUE(path);
    // The clean-up must not take the new receipt, whose name has the same form as the old one's.
    EXPECT_TRUE(QFileInfo::exists(*path));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("receipt_1700000000000.pdf"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("receipt_notes.pdf"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("report.pdf"))));
}

TEST_F(ReceiptPdfTest, AnUnwritableFolderGivesNothing) {
    // A temporary "folder" that is a plain file: nothing can be written in it.
    const QString notADir = QDir(tmp.path()).filePath(QStringLiteral("plain-file"));
    QFile f(notADir);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // TearDown restores the value from before SetUp, so this second change needs no undoing here.
    qputenv("TMPDIR", notADir.toLocal8Bit());
    // The failure comes back as an empty result, not as an exception.
    EXPECT_FALSE(
        awaitTask(PrinterService::generatePdfReceipt(ReceiptDoc::from(testing::goldenRecord()))));
}

TEST_F(ReceiptPdfTest, SharingHandsTheOneFileToTheShareSheet) {
    auto& share = fakes::fake<fakes::FakeShare>();
    // The test does not create this file: what counts is that the path is passed on unchanged.
    awaitTask(PrinterService::sharePdfReceipt(QStringLiteral("/tmp/receipt_1.pdf")));
    ASSERT_EQ(share.requests.size(), 1);
    EXPECT_EQ(share.requests.first().paths, QStringList{QStringLiteral("/tmp/receipt_1.pdf")});
    EXPECT_EQ(share.requests.first().text, QStringLiteral("Receipt from NORIX POS"));
}

}  // namespace
}  // namespace norix
