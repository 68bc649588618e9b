// The reporting periods the exports and the profit-and-loss screens share, and
// the date text they send: from the device's own local date and time, which
// tests replace.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <utility>

namespace norix {

class ReportPeriod {
  public:
    static constexpr const char* kToday = "Today";
    static constexpr const char* kThisWeek = "This week";
    static constexpr const char* kThisMonth = "This month";
    static constexpr const char* kLastMonth = "Last month";

    // The device's local date and time; tests replace it.
    static std::function<QDateTime()> now;

    // The four periods in the order they are offered.
    static const QStringList& periods();
    // (from, to) of a period on the given day; an unknown period is "This
    // month".
    static std::pair<QDate, QDate> range(const QString& period, QDate today);
    // The same from `now`, as date texts.
    static std::pair<QString, QString> rangeText(const QString& period);

    static void resetForTests();
};

// "2025-03-07": the year as a plain number, the month and day in two digits.
QString d(const QDateTime& at);
QString d(QDate day);

}  // namespace norix
