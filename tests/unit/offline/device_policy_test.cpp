// The device policy: the device id, the last contact with the back-end, the
// offline time limit with a clock that may be turned back, and client
// references.
#include "app/services/offline/device_policy.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/services/offline/offline_sales.h"
#include "app/services/preferences.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// In milliseconds, like the clock.
constexpr qint64 kHour = 3'600'000;
// A fixed start time in milliseconds. The reference tests expect its base 36 form, loyw3v28, so a
// new value means changing them too.
constexpr qint64 kStart = 1'700'000'000'000;

class DevicePolicyTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The clock reads the field at every call, so a test moves time by changing now.
        DevicePolicy::clock = [this] { return now; };
    }
    qint64 now = kStart;
};

TEST_F(DevicePolicyTest, FirstStartMakesADeviceIdThatLaterStartsKeep) {
    awaitTask(DevicePolicy::init());
    const QString id = DevicePolicy::deviceId;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dev-[0-9a-f]{16}$")).match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(Prefs::getString(QStringLiteral("device_uid")), id);
    // Without any contact there is no starting point, so the hours are empty and not 0, and the
    // limit can't have run out.
    EXPECT_EQ(DevicePolicy::lastOnline(), std::nullopt);
    EXPECT_EQ(DevicePolicy::hoursSinceOnline(), std::nullopt);
    EXPECT_FALSE(DevicePolicy::offlineExpired());
    EXPECT_EQ(DevicePolicy::maxHours, 72);

    // Acts as a restart: the preferences remain, and init must take the id from them instead of
    // making a new one.
    DevicePolicy::resetForTests();
    awaitTask(DevicePolicy::init());
    EXPECT_EQ(DevicePolicy::deviceId, id);
}

TEST_F(DevicePolicyTest, LimitKeepsOnlyPositiveHours) {
    awaitTask(DevicePolicy::init());
    // A limit of 0 is refused before it reaches either the field or the preferences, so 72 stays.
    awaitTask(DevicePolicy::setMaxHours(0));
    EXPECT_EQ(DevicePolicy::maxHours, 72);
    EXPECT_FALSE(Prefs::contains(QStringLiteral("offline_max_hours")));
    awaitTask(DevicePolicy::setMaxHours(24));
    EXPECT_EQ(DevicePolicy::maxHours, 24);
    DevicePolicy::resetForTests();
    awaitTask(DevicePolicy::init());
    EXPECT_EQ(DevicePolicy::maxHours, 24);
}

TEST_F(DevicePolicyTest, ExactlyTheLimitIsNotExpiredOneMillisecondMoreIs) {
    DevicePolicy::markOnline();
    now += 72 * kHour;
    EXPECT_FALSE(DevicePolicy::offlineExpired());
    EXPECT_DOUBLE_EQ(*DevicePolicy::hoursSinceOnline(), 72.0);
    // The limit itself still counts as within: 259,200,000 ms is not expired, 259,200,001 ms is.
    now += 1;
    EXPECT_TRUE(DevicePolicy::offlineExpired());
}

TEST_F(DevicePolicyTest, ContactsAreStoredAtMostOnceAMinute) {
    DevicePolicy::markOnline();
    EXPECT_EQ(Prefs::getInt(QStringLiteral("last_online_ms")), kStart);
    now += 30'000;
    DevicePolicy::markOnline();
    // The field follows each contact at once; only the write to the preferences is held back.
    EXPECT_EQ(DevicePolicy::lastOnlineMs, kStart + 30'000);
    EXPECT_EQ(Prefs::getInt(QStringLiteral("last_online_ms")), kStart);
    // The minute runs from the stored contact, not the latest one: this is 60,001 ms after the
    // first but only 30,001 ms after the second.
    now = kStart + 60'001;
    DevicePolicy::markOnline();
    EXPECT_EQ(Prefs::getInt(QStringLiteral("last_online_ms")), kStart + 60'001);
}

TEST_F(DevicePolicyTest, TurningTheClockBackNeverShortensTheTimeOffline) {
    DevicePolicy::markOnline();
    now += 70 * kHour;
    // Also the first call that sees the clock at 70 hours. The steps below depend on that reading
    // being remembered.
    EXPECT_FALSE(DevicePolicy::offlineExpired());
    // Back by 4 minutes: the offline time stays where it was.
    now -= 4 * 60'000;
    EXPECT_FALSE(DevicePolicy::offlineExpired());
    EXPECT_DOUBLE_EQ(*DevicePolicy::hoursSinceOnline(), 70.0);
    // Back by a day: past the limit, no hours left, also after a restart.
    now -= 24 * kHour;
    // The clock now reads 45 h 56 min after the contact, well under 72, so the expiry comes from
    // the size of the jump back and not from the hours.
    EXPECT_TRUE(DevicePolicy::offlineExpired());
    EXPECT_GE(*DevicePolicy::hoursSinceOnline(), 72.0);
    DevicePolicy::resetForTests();
    // Installed before init so that the restart runs on the turned-back time, and the expiry must
    // come from what was stored.
    DevicePolicy::clock = [this] { return now; };
    awaitTask(DevicePolicy::init());
    EXPECT_TRUE(DevicePolicy::offlineExpired());
    // The next contact accepts the clock as it reads.
    DevicePolicy::markOnline();
    EXPECT_FALSE(DevicePolicy::offlineExpired());
    // This contact lies below the earlier reading of 70 hours, so that reading must no longer
    // count, or the hours would not be 0.
    EXPECT_DOUBLE_EQ(*DevicePolicy::hoursSinceOnline(), 0.0);
}

TEST(ClientRefTest, TimeInBase36ThenFourHexDigitsPerValue) {
    // The values become 000a, 0fff, 1234, 0000, ffff, 0001, 0002 and 0003, padded with zeros so
    // that the length stays the same.
    const QString ref = ClientRef::build(kStart, {10, 4095, 4660, 0, 65535, 1, 2, 3});
    EXPECT_EQ(ref, QStringLiteral("loyw3v28-000a0fff12340000ffff000100020003"));
    // Zero needs its own digit: dividing until nothing is left would give an empty text.
    EXPECT_EQ(ClientRef::base36(0), QStringLiteral("0"));
}

TEST_F(DevicePolicyTest, NewReferencesAreFortyOneCharactersAndDiffer) {
    const QString a = OfflineSales::newRef();
    const QString b = OfflineSales::newRef();
    // Eight characters of time, a dash and 32 hex digits make 41. Both references carry the same
    // time, so only the digits after the dash can tell them apart.
    const QRegularExpression shape(QStringLiteral("^loyw3v28-[0-9a-f]{32}$"));
    EXPECT_TRUE(shape.match(a).hasMatch()) << a.toStdString();
    EXPECT_EQ(a.size(), 41);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace norix
