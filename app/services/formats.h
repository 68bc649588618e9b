// The shared text formats: money in shillings, quantities, percentages,
// server times in East Africa Time, dates, months and role names.
//
// Every function takes any record value (a JSON number, numeric text, other
// text or null) and gives display text; none of them fails. Numbers are read
// with toNum from json.h: a number or numeric text, 0 for anything else.
// Digits are written by hand in one fixed form ("1,234,567", "1250.50"),
// never in the machine's locale.
//
// East Africa Time is a fixed UTC+3 with no daylight saving. The formats
// here always use it, whatever the machine's or the user's time zone; only a
// time text without an offset is read in the machine's local time.
#pragma once

#include <QDateTime>
#include <QString>

#include "app/services/json.h"

namespace norix {

// Seconds East Africa Time is ahead of UTC.
inline constexpr int kEatOffsetSeconds = 3 * 60 * 60;

// "," before every group of three digits from the right: "1234567" gives
// "1,234,567". A leading "-" is kept and gets no ",".
QString groupDigits(const QString& digits);

// A whole number with grouping ("1,250"); otherwise exactly 2 decimals and no
// grouping ("1250.50").
QString qty(const Json& value);

// Rounded to whole shillings, halves away from zero: "TSh 1,250", "TSh -300".
QString tsh(const Json& value);

// 2 decimals, then trailing zeros and a trailing "." dropped: 12.5, 12, 7.25.
QString percent(const Json& value);

// An ISO 8601 date and time ("T" or a blank between date and time, with or
// without "Z" or an offset) as "2025-03-07 12:05" in East Africa Time. Text
// that does not read as one comes back unchanged; null gives "".
QString eatTime(const Json& value);
QString eatTime(const QString& text);
QString eatTime(const char* text);

// The "HH:mm" part of eatTime; a result shorter than 16 characters unchanged.
QString timeEat(const Json& value);
QString timeEat(const QString& text);
QString timeEat(const char* text);

// Today's date in East Africa Time, "2025-03-07", of the moment WallClock::now
// gives (the one clock tests set); the second form for a given moment.
QString todayEat();
QString todayEat(const QDateTime& now);

// The first 10 characters of a date text as the server wrote it (no time zone
// conversion); shorter text unchanged, null gives "".
QString dateOnly(const Json& value);
QString dateOnly(const QString& text);
QString dateOnly(const char* text);

// Minutes, rounded, as "7h 05m".
QString hoursMinutes(const Json& minutes);

// "2025-03" as "March 2025"; anything else unchanged.
QString monthLabel(const QString& text);
QString monthLabel(const Json& value);
QString monthLabel(const char* text);

// The English label of a role key ("manager" gives "Branch Manager"); an
// unknown key gives itself, null gives "". Screens pass it through tr.
QString roleLabel(const QString& role);
QString roleLabel(const Json& role);
QString roleLabel(const char* role);

}  // namespace norix
