// The facts about this installation that the offline rules rest on. For now
// only what the server client needs: the device id its requests carry and the
// time of the last contact with the back-end.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QtGlobal>

namespace norix {

class DevicePolicy {
  public:
    // "dev-" and 16 hexadecimal digits; empty until it is known.
    static QString deviceId;
    // Milliseconds since 1970 (UTC) of the last contact; 0 means never.
    static qint64 lastOnlineMs;
    // The last value of lastOnlineMs written to the preference store in this
    // run; 0 at start.
    static qint64 lastSavedMs;

    // Notes now as the last contact. The preference "last_online_ms" is
    // written for the first contact of a run and then at most once a minute,
    // so a busy till does not rewrite the file on every answer.
    static void markOnline();

    // Hours the device may work without reaching the back-end; 72 until the
    // account's settings give another value.
    static int maxHours;
    // Adopts the account's limit and stores it under "offline_max_hours";
    // 0 and negative values change nothing. A refused preference write is
    // thrown to the caller.
    static QCoro::Task<> setMaxHours(int hours);

    static void resetForTests();
};

}  // namespace norix
