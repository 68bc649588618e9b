// Awaitable pickers of one day and of a range of days, each with its bounds.
// Open them over a view that outlives the caller's rebuilds (the form or the
// screen, never a button the next rebuild replaces), so an open picker and
// the user's choice survive a rebuild under it.
//
// Element keys, from the given prefix: the dialog prefix + "-picker", the
// day field prefix + "-edit" (a range: prefix + "-from" and prefix + "-to"),
// prefix + "-ok" and prefix + "-cancel".
#pragma once

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QString>
#include <optional>

class QWidget;

namespace norix {

struct DatePick {
    QString prefix;
    QString title;
    QDate initial;
    QDate earliest;
    QDate latest;
};

// The chosen day; nothing when the picker was cancelled, dismissed, or its
// owner went away.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* owner, DatePick pick);

struct DateRange {
    QDate from;
    QDate to;
};

struct DateRangePick {
    QString prefix;
    QString title;
    DateRange initial;
    QDate earliest;
    QDate latest;
};

// The chosen first and last day, the last never before the first.
QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget* owner, DateRangePick pick);

}  // namespace norix
