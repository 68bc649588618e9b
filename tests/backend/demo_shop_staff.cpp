// The demo shop's people: twelve staff over the two shops of business 1 with
// HR profiles (one terminated, one without a profile), a month of attendance,
// leave in every status, payroll runs that are paid, approved and draft with
// their lines, the payslips of the decided runs and this month's commission.
// Clocking in and out changes today's row; "today" is the date in UTC+3.
#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

// Splits at slashes and drops empty pieces: "/leave/7/approve" gives "leave", "7" and "approve",
// and doubled or trailing slashes change nothing. The handler tells routes apart by the number of
// parts.
std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Fewer than ten digits means at most 999,999,999, which fits a 32-bit int, so std::stoi cannot
// throw on a text that passed this test.
bool isNumber(const std::string& s) {
    return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The result reads as UTC+3 on the clock but is still marked as UTC. Use it for the date only:
// passed to utcText it would come out three hours late. At 21:30 UTC on 4 March it gives 00:30 on
// 5 March, so "today" is the 5th.
QDateTime eatNow() {
    return QDateTime::currentDateTimeUtc().addSecs(3 * 3600);
}

// The ISO form puts year, month and day in order at fixed widths, so comparing two such texts
// compares the dates; the attendance filter relies on that.
std::string day(const QDate& d) {
    return d.toString(Qt::ISODate).toStdString();
}

std::string utcText(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
}

// The UTC moment of a wall-clock time in UTC+3 on a day.
std::string eatAt(const QDate& d, int hour, int minute) {
    // The wall-clock time is labelled UTC and then moved back three hours, so the time zone of the
    // machine plays no part: 8:05 becomes 05:05Z.
    const QDateTime local(d, QTime(hour, minute), Qt::UTC);
    return utcText(local.addSecs(-3 * 3600));
}

// For a request that breaks a rule of the shop and not of one field; errors of a single field go
// through validationError.
Answer refused(const std::string& message) {
    return Answer::json(422, Json{{"message", message}});
}

Answer forbidden() {
    return Answer::json(403, Json{{"message", "This action is unauthorized."}});
}

Answer notFound() {
    return Answer::json(404, Json{{"message", "Not found"}});
}

double round0(double v) {
    return std::round(v);
}

}  // namespace

// Holds all staff data of the demo, built once by mountStaff and then read and changed by the
// handlers. Its methods take no lock, so callers must hold mutex_. Payroll lines are copies worked
// out from people at one moment, which is why a later profile change does not alter an existing
// run.
struct DemoShop::StaffBook {
    struct Person {
        Json user;     // as the staff list shows it
        Json profile;  // null without an HR profile
        Json attendance = Json::array();
    };
    std::vector<Person> people;
    // Kept in the order of creation; the lists sent to clients walk it backwards. The "user_id" is
    // used for matching and removed before a row goes out.
    std::vector<Json> leave;  // with "user_id"
    // Each run carries its own lines and totals. A period appears once, which the handler checks
    // before it calls addRun.
    std::vector<Json> runs;   // with "lines"
    int nextLeave = 1;
    int nextRun = 1;

    // Null for an unknown id. The pointer leads into the people vector and holds because people
    // are added only during seeding.
    Person* person(int id) {
        for (auto& p : people)
            if (p.user.at("id") == id) return &p;
        return nullptr;
    }

    std::string nameOf(int id) {
        const Person* p = person(id);
        return p ? p->user.at("name").get<std::string>() : std::string();
    }

    // Works out one person's pay; the profile must be an object. Basic 450,000 with 60,000
    // commission is 510,000 gross, 51,000 nssf and 459,000 taxable, so paye is 189,000 * 0.2 =
    // 37,800 and net 421,200. The employer's shares are listed but not taken from net.
    Json lineFor(const Person& p, double commission, double salesBase) const {
        const double basic = numberOf(p.profile.value("basic_salary", Json(0)));
        const double gross = basic + commission;
        const double nssf = round0(gross * 0.10);
        const double taxable = gross - nssf;
        // Only the part above 270,000 is charged, so taxable pay of exactly 270,000 gives 0 and
        // there is no jump at the limit.
        const double paye = taxable > 270000 ? round0((taxable - 270000) * 0.2) : 0;
        return {{"user", {{"id", p.user.at("id")}, {"name", p.user.at("name")}}},
                {"basic", basic},
                {"unpaid_leave_deduction", 0},
                {"commission", commission},
                {"sales_base", salesBase},
                {"gross", gross},
                {"nssf_employee", nssf},
                {"nssf_employer", nssf},
                {"sdl", round0(gross * 0.035)},
                {"wcf", round0(gross * 0.005)},
                {"paye", paye},
                {"net", gross - nssf - paye}};
    }

    // The lines of a run over every active person with a profile.
    Json linesNow() const {
        Json lines = Json::array();
        for (const Person& p : people) {
            // Must come before the status is read, since a person without a profile has null here
            // and not an object. With the seeded staff this leaves out one person and the next
            // test one more, which gives ten lines.
            if (!p.profile.is_object()) continue;
            if (p.profile.value("employment_status", "") != "active") continue;
            const double rate = numberOf(p.profile.value("commission_rate", Json(0)));
            // A fixed sales figure stands for everyone with a commission rate. At 2.5 percent the
            // commission is 60,000; with a rate of 0 both base and commission are 0.
            const double base = rate > 0 ? 2400000 : 0;
            lines.push_back(lineFor(p, round0(base * rate / 100), base));
        }
        return lines;
    }

    // Sums the lines into the run's own fields. It must be called again whenever the lines are
    // replaced, or the totals describe the old ones.
    static void total(Json& run) {
        double gross = 0, net = 0, paye = 0, nssf = 0, levies = 0;
        for (const Json& l : run.at("lines")) {
            gross += numberOf(l.at("gross"));
            net += numberOf(l.at("net"));
            paye += numberOf(l.at("paye"));
            nssf += numberOf(l.at("nssf_employee")) + numberOf(l.at("nssf_employer"));
            levies += numberOf(l.at("sdl")) + numberOf(l.at("wcf"));
        }
        run["total_gross"] = gross;
        run["total_net"] = net;
        run["total_paye"] = paye;
        run["total_nssf"] = nssf;
        run["total_levies"] = levies;
        // total_nssf holds the employee's and the employer's share, which lineFor makes equal. The
        // employee's half is already inside gross, so only the other half is added. One line of
        // 510,000 costs 510,000 + 51,000 + 20,400 = 581,400.
        run["employer_cost"] = gross + nssf / 2 + levies;
    }

    // Returns a copy of the stored run, so the caller may strip fields for its answer without
    // changing the book.
    Json addRun(const std::string& period, const std::string& status) {
        Json run = {{"id", nextRun++}, {"period", period}, {"status", status}};
        run["lines"] = linesNow();
        total(run);
        runs.push_back(run);
        return run;
    }
};

namespace {

std::string periodOf(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM")).toStdString();
}

}  // namespace

void DemoShop::mountStaff(TestBackend& backend) {
    {
        std::lock_guard lock(mutex_);
        // The book is built on the first mount only; mounting again keeps the leave, clock-ins and
        // runs changed since then.
        if (!staffBook_) {
            staffBook_ = std::make_shared<StaffBook>();
            StaffBook& book = *staffBook_;
            const struct {
                int id;
                const char* name;
                const char* role;
                int branch;
                bool active;
                double salary;  // -1: no profile
                double rate;
                const char* status;
            } staff[] = {
                {1, "Demo Owner", "owner", 11, true, 2500000, 0, "active"},
                {2, "Demo Cashier", "cashier", 11, true, 450000, 2.5, "active"},
                {3, "Demo Manager", "branch_manager", 11, true, 1200000, 1, "active"},
                {21, "Asha Mrisho", "cashier", 11, true, 420000, 2, "active"},
                {22, "Baraka Mushi", "storekeeper", 11, true, 380000, 0, "active"},
                {23, "Catherine Kimaro", "cashier", 12, true, 400000, 1.5, "active"},
                {24, "Daudi Lema", "delivery", 12, true, 350000, 0, "active"},
                {25, "Esther Nyerere", "accountant", 11, true, 900000, 0, "active"},
                {26, "Fatuma Said", "cashier", 12, true, 410000, 2, "active"},
                {27, "Godfrey Massawe", "storekeeper", 12, false, 360000, 0, "terminated"},
                {28, "Halima Omari", "cashier", 12, true, -1, 0, ""},
                {29, "Ibrahim Juma", "sales_rep", 11, true, 500000, 5, "active"},
            };
            // Attendance, leave and payroll are placed relative to this date, so the seeded data
            // looks current on whatever day the demo is started.
            const QDate today = eatNow().date();
            for (const auto& s : staff) {
                StaffBook::Person p;
                p.user = {
                    {"id", s.id},
                    {"name", s.name},
                    {"email", lower(std::string(s.name).substr(0, std::string(s.name).find(' '))) +
                                  "@demo.norix.co.tz"},
                    {"phone", "+2557" + std::to_string(10000000 + s.id * 1111)},
                    {"role", s.role},
                    {"branch_id", s.branch},
                    {"branch", {{"id", s.branch}, {"name", shopNameOf(1, Json(s.branch))}}},
                    {"region", "Dar es Salaam"},
                    {"is_active", s.active}};
                // A salary of -1 leaves the profile null. The hire month is 1 + id % 9, which
                // stays between 1 and 9, so the single "0" in front always makes two digits.
                if (s.salary >= 0)
                    p.profile = {
                        {"employee_no", "EMP-" + std::to_string(100 + s.id)},
                        {"job_title", roleTitle(s.role)},
                        {"hire_date", "2023-0" + std::to_string(1 + s.id % 9) + "-15"},
                        {"employment_status", s.status},
                        {"nssf_no", "NSSF" + std::to_string(880000 + s.id)},
                        {"tin", std::to_string(110000000 + s.id * 37)},  // "1" and eight digits
                        {"basic_salary", s.salary},
                        {"commission_rate", s.rate},
                        {"bank_name", "CRDB"},
                        {"bank_account", "0150" + std::to_string(3000000 + s.id)}};
                // A month of working days before today, newest first.
                for (int back = 1; back <= 31; ++back) {
                    const QDate d = today.addDays(-back);
                    // Leaves out Sundays and, as absences, the days where id + back divides by 11:
                    // for id 2 that is 9 and 20 days back, and 31.
                    if (d.dayOfWeek() == 7 || (s.id + back) % 11 == 0) continue;
                    // The minutes depend on id and day alone, so a given date always gives the
                    // same rows. Id 2 one day back comes at 8:17 and leaves at 17:21, which is
                    // 1041 - 497 = 544 minutes.
                    const int inMin = (s.id * 7 + back * 3) % 25;
                    const int outMin = (s.id * 5 + back * 11) % 50;
                    p.attendance.push_back(
                        {{"work_date", day(d)},
                         {"clock_in", eatAt(d, 8, inMin)},
                         {"clock_out", eatAt(d, 17, outMin)},
                         {"minutes_worked", (17 * 60 + outMin) - (8 * 60 + inMin)}});
                }
                book.people.push_back(std::move(p));
            }
            const struct {
                int user;
                const char* type;
                int from;  // days from today
                int days;
                const char* status;
                const char* reason;
                const char* note;
            } leave[] = {
                {2, "annual", 14, 3, "pending", "Family visit to Arusha", nullptr},
                {2, "sick", -20, 1, "approved", nullptr, "Get well soon"},
                {2, "annual", -60, 5, "rejected", "Holiday", "Stock count that week"},
                {2, "compassionate", -90, 2, "cancelled", nullptr, nullptr},
                {21, "sick", 2, 2, "pending", "Clinic appointment", nullptr},
                {23, "annual", 30, 10, "pending", nullptr, nullptr},
                {26, "maternity", -40, 84, "approved", nullptr, nullptr},
                {29, "unpaid", 7, 1, "pending", "Wedding", nullptr},
            };
            // Runs after the people are filled, because nameOf would otherwise return an empty
            // name.
            for (const auto& l : leave) {
                const QDate from = today.addDays(l.from);
                book.leave.push_back({{"id", book.nextLeave++},
                                      {"user_id", l.user},
                                      {"user", book.nameOf(l.user)},
                                      {"type", l.type},
                                      {"days", l.days},
                                      {"from_date", day(from)},
                                      {"to_date", day(from.addDays(l.days - 1))},
                                      {"reason", l.reason ? Json(l.reason) : Json()},
                                      {"status", l.status},
                                      {"decision_note", l.note ? Json(l.note) : Json()}});
            }
            const QDate month(today.year(), today.month(), 1);
            // Added oldest first, since the lists walk the runs backwards to show the newest on
            // top. addRun takes its lines from the people, so they must be complete by now.
            book.addRun(periodOf(month.addMonths(-3)), "paid");
            book.addRun(periodOf(month.addMonths(-2)), "paid");
            book.addRun(periodOf(month.addMonths(-1)), "approved");
            book.addRun(periodOf(month), "draft");
        }
    }
    // All staff routes share one handler that picks the action from the request path. A new route
    // needs both an entry here and a branch in staffHandler; with the entry alone it ends in the
    // final 404.
    for (const char* path :
         {"/attendance/me", "/attendance", "/leave/me", "/leave", "/payslips/me", "/commissions/me",
          "/payroll/runs", "/staff/*", "/payroll/runs/*", "/leave/*"})
        backend.handle("GET", path, staffHandler("GET", path));
    for (const char* path : {"/attendance/clock-in", "/attendance/clock-out", "/leave", "/leave/*",
                             "/payroll/runs", "/payroll/runs/*"})
        backend.handle("POST", path, staffHandler("POST", path));
    backend.handle("PUT", "/staff/*", staffHandler("PUT", "/staff/*"));
}

// Any role not named here, an unknown one included, falls through to the cashier's title.
std::string DemoShop::roleTitle(const std::string& role) {
    if (role == "owner") return "Managing Director";
    if (role == "branch_manager") return "Branch Manager";
    if (role == "storekeeper") return "Storekeeper";
    if (role == "delivery") return "Driver";
    if (role == "accountant") return "Accountant";
    if (role == "sales_rep") return "Sales Representative";
    return "Cashier";
}

// Builds the function that serves one route. The strings are captured by value, as the caller's
// are gone after mounting, but the shop is captured by pointer and must outlive the back-end. One
// lock covers the whole request, so checks and changes happen as one step.
RouteHandler DemoShop::staffHandler(const std::string& method, const std::string& route) {
    return [this, method, route](const RecordedRequest& req) -> Answer {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        if (!staffBook_) return notFound();
        StaffBook& book = *staffBook_;
        const Json& me = who->user->record;
        const int myId = who->user->id;
        // The book describes business 1 only. Someone signed in to another business sees empty
        // lists or no record, even where a user id matches.
        const bool ours = who->tenant == 1;
        const std::vector<std::string> parts = partsOf(req.path);
        const QDateTime now = eatNow();
        const std::string today = day(now.date());
        const std::string yesterday = day(now.date().addDays(-1));

        if (req.path == "/attendance/me") {
            StaffBook::Person* p = ours ? book.person(myId) : nullptr;
            return Answer::json(200, Json{{"data", p ? p->attendance : Json::array()}});
        }
        if (req.path == "/attendance/clock-in" || req.path == "/attendance/clock-out") {
            StaffBook::Person* p = ours ? book.person(myId) : nullptr;
            if (!p) return refused("You have no staff record in this business.");
            Json* open = nullptr;
            Json* todays = nullptr;
            // Rows are newest first and the first match is kept, so the latest one wins. An open
            // row of yesterday counts too, which lets a person who clocked in before midnight
            // clock out after it.
            for (Json& row : p->attendance) {
                const std::string date = textOf(row.at("work_date")).substr(0, 10);
                if (date == today && !todays) todays = &row;
                if ((date == today || date == yesterday) && row.at("clock_out").is_null() && !open)
                    open = &row;
            }
            // The true UTC moment is needed for the stored times; "now" above is moved by three
            // hours and serves for dates only.
            const QDateTime utc = QDateTime::currentDateTimeUtc();
            if (req.path == "/attendance/clock-in") {
                // The order gives the right message: once an open row is ruled out, a row for
                // today must already have its clock-out. So there is one clock-in per day.
                if (open) return refused("You are already clocked in.");
                if (todays) return refused("You have already clocked out today.");
                // Goes in at the front to keep the newest first. The insertion moves the rows, so
                // "open" and "todays" must not be used after it.
                p->attendance.insert(p->attendance.begin(), Json{{"work_date", today},
                                                                 {"clock_in", utcText(utc)},
                                                                 {"clock_out", nullptr},
                                                                 {"minutes_worked", 0}});
                return Answer::json(200, Json{{"message", "Clocked in"}});
            }
            if (!open) return refused("You are not clocked in.");
            // The minutes are whole ones rounded down, so 95 seconds count as 1. The floor of 0
            // covers a clock that was set back in between.
            const QDateTime in = QDateTime::fromString(
                QString::fromStdString(textOf(open->at("clock_in"))), Qt::ISODate);
            (*open)["clock_out"] = utcText(utc);
            (*open)["minutes_worked"] = std::max<qint64>(0, in.secsTo(utc) / 60);
            return Answer::json(200, Json{{"message", "Clocked out"}});
        }
        if (req.path == "/attendance") {
            if (!holds(me, "attendance.view")) return forbidden();
            // Without a start the range is today and the six days before it, seven days with both
            // ends included.
            const std::string from =
                req.hasQuery("from") ? req.queryValue("from") : day(now.date().addDays(-6));
            const std::string to = req.hasQuery("to") ? req.queryValue("to") : today;
            Json summary = Json::array(), data = Json::array();
            if (ours) {
                for (const auto& p : book.people) {
                    int days = 0;
                    double minutes = 0;
                    for (const Json& row : p.attendance) {
                        const std::string date = textOf(row.at("work_date")).substr(0, 10);
                        if (date < from || date > to) continue;
                        ++days;
                        minutes += numberOf(row.at("minutes_worked"));
                        // The name is added to a copy, so the stored row, which /attendance/me
                        // returns as it is, stays without it.
                        Json r = row;
                        r["user"] = p.user.at("name");
                        data.push_back(std::move(r));
                    }
                    // People with no row in the range are left out of the summary and not listed
                    // with 0 days.
                    if (days > 0)
                        summary.push_back({{"user", p.user.at("name")},
                                           {"days_present", days},
                                           {"minutes_worked", minutes}});
                }
            }
            return Answer::json(
                200, Json{{"from", from}, {"to", to}, {"summary", summary}, {"data", data}});
        }

        // Leave.
        auto shown = [](Json l) {
            l.erase("user_id");
            return l;
        };
        if (req.path == "/leave/me") {
            Json rows = Json::array();
            if (ours)
                for (auto it = book.leave.rbegin(); it != book.leave.rend(); ++it)
                    if (it->at("user_id") == myId) rows.push_back(shown(*it));
            return Answer::json(200, Json{{"data", rows}});
        }
        if (req.path == "/leave" && method == "GET") {
            if (!holds(me, "leave.approve")) return forbidden();
            const std::string status = req.queryValue("status");
            Json rows = Json::array();
            if (ours)
                for (auto it = book.leave.rbegin(); it != book.leave.rend(); ++it)
                    if (status.empty() || it->at("status") == status) rows.push_back(shown(*it));
            return Answer::json(200, Json{{"data", rows}});
        }
        if (req.path == "/leave" && method == "POST") {
            const Json body = req.json();
            if (!body.is_object()) return refused("The type field is required.");
            const std::string type = textOf(body.value("type", Json()));
            bool known = false;
            for (const char* k :
                 {"annual", "sick", "maternity", "paternity", "compassionate", "unpaid"})
                known = known || type == k;
            if (!known) return validationError("type", "The selected type is invalid.");
            // A text that is not an ISO date parses to an invalid QDate and is refused below,
            // before the two dates are compared.
            const QDate from = QDate::fromString(
                QString::fromStdString(textOf(body.value("from_date", Json()))), Qt::ISODate);
            const QDate to = QDate::fromString(
                QString::fromStdString(textOf(body.value("to_date", Json()))), Qt::ISODate);
            if (!from.isValid()) return validationError("from_date", "The from date is required.");
            if (!to.isValid()) return validationError("to_date", "The to date is required.");
            if (to < from)
                return validationError("to_date",
                                       "The to date must be a date after or equal to from date.");
            // Comes after the field checks, so a wrong type or date is reported first even to
            // someone without a staff record.
            if (!ours || !book.person(myId)) return refused("You have no staff record.");
            // Both end days count: from the 1st to the 3rd is a difference of 2, plus 1, so 3
            // days. A single day has equal dates and gives 1.
            Json l = {{"id", book.nextLeave++},
                      {"user_id", myId},
                      {"user", book.nameOf(myId)},
                      {"type", type},
                      {"days", from.daysTo(to) + 1},
                      {"from_date", day(from)},
                      {"to_date", day(to)},
                      {"reason", body.contains("reason") ? body.at("reason") : Json()},
                      {"status", "pending"},
                      {"decision_note", nullptr}};
            book.leave.push_back(l);
            return Answer::json(201,
                                Json{{"message", "Leave request submitted"}, {"data", shown(l)}});
        }
        if (parts.size() == 3 && parts[0] == "leave" && isNumber(parts[1]) && method == "POST") {
            const int id = std::stoi(parts[1]);
            Json* l = nullptr;
            // For another business nothing matches, so the answer is 404 before any permission is
            // looked at.
            for (Json& x : book.leave)
                if (x.at("id") == id && ours) l = &x;
            if (!l) return notFound();
            const std::string action = parts[2];
            if (action == "cancel") {
                // Only the person who asked may withdraw a request; the right to approve leave
                // does not help here.
                if (l->at("user_id") != myId) return forbidden();
                if (l->at("status") != "pending")
                    return refused("Only a pending request can be cancelled.");
                (*l)["status"] = "cancelled";
                return Answer::json(200, Json{{"message", "Leave request cancelled"}});
            }
            if (action != "approve" && action != "reject") return notFound();
            if (!holds(me, "leave.approve")) return forbidden();
            // A request leaves "pending" once, by approval, rejection or cancelling, and cannot be
            // decided again.
            if (l->at("status") != "pending")
                return refused("This request has already been decided.");
            const Json body = req.json();
            (*l)["status"] = action == "approve" ? "approved" : "rejected";
            // Without a note in the body the earlier value stays, which is null for a request made
            // through the API.
            if (body.is_object() && body.contains("note")) (*l)["decision_note"] = body.at("note");
            return Answer::json(
                200, Json{{"message", action == "approve" ? "Leave approved" : "Leave rejected"}});
        }

        // Pay.
        if (req.path == "/payslips/me") {
            Json rows = Json::array();
            if (ours)
                for (auto it = book.runs.rbegin(); it != book.runs.rend(); ++it) {
                    // Drafts can still change, so their figures stay hidden until the run is
                    // approved or paid.
                    if (it->at("status") == "draft") continue;
                    for (const Json& line : it->at("lines"))
                        if (line.at("user").at("id") == myId) {
                            // The slip is a copy of the person's line with the run's period and
                            // status added, so the run itself stays as it was.
                            Json slip = line;
                            slip.erase("user");
                            slip["period"] = it->at("period");
                            slip["run_status"] = it->at("status");
                            rows.push_back(std::move(slip));
                        }
                }
            return Answer::json(200, Json{{"data", rows}});
        }
        if (req.path == "/commissions/me") {
            const StaffBook::Person* p = ours ? book.person(myId) : nullptr;
            const double rate = p && p->profile.is_object()
                                    ? numberOf(p->profile.value("commission_rate", Json(0)))
                                    : 0;
            // This month's base is a fixed figure of its own, apart from the one in payroll lines.
            // At 2.5 percent it gives 46,250; someone without a profile or rate gets zeros.
            const double base = rate > 0 ? 1850000 : 0;
            return Answer::json(200, Json{{"commission_rate", rate},
                                          {"commission", round0(base * rate / 100)},
                                          {"sales_base", base}});
        }
        if (parts.size() >= 2 && parts[0] == "payroll" && parts[1] == "runs") {
            const bool manage = holds(me, "payroll.manage");
            const bool approve = holds(me, "payroll.approve");
            // Either right opens the payroll routes for reading. Creating and recalculating then
            // need the first, approving and paying the second.
            if (!manage && !approve) return forbidden();
            if (parts.size() == 2 && method == "GET") {
                Json rows = Json::array();
                if (ours)
                    for (auto it = book.runs.rbegin(); it != book.runs.rend(); ++it) {
                        Json r = *it;
                        // The list carries totals only; a client fetches one run by its id to get
                        // the lines.
                        r.erase("lines");
                        rows.push_back(std::move(r));
                    }
                return Answer::json(200, Json{{"data", rows}});
            }
            if (parts.size() == 2 && method == "POST") {
                if (!manage) return forbidden();
                const Json body = req.json();
                const std::string period =
                    body.is_object() ? textOf(body.value("period", Json())) : "";
                if (period.size() != 7 || period[4] != '-')
                    return validationError("period", "The period must be a month (YYYY-MM).");
                for (const Json& r : book.runs)
                    if (r.at("period") == period)
                        return refused("A payroll run for this period already exists.");
                Json run = book.addRun(period, "draft");
                run.erase("lines");
                return Answer::json(201, Json{{"message", "Payroll draft created"}, {"run", run}});
            }
            // Both methods mounted for the two-part path have returned above, so a third part
            // exists here.
            if (!isNumber(parts[2])) return notFound();
            const int id = std::stoi(parts[2]);
            Json* run = nullptr;
            for (Json& r : book.runs)
                if (r.at("id") == id && ours) run = &r;
            if (!run) return notFound();
            if (parts.size() == 3 && method == "GET") return Answer::json(200, *run);
            if (parts.size() != 4 || method != "POST") return notFound();
            const std::string action = parts[3];
            // Copied before any change; each action below compares it to allow only the steps
            // draft to approved to paid, with no way back.
            const std::string status = textOf(run->at("status"));
            // Brings changed salaries, rates and employment into a draft, the only way they reach
            // a run that already exists. The totals must follow the new lines.
            if (action == "recalculate") {
                if (!manage) return forbidden();
                if (status != "draft") return refused("Only a draft can be recalculated.");
                (*run)["lines"] = book.linesNow();
                StaffBook::total(*run);
                return Answer::json(200, Json{{"message", "Payroll recalculated"}});
            }
            if (action == "approve") {
                if (!approve) return forbidden();
                if (status != "draft") return refused("Only a draft can be approved.");
                (*run)["status"] = "approved";
                return Answer::json(200, Json{{"message", "Payroll approved"}});
            }
            if (action == "pay") {
                if (!approve) return forbidden();
                if (status != "approved") return refused("Only an approved run can be paid.");
                (*run)["status"] = "paid";
                return Answer::json(200, Json{{"message", "Payroll marked as paid"}});
            }
            return notFound();
        }

        if (parts.size() == 3 && parts[0] == "staff" && isNumber(parts[1]) &&
            parts[2] == "profile") {
            StaffBook::Person* p = ours ? book.person(std::stoi(parts[1])) : nullptr;
            if (!p) return notFound();
            if (method == "GET") {
                if (!holds(me, "staff.view")) return forbidden();
                return Answer::json(200, Json{{"user", p->user}, {"profile", p->profile}});
            }
            if (!holds(me, "staff.manage")) return forbidden();
            const Json body = req.json();
            if (!body.is_object()) return refused("The profile is required.");
            // Changes are made on a copy and stored after all checks, so a refused request leaves
            // the profile as it was. A person without one starts from an empty object.
            Json profile = p->profile.is_object() ? p->profile : Json::object();
            // The two pay fields need the payroll right on top of the staff right; a body without
            // them passes with the staff right alone.
            const bool pay = body.contains("basic_salary") || body.contains("commission_rate");
            if (pay && !holds(me, "payroll.manage")) return forbidden();
            if (body.contains("basic_salary") &&
                (!body.at("basic_salary").is_number() || numberOf(body.at("basic_salary")) < 0))
                return validationError("basic_salary", "The basic salary must be at least 0.");
            if (body.contains("commission_rate")) {
                const double rate = numberOf(body.at("commission_rate"));
                // Both limits are allowed, so 0 and 100 pass. A value that is not a JSON number is
                // refused, null included.
                if (!body.at("commission_rate").is_number() || rate < 0 || rate > 100)
                    return validationError("commission_rate",
                                           "The commission rate must be between 0 and 100.");
            }
            // Sent fields replace the old ones and the rest are kept. A first profile saved
            // without an "employment_status" of "active" gets no payroll line, because linesNow
            // skips it.
            for (const auto& [key, value] : body.items()) profile[key] = value;
            p->profile = profile;
            return Answer::json(200, Json{{"message", "Profile saved"}, {"profile", profile}});
        }
        return notFound();
    };
}

}  // namespace norix
