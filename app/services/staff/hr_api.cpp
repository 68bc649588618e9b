/*
 * Turns each operation into a path with an optional query or body and sends it through the small
 * get and post helpers; the one PUT goes to ApiService::request directly. No state is kept between
 * calls, so the operations may be called in any order as far as this code is concerned. Arguments
 * are taken by value because a coroutine can outlive the caller's own variables, and its frame
 * must own what it still needs after a suspension.
 */
#include "app/services/staff/hr_api.h"

#include <optional>
#include <utility>

#include "app/services/api_service.h"

namespace norix {

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPut = QStringLiteral("PUT");

// Joins prefix, id and action: "/leave/", 7 and "cancel" give "/leave/7/cancel", and without an
// action "/payroll/runs/" and 7 give "/payroll/runs/7". The prefix must end with a slash, since
// none is added before the id.
QString idPath(const char* prefix, qint64 id, const char* action = nullptr) {
    QString path = QLatin1String(prefix) + QString::number(id);
    if (action) path += u'/' + QLatin1String(action);
    return path;
}

QCoro::Task<Json> get(QString path, std::optional<QueryValues> query = std::nullopt) {
    // The empty optional fills the body's place in the argument list, so that the query can follow
    // it.
    const std::optional<Json> none;
    co_return co_await ApiService::request(kGet, std::move(path), none, std::move(query));
}

// Callers that pass no body send none at all; a caller that needs {} must pass an empty object, as
// noteBody does.
QCoro::Task<Json> post(QString path, std::optional<Json> body = std::nullopt) {
    co_return co_await ApiService::request(kPost, std::move(path), std::move(body));
}

// A decision always carries a body: {} without a note.
Json noteBody(const QString& note) {
    Json body = Json::object();
    // The note is not trimmed, so one made only of spaces is still sent. toStdString gives UTF-8,
    // which the JSON strings need.
    if (!note.isEmpty()) body["note"] = note.toStdString();
    return body;
}

}  // namespace

QString leaveTypeLabel(const QString& key) {
    // The comparison is exact: "sick" gives "Sick leave", while "Sick" matches no key and comes
    // back unchanged.
    for (const LeaveType& t : kLeaveTypes)
        if (key == QLatin1String(t.key)) return QString::fromLatin1(t.label);
    return key;
}

QCoro::Task<Json> HrApi::myAttendance() {
    const QString path = QStringLiteral("/attendance/me");
    co_return co_await get(path);
}

QCoro::Task<Json> HrApi::clockIn() {
    const QString path = QStringLiteral("/attendance/clock-in");
    co_return co_await post(path);
}

QCoro::Task<Json> HrApi::clockOut() {
    const QString path = QStringLiteral("/attendance/clock-out");
    co_return co_await post(path);
}

QCoro::Task<Json> HrApi::teamAttendance(QString from, QString to) {
    QueryValues values;
    if (!from.isEmpty()) values.insert(QStringLiteral("from"), from);
    if (!to.isEmpty()) values.insert(QStringLiteral("to"), to);
    std::optional<QueryValues> query;
    // The query stays empty when neither day is given, so no query is passed rather than one
    // without keys. With only "from" given, it holds that single key.
    if (!values.isEmpty()) query = values;
    const QString path = QStringLiteral("/attendance");
    co_return co_await get(path, query);
}

QCoro::Task<Json> HrApi::myLeave() {
    const QString path = QStringLiteral("/leave/me");
    co_return co_await get(path);
}

QCoro::Task<Json> HrApi::requestLeave(QString type, QString from, QString to, QString reason) {
    // A braced list of pairs that each begin with a text becomes a JSON object, not an array. Type
    // and both days are sent even when empty, and the day texts are not checked here.
    Json body = {{"type", type.toStdString()},
                 {"from_date", from.toStdString()},
                 {"to_date", to.toStdString()}};
    if (!reason.isEmpty()) body["reason"] = reason.toStdString();
    const QString path = QStringLiteral("/leave");
    co_return co_await post(path, body);
}

QCoro::Task<Json> HrApi::cancelLeave(qint64 id) {
    const QString path = idPath("/leave/", id, "cancel");
    // Cancelling carries no body, unlike approving and rejecting, which send at least {}.
    co_return co_await post(path);
}

QCoro::Task<Json> HrApi::leaveRequests(QString status) {
    std::optional<QueryValues> query;
    // Any other text is passed on as it stands; the status is not checked against a list of known
    // ones.
    if (!status.isEmpty()) query = QueryValues{{QStringLiteral("status"), status}};
    const QString path = QStringLiteral("/leave");
    co_return co_await get(path, query);
}

QCoro::Task<Json> HrApi::approveLeave(qint64 id, QString note) {
    const QString path = idPath("/leave/", id, "approve");
    // An empty note gives {}, so the request still has a body.
    const Json body = noteBody(note);
    co_return co_await post(path, body);
}

QCoro::Task<Json> HrApi::rejectLeave(qint64 id, QString note) {
    const QString path = idPath("/leave/", id, "reject");
    const Json body = noteBody(note);
    co_return co_await post(path, body);
}

QCoro::Task<Json> HrApi::myPayslips() {
    const QString path = QStringLiteral("/payslips/me");
    co_return co_await get(path);
}

QCoro::Task<Json> HrApi::myCommission() {
    const QString path = QStringLiteral("/commissions/me");
    co_return co_await get(path);
}

QCoro::Task<Json> HrApi::payrollRuns() {
    const QString path = QStringLiteral("/payroll/runs");
    co_return co_await get(path);
}

QCoro::Task<Json> HrApi::payrollRun(qint64 id) {
    // Without an action the path names the run itself, which is read and not changed.
    const QString path = idPath("/payroll/runs/", id);
    co_return co_await get(path);
}

QCoro::Task<Json> HrApi::createPayroll(QString period) {
    // A single pair in double braces still makes an object: the period "x" is sent as {"period":
    // "x"}.
    const Json body = {{"period", period.toStdString()}};
    const QString path = QStringLiteral("/payroll/runs");
    co_return co_await post(path, body);
}

// This and the two operations below differ only in the last part of the path. None of them looks
// at the run's present state before sending.
QCoro::Task<Json> HrApi::recalculatePayroll(qint64 id) {
    const QString path = idPath("/payroll/runs/", id, "recalculate");
    co_return co_await post(path);
}

QCoro::Task<Json> HrApi::approvePayroll(qint64 id) {
    const QString path = idPath("/payroll/runs/", id, "approve");
    co_return co_await post(path);
}

QCoro::Task<Json> HrApi::payPayroll(qint64 id) {
    const QString path = idPath("/payroll/runs/", id, "pay");
    co_return co_await post(path);
}

QCoro::Task<Json> StaffApi::list(QString search, int page) {
    QueryValues values;
    // The page is always sent, so the query is never empty here, unlike in teamAttendance: the
    // default call asks for page=1.
    values.insert(QStringLiteral("page"), QString::number(page));
    if (!search.isEmpty()) values.insert(QStringLiteral("search"), search);
    const std::optional<QueryValues> query = values;
    const QString path = QStringLiteral("/users");
    co_return co_await get(path, query);
}

QCoro::Task<Json> StaffApi::profile(qint64 id) {
    const QString path = idPath("/staff/", id, "profile");
    co_return co_await get(path);
}

QCoro::Task<Json> StaffApi::saveProfile(qint64 id, Json body) {
    const QString path = idPath("/staff/", id, "profile");
    // The helpers above cover only GET and POST, so this PUT calls the service itself. The body
    // goes out as the caller built it.
    co_return co_await ApiService::request(kPut, path, std::move(body));
}

}  // namespace norix
