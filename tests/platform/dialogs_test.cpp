// File dialogs and the desktop share, answered through the real (offscreen)
// QFileDialog the way a user would: choose a file and accept, or cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/file_selector.h"
#include "platform/platform_error.h"
#include "platform/share.h"
#include "tests/support/app_fixture.h"

namespace norix::platform {
namespace {

using norix::testing::awaitTask;

// Drives the real file dialogs from the same thread as the code that waits for them. Each dialog
// test starts a task, finds the visible QFileDialog among the top-level widgets, acts on it as the
// user would, and only then awaits the task for its result. The order matters, because awaiting
// first would leave nobody to answer the dialog. The tests share a temporary folder for sources
// and targets, and a check for no dialog relies on the same search.
QFileDialog* shownDialog() {
    for (auto* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    }
    return nullptr;
}

// Returns void because ASSERT_TRUE can only be used in such a function. The file is closed on
// return, so its bytes are on disk before a dialog or a share uses it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An unreadable file gives empty bytes. The tests compare with non-empty content, so a missing
// copy still fails them.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// What the dialog's own OK button does.
void accept(QFileDialog* d) {
    // QFileDialog declares accept() protected, while QDialog has it public. The call through the
    // base class is still virtual and runs the file dialog's own version.
    static_cast<QDialog*>(d)->accept();
}

class Dialogs : public ::testing::Test {
  protected:
    void TearDown() override {
        // A failed test must not leave a dialog behind for the next one.
        if (auto* d = shownDialog()) d->reject();
    }
    QTemporaryDir dir_;
};

TEST_F(Dialogs, OpenFileShowsTheFiltersAndGivesTheChosenFile) {
    const QString logo = dir_.filePath("logo.png");
    writeFile(logo, "png");
    QtFileSelector selector;

    // The task runs until it first has to wait, so the dialog is already open when the call
    // returns. One extension is given with a leading dot and the others without; both forms have
    // to end up as "*.ext" in the filter.
    auto task = selector.openFile(
        {{"Images", {"jpg", "png"}}, {"Excel or CSV file", {".xlsx", "csv"}}}, "Logo");
    QFileDialog* d = shownDialog();
    ASSERT_NE(d, nullptr) << "the dialog must be open while the task waits";
    EXPECT_EQ(d->nameFilters(),
              (QStringList{"Images (*.jpg *.png)", "Excel or CSV file (*.xlsx *.csv)"}));
    EXPECT_EQ(d->windowTitle(), QString("Logo"));
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
    d->selectFile(logo);
    accept(d);

    EXPECT_EQ(awaitTask(std::move(task)), logo);
}

TEST_F(Dialogs, CancelGivesNothing) {
    QtFileSelector selector;
    auto task = selector.openFiles({{"Images", {"jpg"}}});
    QFileDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
    d->reject();
    // A cancelled choice of several files is an empty list, not an error.
    EXPECT_TRUE(awaitTask(std::move(task)).isEmpty());
}

TEST_F(Dialogs, ADialogClosedWithItsWindowCountsAsCancelled) {
    auto window = std::make_unique<QWidget>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QtFileSelector selector;
    auto task = selector.openFile({});
    QFileDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    // Without the window as its parent, the dialog would outlive the reset below and the task
    // would still be waiting for an answer.
    if (d->parentWidget() != window.get())
        GTEST_SKIP() << "the offscreen platform gave no active window";
    // Destroying the window also deletes the dialog, its child, without any button being pressed.
    // The task still has to end, and d must not be used from here on.
    window.reset();
    EXPECT_EQ(awaitTask(std::move(task)), std::nullopt);
}

TEST_F(Dialogs, ShareOneFileSavesACopyWhereTheUserChose) {
    const QString receipt = dir_.filePath("receipt_1710000000000.pdf");
    writeFile(receipt, "%PDF-1.4 receipt");
    QDir(dir_.path()).mkdir("out");
    const QString target = dir_.filePath("out/receipt.pdf");
    DesktopShare share;

    auto task = share.shareFiles({receipt}, "Receipt from NORIX POS");
    QFileDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->windowTitle(), QString("Receipt from NORIX POS"));
    // It opens in the user's documents folder, the file's name offered.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Canonical paths resolve symbolic links, so two spellings of the same folder compare equal.
    EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(documents).canonicalPath());
    ASSERT_EQ(d->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(d->selectedFiles().first()).fileName(), "receipt_1710000000000.pdf");
    // The user's choice differs from the offer in both folder and name, which shows that the copy
    // follows the dialog and not the source's name.
    d->selectFile(target);
    accept(d);

    EXPECT_TRUE(awaitTask(std::move(task)));
    EXPECT_EQ(readFile(target), QByteArray("%PDF-1.4 receipt"));
    EXPECT_TRUE(QFile::exists(receipt)) << "the original stays";
}

TEST_F(Dialogs, ShareCancelledSavesNothing) {
    const QString file = dir_.filePath("sales.xlsx");
    writeFile(file, "xlsx");
    DesktopShare share;
    auto task = share.shareFiles({file}, "Sales");
    QFileDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    d->reject();
    // Cancelling is reported as false rather than thrown; the folder listing then shows that no
    // copy was made.
    EXPECT_FALSE(awaitTask(std::move(task)));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"sales.xlsx"});
}

TEST_F(Dialogs, ShareSeveralFilesIntoAFolderKeepsWhatIsThere) {
    const QString a = dir_.filePath("a.pdf"), b = dir_.filePath("b.pdf");
    writeFile(a, "A");
    writeFile(b, "B");
    QDir(dir_.path()).mkdir("folder");
    const QString folder = dir_.filePath("folder");
    // This older file takes the name that the first shared file would get. The new copy has to
    // move to "a (2).pdf", while b.pdf finds its name free and keeps it.
    writeFile(folder + "/a.pdf", "older A");
    DesktopShare share;

    auto task = share.shareFiles({a, b});
    QFileDialog* d = shownDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    d->setDirectory(folder);
    accept(d);

    EXPECT_TRUE(awaitTask(std::move(task)));
    EXPECT_EQ(readFile(folder + "/a.pdf"), QByteArray("older A"));
    EXPECT_EQ(readFile(folder + "/a (2).pdf"), QByteArray("A"));
    EXPECT_EQ(readFile(folder + "/b.pdf"), QByteArray("B"));
}

// The missing source has to be noticed before the user is asked for a target, so the failure
// arrives with no dialog open.
TEST_F(Dialogs, ShareOfAMissingFileFailsWithoutADialog) {
    DesktopShare share;
    EXPECT_THROW(awaitTask(share.shareFiles({dir_.filePath("gone.pdf")}, "x")), PlatformError);
    EXPECT_EQ(shownDialog(), nullptr);
}

}  // namespace
}  // namespace norix::platform
