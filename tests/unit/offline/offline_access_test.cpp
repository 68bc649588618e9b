// The offline access service: the PIN record and its key derivation, the
// failure count, the auto-lock after time away, the offline time limit and
// the biometric unlock.
#include "app/services/offline/offline_access.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "app/main/start_up.h"
#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/services/offline/device_policy.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Milliseconds, the unit of wallClock. As a qint64 it makes hours * kHour a 64-bit product: 73
// hours are 262'800'000, and from 597 hours on the product would no longer fit a 32-bit int.
constexpr qint64 kHour = 3'600'000;
// A fixed wall-clock value to start from, so the hours since the last contact are exact and do not
// depend on the machine's own clock.
constexpr qint64 kStart = 1'700'000'000'000;

// Two hex digits make one byte, so the 128 digits of a full vector give the 64 bytes asked of
// derive. fromHex skips characters that are not hex digits, so a typing slip in a vector shows up
// as a failed comparison, not as an error here.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// ---- key derivation against published vectors ----

TEST(OfflinePinKey, Pbkdf2HmacSha256MatchesThePublishedVectors) {
    // RFC 7914, section 11.
    EXPECT_EQ(OfflineAccess::derive("passwd", "salt", 1, 64),
              hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                  "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    // The first vector uses a single iteration, which an implementation that ignores the count
    // would also pass. This one needs all 80000.
    EXPECT_EQ(OfflineAccess::derive("Password", "NaCl", 80000, 64),
              hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                  "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
    // The PIN key is the first block, in Base64.
    EXPECT_EQ(
        OfflineAccess::hash(QStringLiteral("passwd"), "salt", 1),
        QString::fromLatin1(
            hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc").toBase64()));
}

TEST(OfflinePinKey, OnlyFourToSixAsciiDigitsAreAPin) {
    // The rows sit on both sides of the length limits. " 1234" and "1234 " have five characters, a
    // permitted length, so they fail only because a space is no digit and nothing is trimmed. The
    // full-width digits are digits in Unicode and four characters long, so only a check for ASCII
    // digits turns them away.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"0000", true},     {"000000", true},   {"0123", true}, {"123", false},
                 {"1234567", false}, {"12a4", false},    {"", false},    {" 1234", false},
                 {"1234 ", false},   {"１２３４", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // fromUtf8 matters for the full-width row: each of those digits is three bytes in UTF-8.
        // Read byte by byte they would become twelve characters and be refused for their length,
        // which would leave the digit check untested.
        EXPECT_EQ(OfflineAccess::validPin(QString::fromUtf8(c.text)), c.valid);
    }
}

// ---- the service ----

class OfflineAccessTest : public testing::ApiFixture {
  protected:
    // The order counts: the test's own secure store is registered after the fake platform, so that
    // it is the one in force, and the clocks are hooked in after the reset, so that the reset
    // cannot undo them.
    void SetUp() override {
        ApiFixture::SetUp();
        fakes::installFakePlatform();
        platform::Registry::set<platform::SecureStorage>(secure);
        OfflineAccess::resetForTests();
        // Both lambdas read the fixture's members at each call, so a test moves time by changing
        // monotonic or wallClock instead of sleeping. The two are separate so that one can jump
        // while the other stands still.
        OfflineAccess::monotonicNow = [this] { return monotonic; };
        DevicePolicy::clock = [this] { return wallClock; };
    }
    // The reverse order of SetUp: the service drops its state, including the clock lambda that
    // points into this fixture, while the base fixture is still up.
    void TearDown() override {
        OfflineAccess::resetForTests();
        ApiFixture::TearDown();
    }

    // awaitTask runs the task to its end and lets its exception through, which the EXPECT_THROW
    // checks in these tests depend on.
    void storePin(const QString& pin) { awaitTask(OfflineAccess::setPin(pin)); }
    // A missing key gives a null string, which compares equal to an empty one. Tests that must
    // tell "removed" from "empty" use isStored instead.
    QString stored(const QString& key) const { return secure->values().value(key); }
    bool isStored(const QString& key) const { return secure->values().contains(key); }
    // The last contact `hours` ago, against a limit of 72 hours.
    void lastContactHoursAgo(int hours) {
        // markOnline takes no time argument, so the clock is put at kStart for the contact and
        // moved on afterwards. With 73 hours the contact lies one hour beyond the limit, with 71
        // one hour inside it. Going back to kStart first keeps repeated calls in a loop from
        // adding up.
        wallClock = kStart;
        DevicePolicy::markOnline();
        wallClock = kStart + hours * kHour;
    }
    // Plays a restart of the app: what the service holds in memory is dropped, while the secure
    // store stays and load() reads it back. The clock has to be hooked in again after the reset.
    void restart() {
        OfflineAccess::resetForTests();
        OfflineAccess::monotonicNow = [this] { return monotonic; };
        awaitTask(OfflineAccess::load());
    }
    // Returns a reference to the registered fake, so setting available, answer or fail on it
    // changes what the service meets at its next call.
    fakes::FakeLocalAuth& localAuth() { return fakes::fake<fakes::FakeLocalAuth>(); }

    OfflineAccess::MonotonicTime monotonic{1'000'000'000};
    qint64 wallClock = kStart;
};

TEST_F(OfflineAccessTest, ANewPinIsStoredAsSaltIterationsAndKeyNeverAsItself) {
    storePin(QStringLiteral("4821"));
    const QString text = stored(OfflineAccess::kPinKey);
    EXPECT_FALSE(text.contains(QStringLiteral("4821")));
    EXPECT_FALSE(text.contains(u' '));
    const Json record = parseJson(text).value();
    ASSERT_TRUE(record.is_object());
    // The expected order s, i, h is not alphabetical. It holds only while the JSON type keeps the
    // order of insertion; sorted keys would come out as h, i, s.
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"s", "i", "h"}));
    EXPECT_EQ(record["i"], 12000);
    const QString salt = QString::fromStdString(record["s"].get<std::string>());
    const QString key = QString::fromStdString(record["h"].get<std::string>());
    // Base64 turns every started group of 3 bytes into 4 characters: the 16 salt bytes need 6
    // groups, so 24 characters, and the 32 key bytes need 11 groups, so 44.
    EXPECT_EQ(salt.size(), 24);
    EXPECT_EQ(QByteArray::fromBase64(salt.toLatin1()).size(), 16);
    EXPECT_EQ(key.size(), 44);
    // The key is worked out again from nothing but the PIN and the stored salt and count, which
    // shows that the record alone is enough for a later check.
    EXPECT_EQ(key, OfflineAccess::hash(QStringLiteral("4821"),
                                       QByteArray::fromBase64(salt.toLatin1()), 12000));
    EXPECT_TRUE(OfflineAccess::hasPin);
    EXPECT_EQ(stored(OfflineAccess::kFailsKey), QStringLiteral("0"));

    // A fresh salt every time.
    storePin(QStringLiteral("4821"));
    // record was parsed before the second setPin, so it still holds the first salt.
    EXPECT_NE(parseJson(stored(OfflineAccess::kPinKey)).value()["s"], record["s"]);
}

TEST_F(OfflineAccessTest, CheckingFindsOnlyTheSamePinLeadingZerosIncluded) {
    // As numbers, 0123 and 123 would be equal, so this PIN shows that the comparison is made on
    // the text.
    storePin(QStringLiteral("0123"));
    EXPECT_TRUE(awaitTask(OfflineAccess::checkPin(QStringLiteral("0123"))));
    EXPECT_FALSE(awaitTask(OfflineAccess::checkPin(QStringLiteral("123"))));
    EXPECT_FALSE(awaitTask(OfflineAccess::checkPin(QStringLiteral("01234"))));
    // checkPin only answers. Counting wrong entries is done by unlockWithPin, so two wrong checks
    // leave the count at 0.
    EXPECT_EQ(OfflineAccess::fails, 0);
    // A badly formed PIN is an error when it is being set, but merely a wrong PIN when it is being
    // checked.
    EXPECT_THROW(awaitTask(OfflineAccess::setPin(QStringLiteral("123"))), std::invalid_argument);
}

TEST_F(OfflineAccessTest, ARecordVerifiesWithItsOwnCountButAnUnreasonableOneIsDamaged) {
    const QByteArray salt = "0123456789abcdef";
    const QString s = QString::fromLatin1(salt.toBase64());
    // The count written into the record and the one the key is made with are passed separately,
    // and the first goes in as raw text. That allows a fraction or a quoted number in the record,
    // and a key that was made with a different count than the record claims.
    auto record = [&](const std::string& i, int keyCount) {
        return QStringLiteral(R"({"s":"%1","i":%2,"h":"%3"})")
            .arg(s, QString::fromStdString(i),
                 OfflineAccess::hash(QStringLiteral("2468"), salt, keyCount));
    };
    // The refused rows that carry a full key have it made with count 1. A check that quietly
    // raised 0, 0.9 or -12000 to 1 would therefore find the PIN right and fail the row. The row
    // "3000.9" passes only if the fraction is cut off, since its key was made with 3000.
    const struct {
        const char* what;
        QString text;
        bool right;
    } cases[] = {
        {"its own count", record("1", 1), true},
        {"a count truncated", record("3000.9", 3000), true},
        {"count 0", record("0", 1), false},
        {"count truncated to 0", record("0.9", 1), false},
        {"negative count", record("-12000", 1), false},
        {"count above the maximum", record("1000001", 1), false},
        {"count as text", record("\"1\"", 1), false},
        {"not JSON", QStringLiteral("2468"), false},
        {"no salt",
         QStringLiteral(R"({"i":1,"h":"%1"})")
             .arg(OfflineAccess::hash(QStringLiteral("2468"), salt, 1)),
         false},
        {"bad Base64 salt",
         QStringLiteral(R"({"s":"***","i":1,"h":"%1"})")
             .arg(OfflineAccess::hash(QStringLiteral("2468"), salt, 1)),
         false},
        {"short key", QStringLiteral(R"({"s":"%1","i":1,"h":"AAAA"})").arg(s), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record goes into the store directly, past setPin, and no load() follows, so checkPin
        // has to read the store at each check.
        awaitTask(secure->write(OfflineAccess::kPinKey, c.text));
        EXPECT_EQ(awaitTask(OfflineAccess::checkPin(QStringLiteral("2468"))), c.right);
    }
}

TEST_F(OfflineAccessTest, LoadReadsTheSettingsAndTakesAnUnreadableRecordForAPin) {
    // An empty store gives the defaults: no PIN, biometrics off, five minutes and no failures.
    awaitTask(OfflineAccess::load());
    EXPECT_FALSE(OfflineAccess::hasPin);
    EXPECT_FALSE(OfflineAccess::biometricOn);
    EXPECT_EQ(OfflineAccess::autoLockMinutes, 5);
    EXPECT_EQ(OfflineAccess::fails, 0);

    // "{}" has neither salt nor key, so no PIN can match it. It still counts as a PIN being set,
    // because taking a damaged record for "no PIN" would leave the app without its lock.
    awaitTask(secure->write(OfflineAccess::kPinKey, QStringLiteral("{}")));
    awaitTask(secure->write(OfflineAccess::kBiometricKey, QStringLiteral("1")));
    awaitTask(secure->write(OfflineAccess::kAutoLockKey, QStringLiteral("15")));
    awaitTask(secure->write(OfflineAccess::kFailsKey, QStringLiteral("3")));
    restart();
    EXPECT_TRUE(OfflineAccess::hasPin);
    EXPECT_TRUE(OfflineAccess::biometricOn);
    EXPECT_EQ(OfflineAccess::autoLockMinutes, 15);
    EXPECT_EQ(OfflineAccess::fails, 3);

    // The same rule when the store cannot be read at all: load() does not throw, and it assumes
    // that a PIN exists.
    secure->setRefuseReads(true);
    OfflineAccess::resetForTests();
    awaitTask(OfflineAccess::load());
    EXPECT_TRUE(OfflineAccess::hasPin);
}

TEST_F(OfflineAccessTest, FiveWrongPinsLockThePinAndBiometricsAlsoAfterARestart) {
    storePin(QStringLiteral("1357"));
    // Biometrics are switched on and set to answer yes, so the failure count is the only thing
    // left that can refuse them further down.
    awaitTask(OfflineAccess::setBiometric(true));
    localAuth().available = true;
    localAuth().answer = {true, {}};
    OfflineAccess::gate().set(Gate::pin);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FALSE(awaitTask(OfflineAccess::unlockWithPin(QStringLiteral("0000"))));
        EXPECT_EQ(OfflineAccess::fails, i);
        // The count reaches the store after each wrong PIN, not just after the fifth. Closing the
        // app between two attempts therefore wins no extra ones.
        EXPECT_EQ(stored(OfflineAccess::kFailsKey), QString::number(i));
    }
    restart();
    OfflineAccess::gate().set(Gate::pin);
    EXPECT_EQ(OfflineAccess::fails, 5);
    // At five failures even the right PIN is refused, and the refusal is not counted again: the
    // count stays at 5.
    EXPECT_FALSE(awaitTask(OfflineAccess::unlockWithPin(QStringLiteral("1357"))));
    EXPECT_FALSE(awaitTask(OfflineAccess::unlockWithBiometric(QStringLiteral("Unlock"))));
    // No request reached the device, so the count is checked before the biometric prompt would
    // appear.
    EXPECT_TRUE(localAuth().requests.isEmpty());
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);
    EXPECT_EQ(OfflineAccess::fails, 5);
}

TEST_F(OfflineAccessTest, TheRightPinOpensAndResetsTheCount) {
    storePin(QStringLiteral("1357"));
    // Three failures are below the five that lock, so the right PIN is still accepted.
    awaitTask(OfflineAccess::setFails(3));
    OfflineAccess::gate().set(Gate::pin);
    EXPECT_TRUE(awaitTask(OfflineAccess::unlockWithPin(QStringLiteral("1357"))));
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);
    EXPECT_EQ(OfflineAccess::fails, 0);
    EXPECT_EQ(stored(OfflineAccess::kFailsKey), QStringLiteral("0"));
}

TEST_F(OfflineAccessTest, ARefusedCountWriteStillCountsAWrongPinAndStillOpensForARightOne) {
    storePin(QStringLiteral("1357"));
    OfflineAccess::gate().set(Gate::pin);
    // Set after the PIN has been stored, so only the writes of the count fail. The count then
    // lives in memory alone: it goes to 1 for the wrong PIN and back to 0 for the right one, and
    // neither refused write reaches the caller as an exception.
    secure->setRefuseWrites(true);
    EXPECT_FALSE(awaitTask(OfflineAccess::unlockWithPin(QStringLiteral("9999"))));
    EXPECT_EQ(OfflineAccess::fails, 1);
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);
    EXPECT_TRUE(awaitTask(OfflineAccess::unlockWithPin(QStringLiteral("1357"))));
    EXPECT_EQ(OfflineAccess::fails, 0);
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);
}

TEST_F(OfflineAccessTest, AnUnreadableRecordMakesEveryPinWrong) {
    storePin(QStringLiteral("1357"));
    OfflineAccess::gate().set(Gate::pin);
    secure->setRefuseReads(true);
    // The PIN is the right one, yet the attempt fails and is counted, since nothing can be
    // compared with it.
    EXPECT_FALSE(awaitTask(OfflineAccess::unlockWithPin(QStringLiteral("1357"))));
    EXPECT_EQ(OfflineAccess::fails, 1);
    // unlockWithPin answers only yes or no; verifyPin also tells an unreadable record from a wrong
    // PIN.
    EXPECT_EQ(awaitTask(OfflineAccess::verifyPin(QStringLiteral("1357"))), PinCheck::unreadable);
}

TEST_F(OfflineAccessTest, RemovingThePinNeedsItAndASuccessfulRemoval) {
    storePin(QStringLiteral("1357"));
    awaitTask(OfflineAccess::setBiometric(true));
    // The two failures have different types: OfflineStateError for a wrong PIN, SecureStorageError
    // for a store that refuses the removal.
    EXPECT_THROW(awaitTask(OfflineAccess::removePin(QStringLiteral("2468"))), OfflineStateError);
    EXPECT_TRUE(OfflineAccess::hasPin);

    // A refused removal is reported, and the PIN is still there.
    secure->setRefuseWrites(true);
    EXPECT_THROW(awaitTask(OfflineAccess::removePin(QStringLiteral("1357"))),
                 platform::SecureStorageError);
    EXPECT_TRUE(OfflineAccess::hasPin);
    EXPECT_TRUE(isStored(OfflineAccess::kPinKey));

    secure->setRefuseWrites(false);
    awaitTask(OfflineAccess::removePin(QStringLiteral("1357")));
    EXPECT_FALSE(OfflineAccess::hasPin);
    // The PIN record is deleted, while the biometric setting and the count stay in the store with
    // the value "0".
    EXPECT_FALSE(isStored(OfflineAccess::kPinKey));
    EXPECT_FALSE(OfflineAccess::biometricOn);
    EXPECT_EQ(stored(OfflineAccess::kBiometricKey), QStringLiteral("0"));
    EXPECT_EQ(stored(OfflineAccess::kFailsKey), QStringLiteral("0"));

    // A new PIN leaves biometric unlock off.
    storePin(QStringLiteral("1111"));
    EXPECT_FALSE(OfflineAccess::biometricOn);
}

// The store has to accept a change before memory takes it over. The other way round, the running
// app would show a PIN or a lock time that is gone after the next start.
TEST_F(OfflineAccessTest, ARefusedWriteChangesNothingInMemory) {
    secure->setRefuseWrites(true);
    EXPECT_THROW(awaitTask(OfflineAccess::setPin(QStringLiteral("1357"))),
                 platform::SecureStorageError);
    EXPECT_FALSE(OfflineAccess::hasPin);
    EXPECT_THROW(awaitTask(OfflineAccess::setAutoLockMinutes(15)), platform::SecureStorageError);
    EXPECT_EQ(OfflineAccess::autoLockMinutes, 5);
}

TEST_F(OfflineAccessTest, BiometricUnlockNeedsAPin) {
    // Without a PIN the request is not an error: it is turned into "off", and that is also what
    // gets stored.
    awaitTask(OfflineAccess::setBiometric(true));
    EXPECT_FALSE(OfflineAccess::biometricOn);
    EXPECT_EQ(stored(OfflineAccess::kBiometricKey), QStringLiteral("0"));
}

TEST_F(OfflineAccessTest, ClearingTheSessionAndAPasswordSignInForgetThePin) {
    // The pass that clears the session makes no call to OfflineAccess for it, so the hooks must be
    // in place before Session::clear() can make the service forget the PIN.
    installOfflineAccessHooks();
    for (const bool bySignIn : {false, true}) {
        SCOPED_TRACE(bySignIn ? "password sign-in" : "session cleared");
        // Each pass builds the whole state anew, since the pass before it has wiped the PIN, the
        // biometric setting and the count.
        signIn();
        storePin(QStringLiteral("1357"));
        awaitTask(OfflineAccess::setBiometric(true));
        awaitTask(OfflineAccess::setFails(2));
        OfflineAccess::gate().set(Gate::pin);
        if (bySignIn)
            awaitTask(OfflineAccess::onPasswordSignIn());
        else
            awaitTask(Session::clear());
        EXPECT_FALSE(OfflineAccess::hasPin);
        EXPECT_FALSE(OfflineAccess::biometricOn);
        EXPECT_EQ(OfflineAccess::fails, 0);
        EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);
        EXPECT_FALSE(isStored(OfflineAccess::kPinKey));
        // Unlike after removePin, the biometric key is gone from the store altogether; only the
        // count stays, as "0".
        EXPECT_FALSE(isStored(OfflineAccess::kBiometricKey));
        EXPECT_EQ(stored(OfflineAccess::kFailsKey), QStringLiteral("0"));
    }
}

TEST_F(OfflineAccessTest, BiometricUnlockAsksForBiometricsOnlyAndOpensOnYes) {
    storePin(QStringLiteral("1357"));
    awaitTask(OfflineAccess::setBiometric(true));
    OfflineAccess::gate().set(Gate::pin);

    localAuth().answer = {false, QStringLiteral("cancelled")};
    EXPECT_FALSE(awaitTask(OfflineAccess::unlockWithBiometric(QStringLiteral("Unlock NORIX POS"))));
    // A cancelled prompt is no wrong PIN, so it uses up none of the five attempts.
    EXPECT_EQ(OfflineAccess::fails, 0);
    // A failure of the device call is treated like a "no": the result is false, no exception comes
    // out and the gate stays shut.
    localAuth().fail = true;
    EXPECT_FALSE(awaitTask(OfflineAccess::unlockWithBiometric(QStringLiteral("Unlock NORIX POS"))));
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);

    localAuth().fail = false;
    localAuth().answer = {true, {}};
    EXPECT_TRUE(awaitTask(OfflineAccess::unlockWithBiometric(QStringLiteral("Unlock NORIX POS"))));
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);
    // Earlier attempts went to the same fake, so last() picks the request of the one that opened.
    const auto& asked = localAuth().requests.last();
    EXPECT_EQ(asked.prompt, QStringLiteral("Unlock NORIX POS"));
    EXPECT_TRUE(asked.options.biometricOnly);
    EXPECT_FALSE(asked.options.useErrorDialogs);
    EXPECT_FALSE(asked.options.stickyAuth);
    EXPECT_TRUE(asked.options.sensitiveTransaction);
}

TEST_F(OfflineAccessTest, BiometricAvailabilityNeedsAnEnrolledBiometric) {
    EXPECT_FALSE(awaitTask(OfflineAccess::biometricAvailable()));
    localAuth().available = true;
    // A device that supports biometrics is not enough while nothing is enrolled on it.
    EXPECT_FALSE(awaitTask(OfflineAccess::biometricAvailable()));
    localAuth().enrolled = {platform::BiometricKind::Fingerprint};
    EXPECT_TRUE(awaitTask(OfflineAccess::biometricAvailable()));
    localAuth().fail = true;
    EXPECT_FALSE(awaitTask(OfflineAccess::biometricAvailable()));
}

TEST_F(OfflineAccessTest, ResumeLocksFromTheAutoLockMinutesAwayOnTheMonotonicClock) {
    signIn();
    storePin(QStringLiteral("1357"));
    // The limit is the default of five minutes, and it is inclusive: 4 min 59 s stays open,
    // exactly 5 min locks.
    const struct {
        std::chrono::microseconds away;
        Gate after;
    } cases[] = {{4min + 59s, Gate::none}, {5min, Gate::pin}, {3h, Gate::pin}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.away.count());
        // Needed in each pass: the 5-minute row leaves the gate at pin, and the 3-hour row would
        // then pass without locking anything.
        OfflineAccess::gate().set(Gate::none);
        OfflineAccess::onBackground();
        // The wall clock jumping a day ahead counts for nothing.
        wallClock += 24 * kHour;
        monotonic += c.away;
        awaitTask(OfflineAccess::onResume());
        EXPECT_EQ(OfflineAccess::gate().value(), c.after);
        EXPECT_FALSE(OfflineAccess::backgroundAt.has_value());
    }
}

TEST_F(OfflineAccessTest, ResumeWithoutAPinOrASignedInUserNeverLocks) {
    OfflineAccess::onBackground();
    monotonic += 1h;
    awaitTask(OfflineAccess::onResume());
    EXPECT_TRUE(OfflineAccess::backgroundAt.has_value());  // not signed in: left as it is
    // The background time is still the one from an hour ago, well over five minutes, so now only
    // the missing PIN keeps the gate open.
    signIn();
    awaitTask(OfflineAccess::onResume());
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);
}

TEST_F(OfflineAccessTest, TheLimitPassedWithNoAnswerExpiresAnyAnswerKeepsItAway) {
    signIn();
    // What counts is whether an answer arrives, not what it says: a 500 or a 404 proves that the
    // back-end was reached just as a 200 does.
    const struct {
        const char* what;
        Answer answer;
        Gate after;
    } cases[] = {
        {"no answer", Answer::dropped(), Gate::expired},
        {"ok", Answer::json(200, Json{{"id", 1}}), Gate::none},
        {"server error", Answer::json(500, Json{{"message", "down"}}), Gate::none},
        {"not found", Answer::json(404, Json::object()), Gate::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OfflineAccess::gate().set(Gate::none);
        // Set again in each pass, because an answer counts as a new contact and would leave the
        // next row inside the limit, where nothing is asked.
        lastContactHoursAgo(73);
        backend.answer("GET", "/auth/user", c.answer);
        awaitTask(OfflineAccess::checkExpiry());
        EXPECT_EQ(OfflineAccess::gate().value(), c.after);
    }
}

TEST_F(OfflineAccessTest, WithinTheLimitOrNeverOnlineNothingIsAsked) {
    signIn();
    awaitTask(OfflineAccess::checkExpiry());  // never reached the back-end
    // No contact so far gives no value, which is different from 0.0, the value once the time has
    // run out.
    EXPECT_EQ(OfflineAccess::hoursLeft(), std::nullopt);
    lastContactHoursAgo(71);
    awaitTask(OfflineAccess::checkExpiry());
    EXPECT_TRUE(backend.requestsTo("GET", "/auth/user").empty());
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);
    // 72 - 71 leaves one hour, compared with a tolerance as it is a floating-point result. At 100
    // hours the difference would be -28, and the result stops at exactly 0.
    EXPECT_NEAR(OfflineAccess::hoursLeft().value(), 1.0, 1e-9);
    lastContactHoursAgo(100);
    EXPECT_EQ(OfflineAccess::hoursLeft(), 0.0);
}

TEST_F(OfflineAccessTest, ALateExpiryCheckNeverReplacesThePinLockNorComesAfterASignOut) {
    signIn();
    lastContactHoursAgo(73);
    // The connection drops only after 300 ms, which leaves time to change the gate or the user
    // while the check is under way.
    backend.answer("GET", "/auth/user", Answer::dropped(300));
    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "signed out meanwhile" : "locked meanwhile");
        OfflineAccess::gate().set(Gate::none);
        // A QCoro task starts running when it is called, so the request is already on its way here
        // and only its end is awaited below.
        auto check = OfflineAccess::checkExpiry();
        if (signOut)
            Session::user().set(Json::object());
        else
            OfflineAccess::gate().set(Gate::pin);
        awaitTask(std::move(check));
        EXPECT_EQ(OfflineAccess::gate().value(), signOut ? Gate::none : Gate::pin);
        signIn();
    }
}

TEST_F(OfflineAccessTest, TheSessionCheckEndsAtItsLimit) {
    signIn();
    lastContactHoursAgo(73);
    ApiService::limitOverride = 200ms;
    Answer slow = Answer::json(200, Json{{"id", 1}});
    // The answer takes 1500 ms against a limit of 200 ms. A result in under 1200 ms thus shows
    // that the limit ended the wait, with a second to spare for a slow machine.
    slow.delayMs = 1500;
    backend.answer("GET", "/auth/user", slow);
    OfflineAccess::gate().set(Gate::expired);
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(awaitTask(OfflineAccess::retryExpired()));
    EXPECT_LT(took.elapsed(), 1200);
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::expired);
    // The late answer still counts as a contact; it only no longer decides.
    EXPECT_TRUE(QTest::qWaitFor([this] { return DevicePolicy::lastOnlineMs == wallClock; }));
}

TEST_F(OfflineAccessTest, RetryOpensOnlyTheExpiredScreen) {
    signIn();
    lastContactHoursAgo(73);
    backend.answer("GET", "/auth/user", Answer::dropped());
    OfflineAccess::gate().set(Gate::expired);
    EXPECT_FALSE(awaitTask(OfflineAccess::retryExpired()));
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::expired);

    backend.answer("GET", "/auth/user", Answer::json(500, Json::object()));
    EXPECT_TRUE(awaitTask(OfflineAccess::retryExpired()));
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);

    // A result of true does not mean that the gate is open: the PIN lock stays, and only unlocking
    // may lift it.
    OfflineAccess::gate().set(Gate::pin);
    EXPECT_TRUE(awaitTask(OfflineAccess::retryExpired()));
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);
}

TEST_F(OfflineAccessTest, AResumeBringsThePinLockOverTheExpiredScreenWhichComesBackAfter) {
    signIn();
    storePin(QStringLiteral("1357"));
    lastContactHoursAgo(73);
    backend.answer("GET", "/auth/user", Answer::dropped());
    OfflineAccess::gate().set(Gate::expired);
    OfflineAccess::onBackground();
    monotonic += 10min;
    awaitTask(OfflineAccess::onResume());
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);
    EXPECT_TRUE(awaitTask(OfflineAccess::unlockWithPin(QStringLiteral("1357"))));
    // The right PIN lifts only the PIN lock. The expired state it covered comes back, so a PIN is
    // no way round the time limit.
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::expired);

    // A short time away changes nothing on the expired screen.
    OfflineAccess::onBackground();
    monotonic += 1min;
    awaitTask(OfflineAccess::onResume());
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::expired);
}

TEST_F(OfflineAccessTest, StartLocksWithAPinAndOtherwiseChecksTheLimitWithoutWaiting) {
    awaitTask(OfflineAccess::onStart());  // not signed in
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);

    signIn();
    storePin(QStringLiteral("1357"));
    awaitTask(OfflineAccess::onStart());
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);

    awaitTask(OfflineAccess::forgetPin());
    lastContactHoursAgo(73);
    // With the answer 300 ms away, onStart returns while the check is still running: the gate is
    // none at first and turns to expired once the connection has dropped.
    backend.answer("GET", "/auth/user", Answer::dropped(300));
    awaitTask(OfflineAccess::onStart());
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);
    EXPECT_TRUE(QTest::qWaitFor([] { return OfflineAccess::gate().value() == Gate::expired; }));
}

}  // namespace
}  // namespace norix
