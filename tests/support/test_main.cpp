// Every test program runs with a real QApplication on the offscreen platform.
// Before it ends, the tasks nobody awaits are let run to their end, so the
// leak checker of the sanitizer build sees only what is really lost.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "app/services/tasks.h"
#include "tests/support/app_fixture.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("NORIX_TESTING", "1");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("NORIX-test"));
    QApplication::setApplicationName(QStringLiteral("NORIX POS test"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!norix::testing::drainDetachedTasks(std::chrono::seconds(5)))
        std::fprintf(stderr, "tasks still waiting at exit: %s\n",
                     qPrintable(norix::runningDetachedTasks().join(QStringLiteral(", "))));
    return result;
}
