// The back-end's people operations: the own attendance and the clock, leave
// requests and their decisions, the own payslips and commission, payroll runs
// and their state changes, the paged staff list and the HR profiles.
//
// Each operation builds a path, a query or a body and makes exactly one call
// of ApiService::request, whose answer it gives back unchanged. Nothing is
// cached, retried or queued, and every failure reaches the caller as
// ApiService::request raises it. A query key or a body key is sent only when
// it has a value; "no body" is an empty request body, never {}.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QtGlobal>
#include <array>

#include "app/services/json.h"

namespace norix {

struct LeaveType {
    const char* key;
    const char* label;  // shown in English in both languages
};

// The leave types the client offers, in their order; the first is the default.
inline constexpr std::array<LeaveType, 6> kLeaveTypes = {{
    {"annual", "Annual leave"},
    {"sick", "Sick leave"},
    {"maternity", "Maternity leave"},
    {"paternity", "Paternity leave"},
    {"compassionate", "Compassionate leave"},
    {"unpaid", "Unpaid leave"},
}};

// The label of a leave type key; a key outside the six gives itself.
QString leaveTypeLabel(const QString& key);

class HrApi {
  public:
    static QCoro::Task<Json> myAttendance();
    static QCoro::Task<Json> clockIn();
    static QCoro::Task<Json> clockOut();
    // "from" and "to" are day texts; an empty one is left out of the query.
    static QCoro::Task<Json> teamAttendance(QString from = {}, QString to = {});

    static QCoro::Task<Json> myLeave();
    static QCoro::Task<Json> requestLeave(QString type, QString from, QString to, QString reason);
    static QCoro::Task<Json> cancelLeave(qint64 id);
    // All requests when the status is empty.
    static QCoro::Task<Json> leaveRequests(QString status = {});
    static QCoro::Task<Json> approveLeave(qint64 id, QString note);
    static QCoro::Task<Json> rejectLeave(qint64 id, QString note);

    static QCoro::Task<Json> myPayslips();
    static QCoro::Task<Json> myCommission();

    static QCoro::Task<Json> payrollRuns();
    static QCoro::Task<Json> payrollRun(qint64 id);
    static QCoro::Task<Json> createPayroll(QString period);
    static QCoro::Task<Json> recalculatePayroll(qint64 id);
    static QCoro::Task<Json> approvePayroll(qint64 id);
    static QCoro::Task<Json> payPayroll(qint64 id);
};

class StaffApi {
  public:
    static QCoro::Task<Json> list(QString search = {}, int page = 1);
    static QCoro::Task<Json> profile(qint64 id);
    static QCoro::Task<Json> saveProfile(qint64 id, Json body);
};

}  // namespace norix
