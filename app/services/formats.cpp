/*
 * Turns record values into display text. Numeric formats read the value with toNum, format its
 * magnitude and put any minus sign back in front, while text formats reduce JSON and C strings to
 * a QString and hand that to their QString overload. Times go through readIsoSeconds to seconds
 * since the epoch, which eatTime shifts and writes out; timeEat then cuts its result out of that
 * text, so the two depend on one layout. Text that cannot be read is handed back as it came.
 * Nothing is kept between calls except constant tables and compiled patterns.
 */
#include "app/services/formats.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <cmath>
#include <optional>

#include "app/services/clocks.h"

namespace norix {

namespace {

// Lists and objects give "" as well, because toText writes out only strings, numbers and booleans.
QString valueText(const Json& value) {
    return value.is_null() ? QString() : toText(value);
}

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The digits of a whole, non-negative double. 'f' with no decimals writes
// every digit even past the range of a 64-bit integer, in the C form.
QString wholeDigits(double nonNegative) {
    return QString::number(nonNegative, 'f', 0);
}

QString dateText(const QDate& d) {
    return QString::number(d.year()) + u'-' + twoDigits(d.month()) + u'-' + twoDigits(d.day());
}

// Seconds since the epoch of an ISO 8601 date and time, or nothing when the
// text is not one. A bare date counts as midnight; a text without an offset is
// in the machine's local time.
std::optional<qint64> readIsoSeconds(const QString& text) {
    // Groups 1-3 are the date, 4-6 the time, 7 the "Z" and 8-10 the offset's sign, hours and
    // minutes. The offset sits inside the optional time part, so a bare date followed by one does
    // not match. Fractions of a second are matched but not captured, which drops them.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"
                       "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?"
                       "(?: ?([Zz])| ?([+-])(\\d{2})(?::?(\\d{2}))?)?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern checks only the shape; this turns away days that do not exist, such as
    // 2025-02-30.
    if (!date.isValid()) return std::nullopt;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // "24:00" and a leap second written as ":60" are refused too, so eatTime shows such text
    // unchanged.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QTime time(hour, minute, second);

    const bool utc = !m.captured(7).isEmpty();
    const bool hasOffset = !m.captured(8).isEmpty();
    if (!utc && !hasOffset) {
        const QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid()) return std::nullopt;
        return local.toSecsSinceEpoch();
    }
    int offset = 0;
    if (hasOffset) {
        const int oh = m.captured(9).toInt();
        const int om = m.captured(10).isEmpty() ? 0 : m.captured(10).toInt();
        if (oh > 23 || om > 59) return std::nullopt;
        // The offset is how far the written time is ahead of UTC, so it is subtracted below:
        // 12:05+03:00 gives 10800 seconds and becomes 09:05 UTC.
        offset = (oh * 3600 + om * 60) * (m.captured(8) == u'-' ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offset;
}

struct RoleLabel {
    const char* key;
    const char* label;
};

constexpr RoleLabel kRoleLabels[] = {
    {"super_admin", "Super Admin"},
    {"owner", "Business Owner"},
    {"regional_manager", "Regional Manager"},
    {"manager", "Branch Manager"},
    {"cashier", "Cashier"},
    {"sales_rep", "Order Taker"},
    {"storekeeper", "Storekeeper"},
    {"delivery", "Delivery"},
    {"accountant", "Accountant"},
    {"hr", "HR & Payroll"},
    {"administrator", "Administrator"},
    {"purchasing", "Purchasing Officer"},
    {"auditor", "Auditor"},
    {"supplier", "Supplier"},
};

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

}  // namespace

QString groupDigits(const QString& digits) {
    const bool negative = digits.startsWith(u'-');
    const QString body = negative ? digits.mid(1) : digits;
    QString out;
    out.reserve(body.size() + body.size() / 3 + 1);
    for (qsizetype i = 0; i < body.size(); ++i) {
        // A comma goes in wherever the digits still to come form whole groups of three: with 7
        // digits, before indexes 1 and 4. The i > 0 test keeps one from leading a text such as
        // "123456".
        if (i > 0 && (body.size() - i) % 3 == 0) out += u',';
        out += body[i];
    }
    return negative ? u'-' + out : out;
}

QString qty(const Json& value) {
    const double n = toNum(value);
    // The test is on the value, not its spelling, so 1250.0 and "1250.0" both read "1,250".
    if (n == std::trunc(n))
        return (n < 0 ? QStringLiteral("-") : QString()) + groupDigits(wholeDigits(std::fabs(n)));
    return QString::number(n, 'f', 2);
}

QString tsh(const Json& value) {
    // std::round takes halves away from zero; -0.4 becomes -0.0, which is
    // not below zero and so reads "TSh 0".
    const double rounded = std::round(toNum(value));
    return QStringLiteral("TSh ") + (rounded < 0 ? QStringLiteral("-") : QString()) +
           groupDigits(wholeDigits(std::fabs(rounded)));
}

QString percent(const Json& value) {
    QString s = QString::number(toNum(value), 'f', 2);
    // Zeros are dropped only behind a decimal point, and the point itself stops the loop: "100.00"
    // shrinks to "100." and then to "100", never to "1".
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    return s;
}

QString eatTime(const QString& text) {
    const std::optional<qint64> seconds = readIsoSeconds(text);
    if (!seconds) return text;
    // The offset is added to the instant and the result read as UTC, so no time zone data is
    // needed: 09:05Z comes out as 12:05. The QDateTime is good only for its date and time fields,
    // as it no longer names the real moment.
    const QDateTime eat = QDateTime::fromSecsSinceEpoch(*seconds + kEatOffsetSeconds, Qt::UTC);
    return dateText(eat.date()) + u' ' + twoDigits(eat.time().hour()) + u':' +
           twoDigits(eat.time().minute());
}
QString eatTime(const Json& value) {
    return eatTime(valueText(value));
}
QString eatTime(const char* text) {
    return eatTime(QString::fromUtf8(text));
}

QString timeEat(const QString& text) {
    const QString full = eatTime(text);
    // Relies on the layout eatTime writes: "2025-03-07 12:05" has 16 characters, with the hour
    // starting at index 11.
    return full.size() >= 16 ? full.mid(11, 5) : full;
}
QString timeEat(const Json& value) {
    return timeEat(valueText(value));
}
QString timeEat(const char* text) {
    return timeEat(QString::fromUtf8(text));
}

QString todayEat(const QDateTime& now) {
    // Seconds since the epoch do not depend on the time zone now is expressed in. From 21:00 UTC
    // on, the result is already the next day.
    return dateText(
        QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() + kEatOffsetSeconds, Qt::UTC).date());
}
QString todayEat() {
    return todayEat(WallClock::now());
}

// The day can differ from eatTime's: "2025-03-07T22:00:00Z" stays 2025-03-07 here but is
// 2025-03-08 01:00 there.
QString dateOnly(const QString& text) {
    return text.size() >= 10 ? text.left(10) : text;
}
QString dateOnly(const Json& value) {
    return dateOnly(valueText(value));
}
QString dateOnly(const char* text) {
    return dateOnly(QString::fromUtf8(text));
}

QString hoursMinutes(const Json& minutes) {
    // A negative duration keeps its sign in front rather than counting the
    // remainder backwards ("-0h 55m" for five minutes short would mislead).
    const double m = std::round(toNum(minutes));
    // Splitting the magnitude keeps both parts non-negative: -125 gives 2 hours and 5 minutes,
    // shown as "-2h 05m". Hours stay a double, so a huge value does not overflow an int.
    const double whole = std::fabs(m);
    const double hours = std::floor(whole / 60.0);
    const int rest = int(whole - hours * 60.0);
    return (m < 0 ? QStringLiteral("-") : QString()) + wholeDigits(hours) + QStringLiteral("h ") +
           twoDigits(rest) + u'm';
}

QString monthLabel(const QString& text) {
    static const QRegularExpression digitsOnly(QStringLiteral("^\\d+$"));
    const QStringList parts = text.split(u'-');
    // A full date splits into three parts and is returned as is. The digit check refuses signs and
    // blanks that toInt would accept; a number too long for an int reads as 0 and fails the range
    // check below.
    if (parts.size() != 2 || !digitsOnly.match(parts[1]).hasMatch()) return text;
    const int month = parts[1].toInt();
    if (month < 1 || month > 12) return text;
    return QString::fromLatin1(kMonthNames[month - 1]) + u' ' + parts[0];
}
QString monthLabel(const Json& value) {
    return monthLabel(valueText(value));
}
QString monthLabel(const char* text) {
    return monthLabel(QString::fromUtf8(text));
}

// Keys are compared exactly, including case, so "Manager" is not found and comes back as it is.
QString roleLabel(const QString& role) {
    for (const RoleLabel& r : kRoleLabels) {
        if (role == QLatin1String(r.key)) return QString::fromUtf8(r.label);
    }
    return role;
}
QString roleLabel(const Json& role) {
    return roleLabel(valueText(role));
}
// An exact match for a string literal, which could otherwise convert to Json as well as to
// QString.
QString roleLabel(const char* role) {
    return roleLabel(QString::fromUtf8(role));
}

}  // namespace norix
