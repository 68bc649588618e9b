// Every test program runs with a real QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("NORIX_TESTING", "1");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("NORIX-test"));
    QApplication::setApplicationName(QStringLiteral("NORIX POS test"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
