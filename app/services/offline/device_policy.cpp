#include "app/services/offline/device_policy.h"

#include <openssl/rand.h>

#include <QDateTime>
#include <array>
#include <stdexcept>

#include "app/services/preferences.h"

namespace norix {

QString DevicePolicy::deviceId;
qint64 DevicePolicy::lastOnlineMs = 0;
qint64 DevicePolicy::lastSavedMs = 0;
int DevicePolicy::maxHours = 72;
qint64 DevicePolicy::latestClockMs = 0;
qint64 DevicePolicy::latestClockSavedMs = 0;
std::function<qint64()> DevicePolicy::clock;

namespace {
constexpr qint64 kSaveEveryMs = 60'000;
constexpr qint64 kClockBackToleranceMs = 5 * 60'000;
constexpr int kDefaultMaxHours = 72;
constexpr double kMsPerHour = 3'600'000.0;

const QString kDeviceUidKey = QStringLiteral("device_uid");
const QString kLastOnlineKey = QStringLiteral("last_online_ms");
const QString kMaxHoursKey = QStringLiteral("offline_max_hours");
const QString kLatestClockKey = QStringLiteral("latest_clock_ms");

QString newDeviceId() {
    std::array<unsigned char, 8> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the secure random source failed");
    QString id = QStringLiteral("dev-");
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const unsigned value = (unsigned{bytes[i]} << 8) | bytes[i + 1];
        id += QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
    }
    return id;
}

void storeLatestClock(qint64 now) {
    DevicePolicy::latestClockSavedMs = now;
    // Not observed: a failed write only leaves the stored reading older.
    Prefs::setInt(kLatestClockKey, now);
}

// The later of the clock and the latest reading seen: the offline time is
// counted from it, so turning the clock back never shortens it.
qint64 countedNow(qint64 now) {
    return std::max(now, DevicePolicy::latestClockMs);
}
}  // namespace

qint64 DevicePolicy::nowMs() {
    const qint64 now = clock ? clock() : QDateTime::currentMSecsSinceEpoch();
    if (now > latestClockMs) {
        latestClockMs = now;
        if (now - latestClockSavedMs > kSaveEveryMs) storeLatestClock(now);
    }
    return now;
}

QCoro::Task<> DevicePolicy::init() {
    std::optional<QString> id = Prefs::getString(kDeviceUidKey);
    if (!id || id->isEmpty()) {
        const QString made = newDeviceId();
        if (!Prefs::setString(kDeviceUidKey, made))
            throw std::runtime_error("could not store the device id");
        id = made;
    }
    deviceId = *id;
    // A second run (the splash check) never goes back behind a contact this
    // run has noted but not yet stored.
    lastOnlineMs = std::max(lastOnlineMs, Prefs::getInt(kLastOnlineKey).value_or(0));
    maxHours = static_cast<int>(Prefs::getInt(kMaxHoursKey).value_or(kDefaultMaxHours));
    latestClockMs = std::max(Prefs::getInt(kLatestClockKey).value_or(0), lastOnlineMs);
    co_return;
}

void DevicePolicy::markOnline() {
    const qint64 now = clock ? clock() : QDateTime::currentMSecsSinceEpoch();
    lastOnlineMs = now;
    // The back-end was reached: the clock as it reads now is accepted, also
    // when it was turned back.
    if (now < latestClockMs) {
        latestClockMs = now;
        storeLatestClock(now);
    } else {
        latestClockMs = now;
    }
    if (now - lastSavedMs > kSaveEveryMs || now < lastSavedMs) {
        lastSavedMs = now;
        // A failed write only leaves the stored contact older.
        Prefs::setInt(kLastOnlineKey, now);
    }
}

bool DevicePolicy::clockTurnedBack() {
    const qint64 now = nowMs();
    return latestClockMs - now > kClockBackToleranceMs;
}

bool DevicePolicy::offlineExpired() {
    if (lastOnlineMs == 0) return false;
    if (clockTurnedBack()) return true;
    const double hours = static_cast<double>(countedNow(nowMs()) - lastOnlineMs) / kMsPerHour;
    return hours > maxHours;
}

std::optional<double> DevicePolicy::hoursSinceOnline() {
    if (lastOnlineMs == 0) return std::nullopt;
    const bool turnedBack = clockTurnedBack();
    const double hours = static_cast<double>(countedNow(nowMs()) - lastOnlineMs) / kMsPerHour;
    if (turnedBack) return std::max(hours, static_cast<double>(maxHours));
    return hours;
}

std::optional<QDateTime> DevicePolicy::lastOnline() {
    if (lastOnlineMs == 0) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(lastOnlineMs, Qt::UTC).toLocalTime();
}

QCoro::Task<> DevicePolicy::setMaxHours(int hours) {
    if (hours < 1) co_return;
    maxHours = hours;
    if (!Prefs::setInt(kMaxHoursKey, hours))
        throw std::runtime_error("could not store the offline time limit");
}

void DevicePolicy::resetForTests() {
    deviceId.clear();
    maxHours = kDefaultMaxHours;
    lastOnlineMs = 0;
    lastSavedMs = 0;
    latestClockMs = 0;
    latestClockSavedMs = 0;
    clock = nullptr;
}

}  // namespace norix
