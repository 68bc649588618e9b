// The business's wall clock and the floating clock's preferences. The time
// shown is never the computer's zone: the current UTC time moved by a fixed
// offset chosen from the signed-in user's time-zone name.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "app/services/observable.h"

namespace norix {

struct TimeParts {
    QString suffix;       // "AM"/"PM", empty in 24-hour format
    QString hourMinutes;  // "00:05" or "12:05"
    QString seconds;      // "07"
};

class WallClock {
  public:
    // The current instant; tests replace it.
    static std::function<QDateTime()> now;
    // Seconds ahead of UTC for a time-zone name: 2 h for "Africa/Kigali" and
    // "Africa/Lusaka", 3 h for every other name.
    static int offsetFor(const QString& zone);
    // The user record's "timezone", "Africa/Dar_es_Salaam" when missing.
    static QString zone();
    // Now on the business's wall clock, held as UTC whose fields read as the
    // wall clock.
    static QDateTime local();
    // The user record's "clock_24h" is exactly true.
    static bool uses24h();

    static TimeParts timeParts(const QDateTime& t, bool h24);
    static QString dateLine(const QDateTime& t, const QString& language);
    static QString shortDate(const QString& dateLine);
    static QString greeting(int hour);

    static void resetForTests();
};

class FloatingClockPrefs {
  public:
    static Observable<bool>& floating();
    static Observable<bool>& mini();
    static std::optional<std::pair<double, double>> position;

    // "clock_float" (true when absent), "clock_float_mini" (false when
    // absent), "clock_float_pos" ("0.8125,0.0950"; kept only when both parts
    // are finite numbers).
    static QCoro::Task<> load();
    static void setFloating(bool on);
    static void setMini(bool on);
    static void savePosition(double x, double y);

    static void resetForTests();
};

}  // namespace norix
