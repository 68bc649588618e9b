/*
 * Works out from the user record which dashboard tiles to draw, in what order and how wide, and
 * holds the user's rearranging of them. Display and editing both start from one fixed table and
 * the record's "permissions" and "dashboard" keys. An edit begins with DashboardArrangement::of,
 * goes through move and setShown, and leaves through choice to DashboardPrefs::save. The
 * back-end's answer is merged into the session's user record, which is what a later visibleWidgets
 * call needs to be given to see the change.
 */
#include "app/services/admin/dashboard_layout.h"

#include <algorithm>
#include <exception>

#include "app/services/api_service.h"
#include "app/services/logging.h"
#include "app/services/session.h"

namespace norix {

namespace {

QStringList textsOf(const Json& list) {
    QStringList out;
    for (const Json& v : listOf(list)) out.append(toText(v));
    return out;
}

QStringList firstPlaces(const QStringList& ids) {
    QStringList out;
    for (const QString& id : ids)
        if (!out.contains(id)) out.append(id);
    return out;
}

void logNotSaved(const char* what) {
    qCInfo(lcPrefs) << "dashboard layout" << what;
}

}  // namespace

// Built on the first call and never changed afterwards, so the pointers dashWidget gives out stay
// good while the program runs.
const std::vector<DashWidgetDef>& dashWidgets() {
    static const std::vector<DashWidgetDef> table = [] {
        const auto S = [](const char* s) { return QString::fromLatin1(s); };
        return std::vector<DashWidgetDef>{
            {S("clock"), S("Clock"), {}, S("m")},
            {S("today_sales"), S("Today's Sales"), {S("reports.sales")}, S("s")},
            {S("month_revenue"), S("Monthly Revenue"), {S("reports.sales")}, S("s")},
            {S("gross_profit"), S("Gross Profit"), {S("reports.profit")}, S("s")},
            {S("expenses"), S("Expenses"), {S("reports.profit")}, S("s")},
            {S("customer_debts"),
             S("Customer Debts"),
             {S("reports.debtors"), S("reports.sales")},
             S("s")},
            {S("low_stock"), S("Low Stock"), {S("inventory.view"), S("reports.sales")}, S("s")},
            {S("sales_chart"), S("Sales Trend"), {S("reports.sales")}, S("l")},
            {S("top_products"), S("Top Selling"), {S("reports.sales")}, S("m")},
            {S("branch_performance"), S("Branch Performance"), {S("reports.sales")}, S("m")},
            {S("recent_transactions"),
             S("Recent Transactions"),
             {S("sales.view"), S("reports.sales")},
             S("l")},
        };
    }();
    return table;
}

const DashWidgetDef* dashWidget(const QString& id) {
    for (const DashWidgetDef& d : dashWidgets())
        if (d.id == id) return &d;
    return nullptr;
}

bool tileAllowed(const DashWidgetDef& def, const Json& user) {
    if (def.permissions.isEmpty()) return true;
    const QStringList held = textsOf(field(user, "permissions"));
    for (const QString& key : def.permissions)
        if (held.contains(key)) return true;
    return false;
}

QStringList visibleWidgets(const Json& user) {
    const Json& layout = field(user, "dashboard");
    QStringList order = firstPlaces(textsOf(field(layout, "order")));
    for (const DashWidgetDef& d : dashWidgets())
        if (!order.contains(d.id)) order.append(d.id);
    const QStringList hidden = textsOf(field(layout, "hidden"));
    QStringList out;
    for (const QString& id : order) {
        // A saved order may name an id the table lacks, so the null test must come before the
        // definition is used.
        const DashWidgetDef* def = dashWidget(id);
        if (!def || !tileAllowed(*def, user) || hidden.contains(id)) continue;
        out.append(id);
    }
    return out;
}

int dashColumns(int width) {
    if (width >= 1000) return 4;
    if (width >= 640) return 3;
    return 2;
}

// At width 1000 there are 4 columns: inner is 968, less three gaps of 12 leaves 932, so "s" is
// 233, "m" is 466 + 12 = 478 and "l" is 968.
int dashTileWidth(const QString& size, int width) {
    const int k = dashColumns(width);
    const int inner = std::max(0, width - 2 * kDashMargin);
    // The column width is kept as a fraction until a box is measured, so two
    // columns and their gap fill the row exactly.
    const int columns = std::max(0, inner - (k - 1) * kDashGap);
    if (size == QLatin1String("l")) return inner;
    // Doubling before dividing loses less to rounding: 584 over 3 columns gives 389, not 2 * 194 =
    // 388. The cap matters when inner is narrower than the gap.
    if (size == QLatin1String("m")) return std::min(inner, 2 * columns / k + kDashGap);
    return columns / k;
}

std::optional<double> dashNumber(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_null()) return std::nullopt;
    // Booleans, arrays and objects become their JSON text, which does not parse as a number, so
    // they end as nothing.
    const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                           : QString::fromStdString(value.dump());
    bool ok = false;
    // Surrounding spaces are accepted but group separators are not: " 12.50 " gives 12.5 and
    // "1,250" gives nothing.
    const double v = text.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

// Orders the tiles as visibleWidgets does but keeps hidden ones in the list, so they can be
// switched on again.
DashboardArrangement DashboardArrangement::of(const Json& user) {
    const Json& layout = field(user, "dashboard");
    DashboardArrangement a;
    for (const QString& id : firstPlaces(textsOf(field(layout, "order")))) {
        const DashWidgetDef* def = dashWidget(id);
        if (def && tileAllowed(*def, user)) a.order.append(id);
    }
    for (const DashWidgetDef& d : dashWidgets())
        if (tileAllowed(d, user) && !a.order.contains(d.id)) a.order.append(d.id);
    const QStringList hidden = textsOf(field(layout, "hidden"));
    for (const QString& id : a.order)
        if (!hidden.contains(id)) a.shown.append(id);
    return a;
}

void DashboardArrangement::move(int from, int to) {
    if (from < 0 || from >= order.size()) return;
    to = std::clamp(to, 0, static_cast<int>(order.size()));
    // Taking the row out shifts the later ones down by one: in A B C D, move(0, 3) inserts at 2
    // and gives B C A D.
    if (from < to) --to;
    const QString id = order.takeAt(from);
    order.insert(to, id);
}

void DashboardArrangement::setShown(const QString& id, bool on) {
    // Removing first keeps the id single; switching on one that is already on moves it to the end.
    shown.removeAll(id);
    if (on) shown.append(id);
}

Json DashboardArrangement::choice() const {
    Json o = Json::array(), s = Json::array();
    for (const QString& id : order) o.push_back(id.toStdString());
    for (const QString& id : shown) s.push_back(id.toStdString());
    return Json{{"order", o}, {"shown", s}};
}

QCoro::Task<bool> DashboardPrefs::save(Json choice) {
    // Read before the request is awaited, to tell afterwards whether the same user is still signed
    // in.
    const Json sender = field(Session::user().value(), "id");
    const Json body = Json{{"dashboard", std::move(choice)}};
    const QString method = QStringLiteral("PUT");
    const QString path = QStringLiteral("/auth/preferences");
    Json answer;
    bool sent = false;
    try {
        answer = co_await ApiService::request(method, path, body);
        sent = true;
    } catch (const std::exception&) {
    }
    if (!sent) {
        logNotSaved("not saved");
        co_return false;
    }
    // A sign-out or another sign-in while the request ran: the answer is not
    // this user's record to change.
    Json record = Session::user().value();
    if (!record.is_object() || record.empty() || field(record, "id") != sender) co_return false;
    // Only top-level keys are merged: one present in the answer replaces the whole old value, and
    // the rest stay.
    for (auto it = objectOf(answer).begin(); it != objectOf(answer).end(); ++it)
        record[it.key()] = it.value();
    bool kept = false;
    try {
        co_await Session::save(std::move(record));
        kept = true;
    } catch (const std::exception&) {
    }
    // The request has already succeeded here, so false does not mean the back-end refused the
    // choice.
    if (!kept) logNotSaved("not kept");
    co_return kept;
}

}  // namespace norix
