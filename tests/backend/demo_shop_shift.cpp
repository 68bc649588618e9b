// The demo shop's till shifts and fiscal queue. One open shift per user;
// the expected cash is the float plus the cash taken since opening (less the
// change given) less the cash drops; one drop per client reference; a drawer that is off is not
// reconciled without notes. The fiscal queue holds 45 waiting sales over
// three pages; a retry registers a pending or offline sale and keeps a failed
// one failed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

constexpr int kFiscalPage = 15;

// "/shifts/12/close" gives 12 and "close"; nothing for anything else.
bool splitShiftPath(const std::string& path, long& id, std::string& action) {
    // Both outputs are written only on success, so a caller that gets false must not read them.
    // "/shifts/12" gives 12 and an empty action, and so does "/shifts/12/".
    const std::string prefix = "/shifts/";
    if (path.rfind(prefix, 0) != 0) return false;
    const std::string rest = path.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    // Without a slash the position is npos, and substr(0, npos) takes all of the rest, so "12" and
    // "12/close" both yield "12".
    const std::string number = rest.substr(0, slash);
    // Digits alone pass, so a sign, a letter or an empty id is refused here and strtol below
    // cannot stop half-way. It also turns away "/shifts/current" and "/shifts/open" should they
    // reach a wildcard handler.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    id = std::strtol(number.c_str(), nullptr, 10);
    action = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    return true;
}

// Also used for a shift of another business, so the answer does not tell a foreign id from an
// unknown one.
Answer notFound() {
    return Answer::json(404, Json{{"message", "Shift not found."}});
}

}  // namespace

// Fills the closed shifts and the fiscal queue once. The flag is set first and kept, so mounting
// on a second back-end adds no duplicates. It takes no lock itself; mountShift holds mutex_ around
// the call.
void DemoShop::seedShiftsLocked() {
    if (shiftsSeeded_) return;
    shiftsSeeded_ = true;
    // Closed shifts of the cashier, off by 0, -500 and -2,500, and one
    // reconciled.
    const struct {
        const char* opened;
        const char* closed;
        double opening;
        double expected;
        double counted;
        const char* status;
        const char* notes;
    } past[] = {
        {"2025-03-03T05:00:00Z", "2025-03-03T15:10:00Z", 50000, 412000, 412000, "closed", nullptr},
        {"2025-03-04T05:05:00Z", "2025-03-04T15:02:00Z", 50000, 388500, 388000, "closed", nullptr},
        {"2025-03-05T04:58:00Z", "2025-03-05T15:20:00Z", 50000, 451250, 448750, "closed", nullptr},
        {"2025-03-01T05:00:00Z", "2025-03-01T14:45:00Z", 40000, 300000, 299000, "reconciled",
         "Short 1,000: change given twice"},
    };
    // Ids follow the order of the table, not the dates, so the reconciled shift of 1 March gets
    // the highest seeded id. The variance is counted less expected: 388,000 - 388,500 = -500,
    // negative when the drawer is short.
    for (const auto& p : past) {
        Json s = {{"id", nextShiftId_++},
                  {"user_id", 2},
                  {"tenant_id", 1},
                  {"user", "Demo Cashier"},
                  {"opened_at", p.opened},
                  {"closed_at", p.closed},
                  {"opening_cash", p.opening},
                  {"expected_cash", p.expected},
                  {"counted_cash", p.counted},
                  {"variance", p.counted - p.expected},
                  {"status", p.status},
                  {"cash_drops", Json::array({{{"amount", 100000.0}, {"reason", "To safe"}},
                                              {{"amount", 150000.0}, {"reason", "Bank deposit"}}})},
                  {"reconcile_notes", p.notes ? Json(p.notes) : Json()}};
        // The 0 is the index into sales_ where the shift's takings start. It is read only for open
        // shifts, so it has no effect on these closed ones.
        shifts_.push_back({std::move(s), 0});
    }
    // The fiscal queue.
    const char* statuses[] = {"pending", "offline", "failed"};
    // The statuses take turns, so 45 rows give 15 of each. Row i = 1 is id 5001, INV-002001,
    // offline, 14,250 in total, with 1 + 1 % 4 = 2 attempts; pending rows have 0 attempts.
    for (int i = 0; i < 45; ++i) {
        const std::string status = statuses[i % 3];
        char number[32];
        std::snprintf(number, sizeof(number), "INV-%06d", 2000 + i);
        char created[32];
        // The remainders keep each part in range: days 1 to 20, hours 6 to 15, minutes 0 to 59.
        // For i = 7 this is 2025-03-08T13:49:00Z.
        std::snprintf(created, sizeof(created), "2025-03-%02dT%02d:%02d:00Z", 1 + i % 20,
                      6 + i % 10, (i * 7) % 60);
        // Stays null for a pending row, which has not been tried yet and so has no error to show.
        Json error;
        if (status == "offline") error = "Could not connect to the TRA VFD service";
        if (status == "failed") error = "TRA rejected the receipt: customer TIN not valid";
        fiscal_.push_back({{"id", 5000 + i},
                           {"invoice_no", number},
                           {"created_at", created},
                           {"grand_total", 12500.0 + 1750.0 * i},
                           {"fiscal_status", status},
                           {"fiscal_attempts", status == "pending" ? 0 : 1 + i % 4},
                           {"fiscal_error", error}});
    }
}

// Builds what a client sees from a copy, so neither the computed cash nor the erased fields touch
// the stored record. An open shift's expected cash is worked out anew on each view; a closed one
// shows the figure stored at closing. The caller holds mutex_.
Json DemoShop::shiftViewLocked(const ShiftEntry& entry) const {
    Json s = entry.record;
    if (s.value("status", "") == "open") {
        double cash = 0;
        // Only notes and coins reach the drawer: the cash handed over less the
        // change given back, on any sale (a credit sale's cash deposit too);
        // mobile money, card and bank payments never do.
        for (std::size_t i = entry.salesAtOpen; i < sales_.size(); ++i) {
            const Json& sale = sales_[i];
            // A proforma is skipped whatever amounts it carries, so it never raises the expected
            // cash.
            if (sale.value("invoice_type", "") == "proforma") continue;
            // The floor of 0 keeps a sale whose change exceeds the cash handed over from lowering
            // the total. Tendered 20,000 with change 3,000 adds 17,000.
            cash += std::max(0.0, numberOf(sale.value("tendered", Json())) -
                                      numberOf(sale.value("change_due", Json())));
        }
        double drops = 0;
        for (const Json& d : s.value("cash_drops", Json::array()))
            drops += numberOf(d.value("amount", Json()));
        // With a float of 50,000, 17,000 taken and a drop of 10,000 the drawer should hold 57,000.
        s["expected_cash"] = numberOf(s.value("opening_cash", Json())) + cash - drops;
    }
    // The two ids serve only for matching a shift to its user and business inside the shop, so
    // they are removed before the record goes out.
    s.erase("user_id");
    s.erase("tenant_id");
    return s;
}

// Gives the first open shift of this user in this business, or null. The pointer leads into
// shifts_, so use it only while mutex_ is held. POST /shifts/open asks here before adding one,
// which keeps it to one open shift per user and business.
DemoShop::ShiftEntry* DemoShop::openShiftOfLocked(int userId, int tenant) {
    for (ShiftEntry& e : shifts_)
        if (e.record.value("user_id", 0) == userId && e.record.value("tenant_id", 0) == tenant &&
            e.record.value("status", "") == "open")
            return &e;
    return nullptr;
}

void DemoShop::mountShift(TestBackend& backend) {
    {
        // The lock is held for the seeding alone and released before the routes are registered;
        // each handler takes it again for its own request.
        std::lock_guard lock(mutex_);
        seedShiftsLocked();
    }
    backend.handle("GET", "/shifts/current", [this](const RecordedRequest& req) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        const ShiftEntry* open = openShiftOfLocked(who->user->id, who->tenant);
        // Having no open shift is not an error: the answer is still 200, with a null shift.
        return Answer::json(200, Json{{"shift", open ? shiftViewLocked(*open) : Json()}});
    });
    backend.handle("GET", "/shifts", [this](const RecordedRequest& req) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        if (!holds(recordFor(*who->user, who->tenant), "reports.drawer"))
            return Answer::json(403, Json{{"message", "You may not review shifts."}});
        const std::string status = req.queryValue("status");
        Json data = Json::array();
        // Walks backwards so that the shift added last comes first. An empty status filter lets
        // every status through.
        for (auto it = shifts_.rbegin(); it != shifts_.rend(); ++it) {
            if (it->record.value("tenant_id", 0) != who->tenant) continue;
            if (!status.empty() && it->record.value("status", "") != status) continue;
            data.push_back(shiftViewLocked(*it));
        }
        return Answer::json(200, Json{{"data", data}});
    });
    backend.handle("GET", "/shifts/*", [this](const RecordedRequest& req) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        long id = 0;
        std::string action;
        // This route shows a shift only, so a path with an action after the id gets 404.
        if (!splitShiftPath(req.path, id, action) || !action.empty()) return notFound();
        for (const ShiftEntry& e : shifts_)
            if (e.record.value("id", 0L) == id && e.record.value("tenant_id", 0) == who->tenant)
                return Answer::json(200, shiftViewLocked(e));
        return notFound();
    });
    backend.handle("POST", "/shifts/open", [this](const RecordedRequest& req) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        if (openShiftOfLocked(who->user->id, who->tenant))
            return validationError("shift", "You already have an open shift.");
        const Json body = req.json();
        const Json cash = body.is_object() ? body.value("opening_cash", Json()) : Json();
        // The amount must be a JSON number: a missing field, null or the text "50000" is refused,
        // and a refused request uses up no shift id.
        if (!cash.is_number()) return validationError("opening_cash", "Enter the opening cash.");
        Json s = {{"id", nextShiftId_++},        {"user_id", who->user->id},
                  {"tenant_id", who->tenant},    {"user", who->user->record.value("name", "")},
                  {"opened_at", nowUtc()},       {"closed_at", nullptr},
                  {"opening_cash", cash},        {"counted_cash", nullptr},
                  {"variance", nullptr},         {"status", "open"},
                  {"cash_drops", Json::array()}, {"reconcile_notes", nullptr}};
        // The present number of sales is stored as the start index, so sales made before opening
        // stay out of this shift's cash. This relies on sales_ only growing at its end while the
        // shift is open.
        shifts_.push_back({std::move(s), sales_.size()});
        return Answer::json(201, Json{{"message", "Shift opened"}});
    });
    backend.handle("POST", "/shifts/*", [this](const RecordedRequest& req) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        long id = 0;
        std::string action;
        if (!splitShiftPath(req.path, id, action)) return notFound();
        ShiftEntry* entry = nullptr;
        for (ShiftEntry& e : shifts_)
            if (e.record.value("id", 0L) == id && e.record.value("tenant_id", 0) == who->tenant)
                entry = &e;
        if (!entry) return notFound();
        Json& s = entry->record;
        // Anything but an object is replaced by an empty one, so the field reads below find
        // defaults and end in a validation answer.
        const Json body = req.json().is_object() ? req.json() : Json::object();
        const Json user = recordFor(*who->user, who->tenant);
        const bool mine = s.value("user_id", 0) == who->user->id;
        const bool open = s.value("status", "") == "open";
        if (action == "cash-drop") {
            if (!mine || !open) return validationError("shift", "This shift is not open.");
            if (!holds(user, "shifts.cash_drop"))
                return Answer::json(403, Json{{"message", "You may not record cash drops."}});
            // The reference is looked up before the amount is checked, so a client that repeats a
            // request after a lost reply gets 200 and no second drop. References are shared by all
            // shifts; a request without one is recorded each time.
            const std::string ref = textOf(body.value("client_ref", Json()));
            if (!ref.empty() && dropRefs_.count(ref))
                return Answer::json(200, Json{{"message", "Cash drop already recorded"}});
            const Json amount = body.value("amount", Json());
            if (!amount.is_number() || amount.get<double>() <= 0)
                return validationError("amount", "The amount must be above 0.");
            s["cash_drops"].push_back({{"amount", amount}, {"reason", body.value("reason", "")}});
            // Remembered only after the drop is stored, so a request refused for its amount can be
            // sent again with the same reference.
            if (!ref.empty()) dropRefs_.insert(ref);
            return Answer::json(201, Json{{"message", "Cash drop recorded"}});
        }
        if (action == "close") {
            if (!mine || !open) return validationError("shift", "This shift is not open.");
            const Json counted = body.value("counted_cash", Json());
            if (!counted.is_number()) return validationError("counted_cash", "Enter the count.");
            // The view must be taken while the status is still "open", because shiftViewLocked
            // works out the expected cash for open shifts only. After the status changes it would
            // return whatever the record holds.
            const Json view = shiftViewLocked(*entry);
            const double expected = numberOf(view.value("expected_cash", Json()));
            s["expected_cash"] = expected;
            s["counted_cash"] = counted;
            // Expected 57,000 and counted 56,500 give -500, which reconciling will then accept
            // only with notes.
            s["variance"] = counted.get<double>() - expected;
            s["closed_at"] = nowUtc();
            s["status"] = "closed";
            return Answer::json(200,
                                Json{{"message", "Shift closed. Your manager will reconcile it."}});
        }
        // Unlike the two actions above, this one does not ask for the caller's own shift: the
        // permission decides, so a manager can settle a cashier's drawer.
        if (action == "reconcile") {
            if (!holds(user, "shifts.reconcile"))
                return Answer::json(403, Json{{"message", "You may not reconcile shifts."}});
            // Refuses open shifts and also those already reconciled, so the first notes are not
            // overwritten.
            if (s.value("status", "") != "closed")
                return validationError("shift", "Only a closed shift can be reconciled.");
            const std::string notes = trimmed(textOf(body.value("notes", Json())));
            // The margin of 0.005 lets floating-point residue pass as balanced. Notes are trimmed
            // first, so blanks alone count as none.
            if (std::fabs(numberOf(s.value("variance", Json()))) > 0.005 && notes.empty())
                return validationError("notes", "Notes are required when the drawer is off.");
            s["status"] = "reconciled";
            s["reconcile_notes"] = notes.empty() ? Json() : Json(notes);
            return Answer::json(200, Json{{"message", "Reconciled"}});
        }
        return notFound();
    });

    backend.handle("GET", "/fiscal/queue", [this](const RecordedRequest& req) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        const Json user = recordFor(*who->user, who->tenant);
        if (!holds(user, "fiscal.manage") && !holds(user, "reports.tax"))
            return Answer::json(403, Json{{"message", "You may not see the fiscal queue."}});
        const int page = std::max(1, queryInt(req, "page", 1));
        const int total = static_cast<int>(fiscal_.size());
        // Rounds up: (45 + 14) / 15 = 3 pages. An empty queue still reports one page.
        const int last = std::max(1, (total + kFiscalPage - 1) / kFiscalPage);
        Json data = Json::array();
        // Page 2 covers the indexes 15 to 29. A page past the end starts at or beyond the total,
        // so it returns an empty list and no error.
        for (int i = (page - 1) * kFiscalPage; i < std::min(total, page * kFiscalPage); ++i)
            data.push_back(fiscal_[static_cast<std::size_t>(i)]);
        return Answer::json(
            200,
            Json{{"data", data}, {"current_page", page}, {"last_page", last}, {"total", total}});
    });
    // No lock here, because retryFiscal takes mutex_ itself.
    backend.handle("POST", "/invoices/*",
                   [this](const RecordedRequest& req) { return retryFiscal(req); });
    backend.handle("GET", "/reports/vat", [this](const RecordedRequest& req) {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        if (!holds(recordFor(*who->user, who->tenant), "reports.tax"))
            return Answer::json(403, Json{{"message", "You may not see tax reports."}});
        Json counts = Json::object();
        // A registered retry leaves the queue and raises fiscalPosted_, so the counts move
        // together: from 1180 posted and 15 pending to 1181 and 14.
        counts["posted"] = 1180 + fiscalPosted_;
        for (const char* status : {"pending", "offline", "failed"}) {
            int n = 0;
            for (const Json& f : fiscal_) n += f.value("fiscal_status", "") == status ? 1 : 0;
            counts[status] = n;
        }
        counts["not_required"] = 12;
        return Answer::json(200, Json{{"output_vat", 2745762.71},
                                      {"taxable_sales_net", 15254237.29},
                                      {"fiscal_receipts", counts},
                                      {"tin", "123-456-789"},
                                      {"vrn", "40-012345-K"}});
    });
}

Answer DemoShop::retryFiscal(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    if (!holds(recordFor(*who->user, who->tenant), "fiscal.manage"))
        return Answer::json(403, Json{{"message", "You may not retry fiscal receipts."}});
    const std::string prefix = "/invoices/";
    const std::string suffix = "/fiscal/retry";
    // The path must be longer than both ends together, which leaves at least one character for the
    // id and keeps the two from overlapping.
    if (req.path.size() <= prefix.size() + suffix.size() ||
        req.path.compare(req.path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return Answer::json(404, Json{{"message", "Not found"}});
    // strtol stops at the slash after the digits, so "/invoices/5001/fiscal/retry" gives 5001.
    const long id = std::strtol(req.path.c_str() + prefix.size(), nullptr, 10);
    for (auto it = fiscal_.begin(); it != fiscal_.end(); ++it) {
        if (it->value("id", 0L) != id) continue;
        // Counted before the outcome is known and kept apart from the queue, so fiscalRetriesOf
        // still answers for a sale that has since been registered and removed.
        ++fiscalRetries_[id];
        if (it->value("fiscal_status", "") == "failed") {
            (*it)["fiscal_attempts"] = it->value("fiscal_attempts", 0) + 1;
            return Answer::json(200, Json{{"fiscal_status", "failed"},
                                          {"fiscal_error", it->value("fiscal_error", Json())},
                                          {"message", "TRA refused the receipt again"}});
        }
        // Erasing ends the use of the iterator, and the function returns without touching it
        // again. A second retry of the same sale therefore gets 404.
        fiscal_.erase(it);
        ++fiscalPosted_;
        return Answer::json(200, Json{{"fiscal_status", "posted"},
                                      {"fiscal_error", nullptr},
                                      {"message", "Registered with TRA"}});
    }
    return Answer::json(404, Json{{"message", "Sale not found in the fiscal queue."}});
}

// Takes the lock itself, so it must not be called with mutex_ held. Looking up with find gives 0
// for an unknown id without creating an entry.
std::size_t DemoShop::fiscalRetriesOf(long id) const {
    std::lock_guard lock(mutex_);
    const auto it = fiscalRetries_.find(id);
    return it == fiscalRetries_.end() ? 0 : it->second;
}

// Counts the drops of all shifts, seeded ones included. Those four hold two each, so a test that
// has recorded one drop sees 9, not 1.
std::size_t DemoShop::cashDropCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const ShiftEntry& e : shifts_) n += e.record.value("cash_drops", Json::array()).size();
    return n;
}

}  // namespace norix
