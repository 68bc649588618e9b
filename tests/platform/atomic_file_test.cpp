// Files written in place: the new content whole, or the old file untouched.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

namespace norix::platform {
namespace {

// Writes files through writeFileAtomically inside a temporary folder and reads them back to see
// that the target holds either the complete new content or the old one. Both forms of the call are
// used, one with ready bytes and one with a function that fills the device. A file that cannot be
// opened reads as a marker text, so it is not mistaken for an empty file.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

class AtomicFileTest : public ::testing::Test {
  protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

TEST_F(AtomicFileTest, WritesANewFileInAFolderItMakes) {
    // Neither a nor a/b exists yet, so the write has to create both levels.
    const QString target = path("a/b/store.dat");
    const FileWrite w = writeFileAtomically(target, QByteArray("first"));
    EXPECT_TRUE(w.ok) << w.error.toStdString();
    EXPECT_TRUE(w.error.isEmpty());
    EXPECT_EQ(contentOf(target), "first");
}

TEST_F(AtomicFileTest, ReplacesAnOldFileWhole) {
    const QString target = path("store.dat");
    ASSERT_TRUE(writeFileAtomically(target, QByteArray("a much longer first content")));
    // The second content is shorter on purpose: writing over the old bytes without cutting the
    // file would leave a tail of the first.
    ASSERT_TRUE(writeFileAtomically(target, QByteArray("short")));
    EXPECT_EQ(contentOf(target), "short");
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"store.dat"});
}

TEST_F(AtomicFileTest, AFillThatGivesUpLeavesTheOldFileAsItWas) {
    const QString target = path("store.dat");
    ASSERT_TRUE(writeFileAtomically(target, QByteArray("old")));
    // The fill function writes some bytes before it returns false, so the failure comes after
    // output has begun. Its reason has to appear in the error together with the target path.
    const FileWrite w = writeFileAtomically(target, [](QIODevice& out, QString* why) {
        out.write("half of the new");
        *why = QStringLiteral("source went away");
        return false;
    });
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.error.contains("source went away")) << w.error.toStdString();
    EXPECT_TRUE(w.error.contains(target)) << w.error.toStdString();
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"store.dat"});
}

TEST_F(AtomicFileTest, AFolderThatCannotBeMadeFailsWithItsReason) {
    ASSERT_TRUE(writeFileAtomically(path("plain"), QByteArray("x")));
    // A file stands where the folder would go.
    const FileWrite w = writeFileAtomically(path("plain/inner.dat"), QByteArray("y"));
    EXPECT_FALSE(w.ok);
    EXPECT_FALSE(w.error.isEmpty());
    EXPECT_EQ(contentOf(path("plain")), "x");
    // An empty path has to be reported as a failed write as well.
    EXPECT_FALSE(writeFileAtomically(QString(), QByteArray("z")).ok);
}

}  // namespace
}  // namespace norix::platform
