// The real program norix, run in a program folder of the test's own with a
// fake application library as data/libapp.so.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/app_entry.h"
#include "tests/host/expected_plugins.h"

namespace norix::host {
namespace {

// Copies the built host program into a fresh temporary folder for each test, places a chosen kind
// of application library below data/, runs the program as a child process and judges it by its
// exit code, standard error and reported key=value lines. The steps have to come in that order:
// SetUp makes the program and the folder, placeLibrary fills the folder, and run starts the child
// and collects its output. The mode reaches the fake library through the environment, which leaves
// the command line free for the arguments under test.
enum class Library { Fake, NoEntry, Missing, NotALibrary };

struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    QStringList lines;  // standard output
    QString errors;     // standard error

    // Gives the text after "key=" for each matching line, in the order printed. The '=' belongs to
    // the prefix, so a key does not match a longer one that begins with it, and only the first '='
    // is cut off: for "arg", the line "arg=--flag=1" gives "--flag=1". A line "arg=" still counts
    // and gives an empty string.
    std::vector<std::string> values(const std::string& key) const {
        std::vector<std::string> out;
        const QString prefix = QString::fromStdString(key) + QLatin1Char('=');
        for (const QString& line : lines) {
            if (line.startsWith(prefix)) out.push_back(line.mid(prefix.size()).toStdString());
        }
        return out;
    }
    // Takes the first match when a key was reported several times. A missing key and a key with an
    // empty value both give an empty string, so a test that has to tell them apart asks values()
    // instead.
    std::string value(const std::string& key) const {
        const auto all = values(key);
        return all.empty() ? std::string() : all.front();
    }
};

class HostProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.filePath(QStringLiteral("norix"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(NORIX_HOST_PROGRAM), program_));
        // Adds the owner's execute right to whatever rights the copy has; without it the child
        // could not be started.
        QFile::setPermissions(program_, QFile::permissions(program_) | QFile::ExeOwner);
        // The folder is made for every case, so in the Missing case only the library file is
        // absent.
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("data")));
    }

    void placeLibrary(Library library) {
        const QString target =
            dir_.filePath(QStringLiteral("data/") + QString::fromLatin1(kAppLibraryName));
        switch (library) {
            case Library::Fake:
                ASSERT_TRUE(QFile::copy(QStringLiteral(NORIX_FAKE_APP), target));
                break;
            case Library::NoEntry:
                ASSERT_TRUE(QFile::copy(QStringLiteral(NORIX_FAKE_APP_NO_ENTRY), target));
                break;
            // The braces limit the life of the QFile: its destructor flushes and closes the file
            // before the program tries to load it.
            case Library::NotALibrary: {
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("not a library\n");
                break;
            }
            case Library::Missing:
                break;
        }
    }

    // Runs the program to its end and gathers all it printed. Callers check finished before
    // anything else: it is also false when the program could not be started, and then the exit
    // code says nothing.
    ProgramRun run(const QString& mode, const QStringList& arguments = {}) {
        QProcess process;
        // Starts from the test's own environment so that settings such as library search paths
        // still reach the child; the entries below replace single values.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("NORIX_FAKE_APP_MODE"), mode);
        // A run of its own: the per-user folders of the test's temporary folder.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        // Started from elsewhere: the program finds data/ beside itself.
        process.setWorkingDirectory(QDir::tempPath());
        process.start(program_, arguments);
        ProgramRun result;
        // A guard against a hung program, not a measure of speed.
        result.finished = process.waitForFinished(60000);
        // After the kill a second wait lets the process really end, so that its status and
        // remaining output can be read below.
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        // A crash or a kill becomes -1, which no row of the exit table expects, so it cannot pass
        // for an ordinary 0 or 1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // The newline after the last report leaves an empty last element, which no "key=" prefix
        // matches.
        result.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QTemporaryDir dir_;
    QString program_;
};

// One row of the exit table. The entered flag separates failures that share exit code 1: those
// before the entry point was reached and those inside it.
struct ExitCase {
    const char* name;
    Library library;
    const char* mode;
    int exitCode;
    bool entered;  // the application code's entry point ran
};

// GoogleTest finds this overload by argument type and prints the row's name in place of its raw
// bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class HostProgramExit : public HostProgram, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(HostProgramExit, EndsWithItsCodeAndShowsTheWindowOnlyAfterAGoodStart) {
    const auto& c = GetParam();
    placeLibrary(c.library);
    const ProgramRun r = run(QString::fromLatin1(c.mode));
    ASSERT_TRUE(r.finished) << "the program did not end; output:\n"
                            << r.lines.join('\n').toStdString();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.errors.toStdString();
    EXPECT_EQ(!r.values("entered").empty(), c.entered);
    const bool shown = !r.values("event").empty();
    // Exit code 0 alone is not enough, since "never-ready" ends with 0 and shows nothing. The mode
    // alone is not enough either, since a missing library is also run with "start". For
    // "ready-then-fail" this expects no show, although firstFrameReady was called before the entry
    // point returned false.
    EXPECT_EQ(shown, c.exitCode == 0 && std::string(c.mode) == "start");
    if (c.exitCode != 0) {
        EXPECT_FALSE(r.errors.trimmed().isEmpty()) << "no developer message on standard error";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostProgramExit,
    ::testing::Values(ExitCase{"StartedThenClosed", Library::Fake, "start", 0, true},
                      ExitCase{"ClosedBeforeFirstFrame", Library::Fake, "never-ready", 0, true},
                      ExitCase{"EntryReturnsFalse", Library::Fake, "fail", 1, true},
                      ExitCase{"FirstFrameThenFalse", Library::Fake, "ready-then-fail", 1, true},
                      ExitCase{"EntryThrows", Library::Fake, "throw", 1, true},
                      ExitCase{"LibraryMissing", Library::Missing, "start", 1, false},
                      ExitCase{"LibraryWithoutEntry", Library::NoEntry, "start", 1, false},
                      ExitCase{"FileIsNotALibrary", Library::NotALibrary, "start", 1, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HostProgram, GivesTheApplicationCodeItsWindowArgumentsAndNames) {
    placeLibrary(Library::Fake);
    // The list holds a space, an empty argument, a non-ASCII letter and an '='. The literal for
    // the third kind is split because 'b' is a hex digit and would otherwise be read as part of
    // the escape before it.
    const QStringList arguments{QStringLiteral("a"), QStringLiteral("b c"), QString(),
                                QString::fromUtf8("\xC3\xBC"
                                                  "bung"),
                                QStringLiteral("--flag=1")};
    const ProgramRun r = run(QStringLiteral("start"), arguments);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

    std::vector<std::string> expectedArguments;
    for (const QString& a : arguments) expectedArguments.push_back(a.toStdString());
    // Comparing whole lists checks count and order too, so a dropped empty argument or a leading
    // program name would fail here.
    EXPECT_EQ(r.values("arg"), expectedArguments);

    // These decide the per-user application-support folder.
    EXPECT_EQ(r.value("organization"), "NORIX");
    EXPECT_EQ(r.value("application"), "NORIX POS");
    EXPECT_EQ(r.value("version"), "1.17.0+20");
    EXPECT_TRUE(r.value("app_data").ends_with("/NORIX/NORIX POS")) << r.value("app_data");
    EXPECT_EQ(r.value("rounding"),
              std::to_string(int(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough)));

    EXPECT_EQ(r.value("title"), "NORIX POS");
    EXPECT_EQ(r.value("visible_at_entry"), "0");
    EXPECT_EQ(r.value("origin"), "10,10");
    EXPECT_EQ(r.value("size"), "1280x720");
    EXPECT_EQ(r.value("shown_origin"), "10,10");
    EXPECT_EQ(r.value("shown_size"), "1280x720");
    // Shown in its normal state though the window was minimised, and once: a
    // second firstFrameReady after the window was hidden does not bring it back.
    EXPECT_EQ(r.value("state"), "normal");
    EXPECT_EQ(r.values("event").size(), 1u);
}

// Mode "fail" is enough, because the fake library reports the registration order on entry, before
// it acts on its mode. The list is thus the registry's state at the moment the application code
// starts.
TEST_F(HostProgram, RegistersThePlatformPluginsBeforeStartingTheApplicationCode) {
    placeLibrary(Library::Fake);
    const ProgramRun r = run(QStringLiteral("fail"));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.value("plugins"), expectedPluginOrder().join(QLatin1Char(',')).toStdString());
}

}  // namespace
}  // namespace norix::host
