// The Windows window is created in physical pixels scaled to its monitor.
#include "host/window_geometry.h"

#include <gtest/gtest.h>

namespace norix::host {
namespace {

// Checks scaleToDpi with a table of DPI values, each scaling the main window's origin and size by
// dpi/96 and dropping the fraction. At 96 DPI the values come back unchanged. A separate test
// takes a negative origin, where dropping the fraction and rounding down differ.
struct DpiCase {
    int dpi;
    QRect expected;
};

void PrintTo(const DpiCase& c, std::ostream* os) {
    *os << c.dpi << " DPI";
}

class MainWindowAtDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(MainWindowAtDpi, ScalesAndTruncatesTowardZero) {
    const auto& c = GetParam();
    EXPECT_EQ(scaleToDpi(kMainWindowOrigin, kMainWindowSize, c.dpi), c.expected);
}

// At 110 DPI the width is 1280 * 110 / 96 = 1466.67, so rounding to nearest would give 1467 and
// fail. At 72 DPI the window shrinks, and 7.5 becomes 7.
INSTANTIATE_TEST_SUITE_P(Table, MainWindowAtDpi,
                         ::testing::Values(DpiCase{96, QRect(10, 10, 1280, 720)},
                                           DpiCase{120, QRect(12, 12, 1600, 900)},  // 12.5 -> 12
                                           DpiCase{144, QRect(15, 15, 1920, 1080)},
                                           DpiCase{110,
                                                   QRect(11, 11, 1466, 825)},  // 11.46, 1466.67
                                           DpiCase{168, QRect(17, 17, 2240, 1260)},  // 17.5 -> 17
                                           DpiCase{72, QRect(7, 7, 960, 540)}),
                         [](const auto& testCase) { return std::to_string(testCase.param.dpi); });

// Rounding down would give -13 here. The size of 1 scales to 1.25 and stays 1.
TEST(ScaleToDpi, NegativeOriginTruncatesTowardZero) {
    // A monitor left of the primary one: -10 at 120 DPI is -12.5, so -12.
    EXPECT_EQ(scaleToDpi(QPoint(-10, -10), QSize(1, 1), 120), QRect(-12, -12, 1, 1));
}

}  // namespace
}  // namespace norix::host
