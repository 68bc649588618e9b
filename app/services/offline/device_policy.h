// The facts about this installation that the offline rules rest on: the
// device id the server client's requests carry, the time of the last contact
// with the back-end, and the hours the business allows without one.
//
// The clock is injectable (tests set `clock`). Turning the clock back never
// lowers the time counted offline: the latest reading seen is kept (in memory
// and, at most once a minute, under "latest_clock_ms"), the offline time is
// measured from the later of the clock and that reading, and while the clock
// reads more than 5 minutes before it the device counts as past its limit
// until the next contact with the back-end.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace norix {

class DevicePolicy {
  public:
    // "dev-" and 16 hexadecimal digits; empty until init has run.
    static QString deviceId;
    // Milliseconds since 1970 (UTC) of the last contact; 0 means never.
    static qint64 lastOnlineMs;
    // The last value of lastOnlineMs written to the preference store in this
    // run; 0 at start.
    static qint64 lastSavedMs;
    // Hours the device may work without reaching the back-end; 72 until the
    // account's settings give another value.
    static int maxHours;
    // The latest clock reading seen (0: none yet), and when it was last
    // stored.
    static qint64 latestClockMs;
    static qint64 latestClockSavedMs;

    // The clock, in milliseconds since 1970 (UTC). Tests replace it.
    static std::function<qint64()> clock;
    // Reads the clock and notes the reading as the latest seen when it is.
    static qint64 nowMs();

    // Loads the state from the preference store; creates and stores the
    // device id when none is stored. A refused write of a new id is thrown.
    static QCoro::Task<> init();

    // Notes now as the last contact. The preference "last_online_ms" is
    // written for the first contact of a run and then at most once a minute,
    // so a busy till does not rewrite the file on every answer. A contact
    // also accepts the clock as it reads now.
    static void markOnline();

    // True when the device has been without contact for longer than the
    // limit, or while the clock reads more than 5 minutes before the latest
    // reading seen. A device that never reached the back-end never expires.
    static bool offlineExpired();
    // Hours since the last contact (at least the limit while the clock is
    // turned back), or nothing when there was never a contact.
    static std::optional<double> hoursSinceOnline();
    // Local date and time of the last contact, or nothing.
    static std::optional<QDateTime> lastOnline();
    // Whether the clock reads more than 5 minutes before the latest reading.
    static bool clockTurnedBack();

    // Adopts the account's limit and stores it under "offline_max_hours";
    // 0 and negative values change nothing. A refused preference write is
    // thrown to the caller.
    static QCoro::Task<> setMaxHours(int hours);

    static void resetForTests();
};

}  // namespace norix
