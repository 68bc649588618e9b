// The preference store on real ini files in temporary folders.
#include "app/services/preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <limits>
#include <variant>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace norix {
namespace {

// Stores typed values in an ini file through Prefs and reads them back, checking that only the
// getter of the written type answers. Prefs is static and works on one current file, so the
// fixture points it at a path in a fresh temporary folder before each test and resets it
// afterwards. Several tests read the raw text of the file to see what is really on disk. The rest
// cover missing keys, lines edited by hand, the default location and writes that fail.
QByteArray fileText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("preferences.ini"));
        // No file exists yet at this point. It appears with the first write, which the test of
        // missing keys relies on.
        Prefs::useFile(path);
    }
    // Runs before `dir` is destroyed and takes its folder along, so Prefs has let go of the path
    // by then.
    void TearDown() override { Prefs::reset(); }

    QTemporaryDir dir;
    QString path;
};

using Value = std::variant<QString, qint64, bool, double>;

// Every getter on the key: only the one matching the written type answers.
void expectOnly(const QString& key, const Value& expected) {
    const auto s = Prefs::getString(key);
    const auto i = Prefs::getInt(key);
    const auto b = Prefs::getBool(key);
    const auto d = Prefs::getDouble(key);
    // A getter must answer exactly when the variant holds its type. For qint64(12) that is
    // getInt() alone, and getDouble() has to stay empty although the number would fit.
    EXPECT_EQ(s.has_value(), std::holds_alternative<QString>(expected));
    EXPECT_EQ(i.has_value(), std::holds_alternative<qint64>(expected));
    EXPECT_EQ(b.has_value(), std::holds_alternative<bool>(expected));
    EXPECT_EQ(d.has_value(), std::holds_alternative<double>(expected));
    // A missing value has already been reported above; the test of `s` keeps it from being
    // dereferenced here.
    if (auto v = std::get_if<QString>(&expected); v && s) {
        EXPECT_EQ(*s, *v);
    }
    if (auto v = std::get_if<qint64>(&expected); v && i) {
        EXPECT_EQ(*i, *v);
    }
    if (auto v = std::get_if<bool>(&expected); v && b) {
        EXPECT_EQ(*b, *v);
    }
    if (auto v = std::get_if<double>(&expected); v && d) {
        // Compared exactly, so a value such as 1.0 / 3.0 must survive its text form without
        // rounding.
        EXPECT_EQ(*d, *v);
    }
}

// Sends the value to the setter of the type it holds; a double is what remains after the other
// three. The result is that of the setter, false when the write failed.
bool write(const QString& key, const Value& v) {
    if (auto s = std::get_if<QString>(&v)) return Prefs::setString(key, *s);
    if (auto i = std::get_if<qint64>(&v)) return Prefs::setInt(key, *i);
    if (auto b = std::get_if<bool>(&v)) return Prefs::setBool(key, *b);
    return Prefs::setDouble(key, std::get<double>(v));
}

// The order must stay fixed during a run, because the keys are numbered by position and the list
// is walked twice. Some texts could be mistaken for another type, for ini syntax or for the
// store's own form: "i:5" looks much like the "s:dark" that a stored text becomes.
const std::vector<Value>& typedValues() {
    static const std::vector<Value> values = {
        QStringLiteral("sw"),
        QStringLiteral("12"),  // text that looks like a number stays text
        QStringLiteral("true"),
        QStringLiteral("1.0"),
        QString(),
        QStringLiteral("a, b, c"),
        QStringLiteral("  padded  "),
        QStringLiteral("i:5"),
        QStringLiteral("@Variant(x)"),
        QStringLiteral("line\nbreak\ttab \"quoted\" \\ ; # = [x]"),
        QStringLiteral("Karibu – ß €"),
        qint64(12),
        qint64(0),
        qint64(-9100),
        std::numeric_limits<qint64>::max(),
        std::numeric_limits<qint64>::min(),
        true,
        false,
        1.0,  // whole double stays a double
        0.1,
        -2.5e-7,
        1e300,
        1.0 / 3.0,
    };
    return values;
}

TEST_F(PrefsTest, ValuesReadBackWithTheirOwnTypeOnly) {
    int n = 0;
    for (const auto& v : typedValues()) {
        const QString key = QStringLiteral("key_%1").arg(n++);
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(write(key, v));
        expectOnly(key, v);
    }
    // Reading the same file afresh from another path proves it is on disk,
    // not only in this process's memory.
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    ASSERT_TRUE(QFile::copy(path, copy));
    Prefs::useFile(copy);
    // The second pass must ask for key_0, key_1 and so on, just as the first one wrote them.
    n = 0;
    for (const auto& v : typedValues()) {
        const QString key = QStringLiteral("key_%1").arg(n++);
        SCOPED_TRACE(key.toStdString());
        expectOnly(key, v);
    }
}

TEST_F(PrefsTest, KeysArePlainInTheFile) {
    ASSERT_TRUE(Prefs::setString(QStringLiteral("language"), QStringLiteral("sw")));
    ASSERT_TRUE(Prefs::setBool(QStringLiteral("print_after_sale"), true));
    // An escaped or encoded key would not match the plain name followed by its equals sign.
    const QByteArray text = fileText(path);
    EXPECT_TRUE(text.contains("language=")) << text.constData();
    EXPECT_TRUE(text.contains("print_after_sale=")) << text.constData();
}

TEST_F(PrefsTest, ANewTypeReplacesTheOld) {
    const QString key = QStringLiteral("display_text_scale");
    ASSERT_TRUE(Prefs::setString(key, QStringLiteral("large")));
    // The key keeps a single entry, so after this write getString() has nothing to return, which
    // expectOnly() checks along with the new value.
    ASSERT_TRUE(Prefs::setDouble(key, 1.25));
    expectOnly(key, 1.25);
    ASSERT_TRUE(Prefs::setInt(key, 2));
    expectOnly(key, qint64(2));
}

TEST_F(PrefsTest, MissingKeysGiveNothingAndReadsCreateNoFile) {
    const QString key = QStringLiteral("never_written");
    EXPECT_FALSE(Prefs::getString(key));
    EXPECT_FALSE(Prefs::getInt(key));
    EXPECT_FALSE(Prefs::getBool(key));
    EXPECT_FALSE(Prefs::getDouble(key));
    EXPECT_FALSE(Prefs::contains(key));
    // Removing a key that was never there counts as success and does not write: the file is still
    // missing on the next line.
    EXPECT_TRUE(Prefs::remove(key));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(PrefsTest, RemoveForgetsTheKeyOnDisk) {
    ASSERT_TRUE(Prefs::setString(QStringLiteral("theme_pref"), QStringLiteral("dark")));
    ASSERT_TRUE(Prefs::setInt(QStringLiteral("keep"), 1));
    EXPECT_TRUE(Prefs::contains(QStringLiteral("theme_pref")));
    ASSERT_TRUE(Prefs::remove(QStringLiteral("theme_pref")));
    EXPECT_FALSE(Prefs::contains(QStringLiteral("theme_pref")));
    EXPECT_FALSE(Prefs::getString(QStringLiteral("theme_pref")));
    // Looks at the file itself, since contains() might answer from memory. `keep` shows that the
    // other entry was left alone.
    const QByteArray text = fileText(path);
    EXPECT_FALSE(text.contains("theme_pref"));
    EXPECT_TRUE(text.contains("keep="));
}

TEST_F(PrefsTest, HandEditedValuesWithoutATypeReadAsNothing) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first three values carry no type mark, and "x:1" has something in its place that the
    // store does not accept.
    f.write("[General]\nlanguage=sw\ncount=5\nlist=a, b\nodd=x:1\n");
    f.close();
    for (const char* key : {"language", "count", "list", "odd"}) {
        SCOPED_TRACE(key);
        // The presence of a key does not depend on a readable value, so contains() says yes while
        // the getters below give nothing.
        EXPECT_TRUE(Prefs::contains(QString::fromLatin1(key)));
        EXPECT_FALSE(Prefs::getString(QString::fromLatin1(key)));
        EXPECT_FALSE(Prefs::getInt(QString::fromLatin1(key)));
    }
    // The store still writes beside them.
    EXPECT_TRUE(Prefs::setString(QStringLiteral("language"), QStringLiteral("en")));
    EXPECT_EQ(Prefs::getString(QStringLiteral("language")), QStringLiteral("en"));
}

TEST_F(PrefsTest, CreatesItsFolder) {
    // Neither `a` nor `a/b` exists, so the write has to make both levels.
    const QString nested = dir.filePath(QStringLiteral("a/b/preferences.ini"));
    Prefs::useFile(nested);
    EXPECT_EQ(Prefs::filePath(), nested);
    ASSERT_TRUE(Prefs::setBool(QStringLiteral("welcome_tips_seen"), true));
    EXPECT_TRUE(QFileInfo::exists(nested));
    EXPECT_EQ(Prefs::getBool(QStringLiteral("welcome_tips_seen")), true);
}

TEST_F(PrefsTest, DefaultFileIsInTheApplicationSupportFolder) {
    // In test mode Qt gives a separate location, which keeps the real settings of whoever runs the
    // tests out of reach.
    QStandardPaths::setTestModeEnabled(true);
    // Drops the path set by the fixture, so that the default applies.
    Prefs::reset();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(Prefs::filePath(), QDir(folder).filePath(QStringLiteral("preferences.ini")));
    ASSERT_TRUE(Prefs::setInt(QStringLiteral("probe"), 7));
    EXPECT_TRUE(QFileInfo::exists(Prefs::filePath()));
    EXPECT_EQ(Prefs::getInt(QStringLiteral("probe")), 7);
    // This file lies outside the temporary folder and is not deleted with it. Test mode holds for
    // the whole process and is therefore switched off again as well.
    QFile::remove(Prefs::filePath());
    QStandardPaths::setTestModeEnabled(false);
}

TEST_F(PrefsTest, AFolderThatCannotBeMadeFailsTheWrite) {
    // A plain file stands where the folder would have to be. That stops root too, whom permission
    // bits would not.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Prefs::useFile(dir.filePath(QStringLiteral("blocker/preferences.ini")));
    EXPECT_FALSE(Prefs::setString(QStringLiteral("language"), QStringLiteral("sw")));
    // The refused value must not be served from memory either.
    EXPECT_FALSE(Prefs::getString(QStringLiteral("language")));
}

TEST_F(PrefsTest, DoublesIgnoreTheMachineLocale) {
    // A default-built QLocale takes on the current default, which is kept here to be put back.
    const QLocale before;
    // German writes 1.5 as "1,5", so a number formatted by the default locale would show in the
    // file.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(Prefs::setDouble(QStringLiteral("display_icon_size"), 1.5));
    EXPECT_EQ(Prefs::getDouble(QStringLiteral("display_icon_size")), 1.5);
    QLocale::setDefault(before);
    EXPECT_TRUE(fileText(path).contains("1.5"));
    EXPECT_FALSE(fileText(path).contains("1,5"));
}

#ifdef __linux__
// Makes a file read-only for this process, also when the tests run as root,
// who writes past permission bits: then the file is also marked immutable.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const QString& path) : path_(path) {
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        // For ordinary users the permission bits are enough. Root also needs the immutable flag,
        // which not every file system supports, so ok() tells whether the file is really
        // protected.
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        ok_ = setImmutable(true);
    }
    ~ReadOnlyFile() {
        // The flag has to go first: while it is set, the permissions cannot be changed and the
        // temporary folder cannot be deleted.
        if (::geteuid() == 0) setImmutable(false);
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    bool ok() const { return ok_; }

  private:
    bool setImmutable(bool on) {
        // Reading access is enough for these calls, and an immutable file could not be opened for
        // writing.
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        // The present flags are read first so that only the immutable bit changes and the file's
        // other attributes stay as they are.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString path_;
    bool ok_ = false;
};

TEST_F(PrefsTest, AReadOnlyFileFailsTheWriteAndKeepsTheOldValue) {
    ASSERT_TRUE(Prefs::setString(QStringLiteral("theme_pref"), QStringLiteral("dark")));
    {
        // The file is writable again when this block ends, which the last part of the test needs.
        ReadOnlyFile readOnly(path);
        if (!readOnly.ok())
            GTEST_SKIP() << "this file system cannot make a file read-only for root";

        EXPECT_FALSE(Prefs::setString(QStringLiteral("theme_pref"), QStringLiteral("light")));
        // A key that is new to the file, beside one that exists: after the refusals the first must
        // still be absent and the second still "dark".
        EXPECT_FALSE(Prefs::setInt(QStringLiteral("auto_lock"), 5));
        EXPECT_FALSE(Prefs::remove(QStringLiteral("theme_pref")));
        // What could not be written is not shown as if it had been.
        EXPECT_EQ(Prefs::getString(QStringLiteral("theme_pref")), QStringLiteral("dark"));
        EXPECT_FALSE(Prefs::contains(QStringLiteral("auto_lock")));
    }
    // Once the file can be written again, a later write does not carry the
    // refused values along with it.
    ASSERT_TRUE(Prefs::setBool(QStringLiteral("print_after_sale"), true));
    EXPECT_EQ(Prefs::getString(QStringLiteral("theme_pref")), QStringLiteral("dark"));
    EXPECT_FALSE(Prefs::contains(QStringLiteral("auto_lock")));
    const QByteArray text = fileText(path);
    // A text is stored with "s:" in front, so this finds the entry in its stored form.
    EXPECT_TRUE(text.contains("s:dark")) << text.constData();
    EXPECT_FALSE(text.contains("light")) << text.constData();
    EXPECT_FALSE(text.contains("auto_lock")) << text.constData();
}
#endif

}  // namespace
}  // namespace norix
