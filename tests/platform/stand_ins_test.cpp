// Services this machine has none of answer "not available"; they never
// pretend to have worked.
#include <gtest/gtest.h>

#include "platform/geolocation.h"
#include "platform/local_auth.h"
#include "platform/platform_error.h"
#include "platform/printer_link.h"
#include "platform/push.h"
#include "tests/support/app_fixture.h"

namespace norix::platform {
namespace {

using norix::testing::awaitTask;

// A refusal is an ordinary result here, not an exception, so callers read the failure text. That
// text has a space, unlike the error code "not_available" that the throwing services use.
TEST(LocalAuthStandIn, OffersNothingAndAnswersNo) {
    UnavailableLocalAuth auth;
    EXPECT_FALSE(awaitTask(auth.isAvailable()));
    EXPECT_TRUE(awaitTask(auth.enrolledBiometrics()).isEmpty());
    const auto r = awaitTask(auth.authenticate("Unlock NORIX POS"));
    EXPECT_FALSE(r.authenticated);
    EXPECT_EQ(r.failure, QString("not available"));
}

// Questions about state get an empty or false answer, while connecting and writing throw.
// Disconnecting succeeds with nothing connected, so clean-up code can call it without checking
// first.
TEST(PrinterLinkStandIn, NothingPairedAndConnectingFails) {
    UnavailablePrinterLink link;
    EXPECT_FALSE(awaitTask(link.isBluetoothOn()));
    EXPECT_TRUE(awaitTask(link.pairedDevices()).isEmpty());
    EXPECT_FALSE(awaitTask(link.isConnected()));
    try {
        awaitTask(link.connectPrinter("AA:BB:CC:DD:EE:FF"));
        FAIL() << "connecting must fail";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QString("not_available"));
        EXPECT_TRUE(e.message().contains("not available"));
    }
    EXPECT_THROW(awaitTask(link.write(QByteArray("\x1B\x40", 2))), PlatformError);
    EXPECT_NO_THROW(awaitTask(link.disconnectPrinter()));
}

// Starting answers false and the token is empty, neither throws, so a caller can go on without
// push.
TEST(PushStandIn, NeverStartsAndHasNoToken) {
    UnavailablePush push;
    EXPECT_FALSE(push.isSupported());
    EXPECT_FALSE(awaitTask(push.start()));
    EXPECT_EQ(awaitTask(push.deviceToken()), std::nullopt);
}

TEST(GeolocationStandIn, ServiceOffAndNoPosition) {
    UnavailableGeolocation geo;
    EXPECT_FALSE(awaitTask(geo.isServiceEnabled()));
    // DeniedForever is stricter than the plain Denied that the Qt backend reports for an unknown
    // source.
    EXPECT_EQ(awaitTask(geo.requestPermission()), LocationPermission::DeniedForever);
    try {
        // Despite the 25-second limit, the failure expected is "not_available", not a timeout.
        awaitTask(geo.currentPosition(LocationAccuracy::High, std::chrono::seconds(25)));
        FAIL() << "a position must not be made up";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QString("not_available"));
    }
}

}  // namespace
}  // namespace norix::platform
