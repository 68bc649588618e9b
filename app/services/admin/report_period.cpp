/*
 * Turns a period's name into its first and last day, both included, and into the date text sent to
 * the back-end. The clock is a replaceable function that rangeText reads once, so both ends come
 * from the same day.
 */
#include "app/services/admin/report_period.h"

#include <QStringList>

namespace norix {

std::function<QDateTime()> ReportPeriod::now = [] { return QDateTime::currentDateTime(); };

const QStringList& ReportPeriod::periods() {
    static const QStringList all = {QString::fromLatin1(kToday), QString::fromLatin1(kThisWeek),
                                    QString::fromLatin1(kThisMonth),
                                    QString::fromLatin1(kLastMonth)};
    return all;
}

std::pair<QDate, QDate> ReportPeriod::range(const QString& period, QDate today) {
    if (period == QLatin1String(kToday)) return {today, today};
    // Weeks start on Monday, day 1: Friday 2025-03-07 is day 5, so it goes back 4 days to
    // 2025-03-03.
    if (period == QLatin1String(kThisWeek)) return {today.addDays(1 - today.dayOfWeek()), today};
    const QDate firstOfMonth(today.year(), today.month(), 1);
    if (period == QLatin1String(kLastMonth)) {
        // Counting from the first crosses years correctly: January 2025 gives 2024-12-01 to
        // 2024-12-31.
        const QDate firstOfLast = firstOfMonth.addMonths(-1);
        return {firstOfLast, firstOfMonth.addDays(-1)};
    }
    return {firstOfMonth, today};
}

std::pair<QString, QString> ReportPeriod::rangeText(const QString& period) {
    const auto [from, to] = range(period, now().date());
    return {d(from), d(to)};
}

void ReportPeriod::resetForTests() {
    now = [] { return QDateTime::currentDateTime(); };
}

QString d(QDate day) {
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString d(const QDateTime& at) {
    return d(at.date());
}

}  // namespace norix
