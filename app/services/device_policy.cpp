#include "app/services/device_policy.h"

#include <QDateTime>

#include "app/services/preferences.h"

namespace norix {

QString DevicePolicy::deviceId;
qint64 DevicePolicy::lastOnlineMs = 0;
qint64 DevicePolicy::lastSavedMs = 0;

namespace {
constexpr qint64 kSaveEveryMs = 60'000;
}

void DevicePolicy::markOnline() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    lastOnlineMs = now;
    if (now - lastSavedMs > kSaveEveryMs) {
        lastSavedMs = now;
        // A failed write only leaves the stored contact older.
        Prefs::setInt(QStringLiteral("last_online_ms"), now);
    }
}

void DevicePolicy::resetForTests() {
    deviceId.clear();
    lastOnlineMs = 0;
    lastSavedMs = 0;
}

}  // namespace norix
