/*
 * Holds the offline facts in statics shared by the whole process and writes changes to the
 * preference store. Nothing here reads stored values back.
 */
#include "app/services/device_policy.h"

#include <QDateTime>
#include <stdexcept>

#include "app/services/preferences.h"

namespace norix {

QString DevicePolicy::deviceId;
qint64 DevicePolicy::lastOnlineMs = 0;
qint64 DevicePolicy::lastSavedMs = 0;
int DevicePolicy::maxHours = 72;

namespace {
constexpr qint64 kSaveEveryMs = 60'000;
constexpr int kDefaultMaxHours = 72;
}  // namespace

void DevicePolicy::markOnline() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    lastOnlineMs = now;
    // A contact exactly 60,000 ms after the last save is not written; one at 60,001 ms is.
    if (now - lastSavedMs > kSaveEveryMs) {
        // Moved before the write, so a failed write also waits out the interval before the next
        // try.
        lastSavedMs = now;
        // A failed write only leaves the stored contact older.
        Prefs::setInt(QStringLiteral("last_online_ms"), now);
    }
}

QCoro::Task<> DevicePolicy::setMaxHours(int hours) {
    if (hours < 1) co_return;
    // Set before the write, so the new limit holds for this run even when the exception follows.
    maxHours = hours;
    if (!Prefs::setInt(QStringLiteral("offline_max_hours"), hours))
        throw std::runtime_error("could not store the offline time limit");
}

void DevicePolicy::resetForTests() {
    deviceId.clear();
    maxHours = kDefaultMaxHours;
    lastOnlineMs = 0;
    lastSavedMs = 0;
}

}  // namespace norix
