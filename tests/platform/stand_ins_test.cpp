// Services this machine has none of answer "not available"; they never
// pretend to have worked.
#include <gtest/gtest.h>

#include "platform/geolocation.h"
#include "platform/local_auth.h"
#include "platform/platform_error.h"
#include "platform/printer_link.h"
#include "platform/push.h"
#include "tests/platform/complete.h"

namespace norix::platform {
namespace {

using test_support::complete;

TEST(LocalAuthStandIn, OffersNothingAndAnswersNo) {
    UnavailableLocalAuth auth;
    EXPECT_FALSE(complete(auth.isAvailable()));
    EXPECT_TRUE(complete(auth.enrolledBiometrics()).isEmpty());
    const auto r = complete(auth.authenticate("Unlock NORIX POS"));
    EXPECT_FALSE(r.authenticated);
    EXPECT_EQ(r.failure, QString("not available"));
}

TEST(PrinterLinkStandIn, NothingPairedAndConnectingFails) {
    UnavailablePrinterLink link;
    EXPECT_FALSE(complete(link.isBluetoothOn()));
    EXPECT_TRUE(complete(link.pairedDevices()).isEmpty());
    EXPECT_FALSE(complete(link.isConnected()));
    try {
        complete(link.connectPrinter("AA:BB:CC:DD:EE:FF"));
        FAIL() << "connecting must fail";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QString("not_available"));
        EXPECT_TRUE(e.message().contains("not available"));
    }
    EXPECT_THROW(complete(link.write(QByteArray("\x1B\x40", 2))), PlatformError);
    EXPECT_NO_THROW(complete(link.disconnectPrinter()));
}

TEST(PushStandIn, NeverStartsAndHasNoToken) {
    UnavailablePush push;
    EXPECT_FALSE(push.isSupported());
    EXPECT_FALSE(complete(push.start()));
    EXPECT_EQ(complete(push.deviceToken()), std::nullopt);
}

TEST(GeolocationStandIn, ServiceOffAndNoPosition) {
    UnavailableGeolocation geo;
    EXPECT_FALSE(complete(geo.isServiceEnabled()));
    EXPECT_EQ(complete(geo.requestPermission()), LocationPermission::DeniedForever);
    try {
        complete(geo.currentPosition(LocationAccuracy::High, std::chrono::seconds(25)));
        FAIL() << "a position must not be made up";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QString("not_available"));
    }
}

}  // namespace
}  // namespace norix::platform
