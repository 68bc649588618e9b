// Positions from Qt Positioning, fed by a real NMEA receiver log.
#include "platform/geolocation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/platform_error.h"
#include "tests/support/app_fixture.h"

namespace norix::platform {
namespace {

using norix::testing::awaitTask;

// "$body*CS" with the XOR checksum of the body.
QByteArray sentence(const QByteArray& body) {
    // Only the body goes into the XOR; the dollar sign, the star and the line end stay out. The
    // sum is padded to two digits, so a value of 7 is written as "07".
    unsigned char cs = 0;
    for (char c : body) cs ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(cs, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

class NmeaGeolocation : public ::testing::Test {
  protected:
    // Closes the file before the source is created, so that everything buffered is on disk when
    // the log is opened. The file name is fixed, so a second call in one test overwrites the first
    // log.
    std::shared_ptr<Geolocation> fromLog(const QList<QByteArray>& bodies) {
        const QString path = dir_.filePath(QStringLiteral("gps.nmea"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const auto& b : bodies) f.write(sentence(b));
        f.close();
        return makeQtGeolocation("nmea", {{"nmea.source", QUrl::fromLocalFile(path).toString()}});
    }
    // A null result from the default source is taken to mean a build without Qt Positioning;
    // skipping here keeps the test body from running.
    void SetUp() override {
        if (!makeQtGeolocation()) GTEST_SKIP() << "built without Qt Positioning";
    }
    QTemporaryDir dir_;
};

// Dar es Salaam: 6°48' S, 39°17' E.
const QList<QByteArray> kFix = {
    "GPGGA,081500.00,0648.000,S,03917.000,E,1,08,0.9,12.0,M,0.0,M,,",
    "GPRMC,081500.00,A,0648.000,S,03917.000,E,0.0,0.0,150324,,,A",
    "GPGGA,081501.00,0648.000,S,03917.000,E,1,08,0.9,12.0,M,0.0,M,,",
    "GPRMC,081501.00,A,0648.000,S,03917.000,E,0.0,0.0,150324,,,A",
};

TEST_F(NmeaGeolocation, GivesTheReceiversPosition) {
    auto geo = fromLog(kFix);
    ASSERT_TRUE(geo);
    EXPECT_TRUE(awaitTask(geo->isServiceEnabled()));
    EXPECT_EQ(awaitTask(geo->checkPermission()), LocationPermission::WhileInUse);

    const Position p =
        awaitTask(geo->currentPosition(LocationAccuracy::High, std::chrono::seconds(25)));
    // NMEA packs degrees and minutes together: 0648.000 is 6 + 48/60 = 6.8, negative for S, and
    // 03917.000 is 39 + 17/60 = 39.28333...
    EXPECT_NEAR(p.latitude, -6.8, 1e-6);
    EXPECT_NEAR(p.longitude, 39.283333, 1e-5);
}

TEST_F(NmeaGeolocation, NoFixWithinTheLimitIsATimeout) {
    // Status V with empty coordinate fields marks sentences without a fix, so the source has data
    // to read but no position to give before the 500 ms run out.
    auto geo =
        fromLog({"GPRMC,081500.00,V,,,,,,,150324,,,N", "GPRMC,081501.00,V,,,,,,,150324,,,N"});
    ASSERT_TRUE(geo);
    try {
        awaitTask(geo->currentPosition(LocationAccuracy::High, std::chrono::milliseconds(500)));
        FAIL() << "no position was in the log";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QString("timeout"));
    }
}

TEST_F(NmeaGeolocation, UnknownSourceIsNotAvailable) {
    // An unknown source name still yields an object; its absence shows only in the answers, and
    // the error code must differ from the "timeout" above.
    auto geo = makeQtGeolocation("no-such-position-source");
    ASSERT_TRUE(geo);
    EXPECT_FALSE(awaitTask(geo->isServiceEnabled()));
    EXPECT_EQ(awaitTask(geo->checkPermission()), LocationPermission::Denied);
    try {
        awaitTask(geo->currentPosition(LocationAccuracy::High, std::chrono::seconds(1)));
        FAIL() << "no source, no position";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QString("not_available"));
    }
}

}  // namespace
}  // namespace norix::platform
