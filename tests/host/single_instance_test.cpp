// Only one copy of the program for a user: the real program, started while
// another copy holds the lock in the application-support folder, says that
// the program is already open and ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace norix::host {
namespace {

TEST(SingleInstance, ASecondStartSaysTheProgramIsAlreadyOpenAndEnds) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The per-user application-support folder of organisation "NORIX",
    // application "NORIX POS", below the data home given to the child.
    const QString dataHome = home.filePath(QStringLiteral("share"));
    const QString folder = dataHome + QStringLiteral("/NORIX/NORIX POS");
    ASSERT_TRUE(QDir().mkpath(folder));
    QLockFile running(folder + QStringLiteral("/norix.lock"));
    ASSERT_TRUE(running.tryLock(0));

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(NORIX_HOST_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    const bool ended = second.waitForFinished(30000);
    if (!ended) second.kill();
    ASSERT_TRUE(ended) << "the second copy kept running";
    const QString errors = QString::fromUtf8(second.readAllStandardError());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(errors.contains(QLatin1String("NORIX POS is already open.")))
        << errors.toStdString();
}

}  // namespace
}  // namespace norix::host
