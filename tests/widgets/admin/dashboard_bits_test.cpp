// The dashboard's motion: the counting number, the entrance of a tile, the
// pulsing placeholder, each also under reduced motion.
#include "app/screens/admin/dashboard_bits.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "tests/support/app_fixture.h"

namespace norix {
namespace {

class DashboardBitsTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        reduce = false;
        reduceMotionForTests = [this] { return reduce; };
    }
    void TearDown() override {
        reduceMotionForTests = nullptr;
        AppFixture::TearDown();
    }
    bool reduce = false;
};

TEST_F(DashboardBitsTest, CountUpShowsItsFirstValueAtOnceAndCountsToTheNext) {
    CountUp number([](double v) { return QString::number(std::llround(v)); });
    number.setValue(1000);
    EXPECT_EQ(number.text(), "1000");
    EXPECT_FALSE(number.counting());
    number.setValue(2000);
    EXPECT_TRUE(number.counting());
    QSet<QString> seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen.insert(number.text()), !number.counting()), 3000);
    EXPECT_EQ(number.text(), "2000");
    // It passed through values between the two.
    bool between = false;
    for (const QString& t : seen) between |= t.toInt() > 1000 && t.toInt() < 2000;
    EXPECT_TRUE(between);
}

TEST_F(DashboardBitsTest, UnderReducedMotionCountUpShowsTheNewValueAtOnce) {
    reduce = true;
    CountUp number([](double v) { return QString::number(v); });
    number.setValue(1000);
    number.setValue(2000);
    EXPECT_FALSE(number.counting());
    EXPECT_EQ(number.text(), "2000");
}

TEST_F(DashboardBitsTest, RiseInWaitsItsStepsCappedAtTwelve) {
    struct Case {
        int index;
        int delay;
    };
    for (const Case& c : {Case{-3, 0}, Case{0, 0}, Case{1, 30}, Case{12, 360}, Case{20, 360}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(RiseIn::delayFor(c.index), c.delay);
    }
}

TEST_F(DashboardBitsTest, RiseInRunsOnceAndNeverForAViewGoneBeforeItsDelay) {
    QWidget host;
    host.resize(200, 200);
    host.show();
    auto* first = new RiseIn(0, new QWidget, &host);
    first->show();
    EXPECT_TRUE(first->started());
    QTRY_COMPARE(first->progress(), 1.0);
    // A later show of the same view replays nothing.
    first->hide();
    first->show();
    EXPECT_EQ(first->progress(), 1.0);

    auto* late = new RiseIn(12, new QWidget, &host);
    late->show();
    QTest::qWait(100);
    EXPECT_EQ(late->progress(), 0.0);  // still waiting its 360 ms
    // Taken off screen before its delay ends, it never starts.
    late->hide();
    QTest::qWait(400);
    EXPECT_EQ(late->progress(), 0.0);
    EXPECT_FALSE(late->running());
}

TEST_F(DashboardBitsTest, UnderReducedMotionRiseInIsInPlaceAndSkeletonStill) {
    reduce = true;
    QWidget host;
    host.show();
    auto* rise = new RiseIn(5, new QWidget, &host);
    rise->show();
    EXPECT_EQ(rise->progress(), 1.0);
    auto* still = new Skeleton(96, &host);
    still->show();
    EXPECT_FALSE(still->pulsing());
    EXPECT_EQ(still->height(), 96);
    // Set up again without reduced motion, it starts to pulse.
    reduce = false;
    still->hide();
    still->show();
    EXPECT_TRUE(still->pulsing());
}

}  // namespace
}  // namespace norix
