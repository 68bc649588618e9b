// Whether the signed-in user may use the application right now without a
// fresh password sign-in: an optional offline PIN (kept only as a salted
// PBKDF2 key in the secure store), an optional biometric unlock, the auto-lock
// after time in the background, and the business's offline time limit. Its
// whole outward state is the gate, which the offline gate view turns into a
// lock over every window.
//
// Everything lives on the UI thread; only the key derivation runs on a
// worker. The PIN itself is never stored, shown, logged or sent.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/services/observable.h"

namespace norix {

namespace platform {
class LocalAuth;
}

// What covers the application.
enum class Gate { none, pin, expired };

// The stored offline PIN: {"s": Base64 salt, "i": iterations, "h": Base64 key},
// written compactly with the keys in that order.
struct OfflinePinRecord {
    QByteArray salt;
    int iterations = 0;
    QString hash;

    QString toJson() const;
    // Nothing for a damaged record: not JSON, a missing or mistyped key, bad
    // Base64, a key that is not 32 bytes, or an iteration count (truncated)
    // outside 1 to OfflineAccess::kMaxIterations.
    static std::optional<OfflinePinRecord> fromJson(const QString& text);
};

// What checking a PIN against the stored record found.
enum class PinCheck { right, wrong, unreadable };

// A request that the present state refuses ("That PIN is not right.").
class OfflineStateError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class OfflineAccess {
  public:
    static inline const QString kPinKey = QStringLiteral("offline_pin");
    static inline const QString kBiometricKey = QStringLiteral("offline_biometric");
    static inline const QString kAutoLockKey = QStringLiteral("offline_autolock_min");
    static inline const QString kFailsKey = QStringLiteral("offline_pin_fails");

    static constexpr int kIterations = 12000;
    // A record asking for more is refused as damaged: deriving it would hold
    // the lock for seconds.
    static constexpr int kMaxIterations = 1'000'000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;
    static constexpr int kMaxFails = 5;
    static constexpr int kDefaultAutoLockMinutes = 5;
    // The session check of the expiry check and of "Try again" gives up
    // after this long and counts as no answer.
    static constexpr std::chrono::seconds kSessionCheckLimit{20};

    static inline const QString kInvalidPinText = QStringLiteral("A PIN is 4 to 6 digits.");
    static inline const QString kWrongPinText = QStringLiteral("That PIN is not right.");

    // Created with none on first use.
    static Observable<Gate>& gate();
    static bool hasPin;
    static bool biometricOn;
    static int autoLockMinutes;
    static int fails;

    // Time on a clock that only runs forward and keeps counting while the
    // computer sleeps; changing the system clock does not move it.
    using MonotonicTime = std::chrono::microseconds;
    static std::optional<MonotonicTime> backgroundAt;
    // The monotonic clock; tests replace it.
    static std::function<MonotonicTime()> monotonicNow;
    static MonotonicTime systemMonotonicNow();

    // The operating system's local authentication from the platform
    // registry; null when none is registered.
    static std::shared_ptr<platform::LocalAuth> auth();

    // Reads the four settings. An "offline_pin" that cannot be read (as
    // opposed to absent) counts as a PIN, so the lock shows.
    static QCoro::Task<> load();
    // Signed in with a PIN: the PIN lock. Signed in without: the expiry check,
    // started and not awaited.
    static QCoro::Task<> onStart();
    static void onBackground();
    static QCoro::Task<> onResume();
    // Sets the expired gate when the limit has passed and the back-end does
    // not answer, only if by then the gate is still none and a user is still
    // signed in.
    static QCoro::Task<> checkExpiry();
    // True when the back-end answered or the limit no longer holds; opens the
    // gate only when it is expired.
    static QCoro::Task<bool> retryExpired();

    // 4 to 6 ASCII digits, nothing else.
    static bool validPin(const QString& text);
    // Throws std::invalid_argument (kInvalidPinText) for an invalid PIN, the
    // secure store's failure when the record cannot be written (nothing
    // changed then).
    static QCoro::Task<> setPin(QString pin);
    // Never counts a failure.
    static QCoro::Task<bool> checkPin(QString pin);
    static QCoro::Task<PinCheck> verifyPin(QString pin);
    // Throws OfflineStateError (kWrongPinText) for a wrong PIN, and the
    // secure store's failure when the record cannot be read or removed;
    // nothing changes in either case.
    static QCoro::Task<> removePin(QString pin);
    // False at once from kMaxFails failures; a wrong PIN counts one more
    // (kept in memory even when it cannot be stored).
    static QCoro::Task<bool> unlockWithPin(QString pin);
    static QCoro::Task<bool> unlockWithBiometric(QString reason);
    // Gate none, then the expiry check, awaited.
    static QCoro::Task<> afterUnlock();
    static QCoro::Task<bool> biometricAvailable();
    // Stores the setting first; a refused write changes nothing and reaches
    // the caller.
    static QCoro::Task<> setBiometric(bool on);
    static QCoro::Task<> setAutoLockMinutes(int minutes);
    // Nothing when the device never reached the back-end; never below 0.
    static std::optional<double> hoursLeft();
    // Removes the PIN record and the biometric setting, clears the failure
    // count and opens the gate.
    static QCoro::Task<> forgetPin();
    // A password sign-in: as forgetPin, so nothing of an earlier PIN is left.
    static QCoro::Task<> onPasswordSignIn();
    // Counts in memory first; a refused write then reaches the caller.
    static QCoro::Task<> setFails(int count);

    // PBKDF2 with HMAC-SHA-256 (RFC 8018) of the UTF-8 text.
    static QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations,
                             int length);
    // The 32-byte key of a PIN in standard Base64 with padding.
    static QString hash(const QString& pin, const QByteArray& salt, int iterations);

    // Gate none, defaults in memory, the system clocks and no settings read.
    static void resetForTests();
};

}  // namespace norix
