/*
 * Builds the tab lists for the two kinds of shell, cut down to what the current session may use.
 * Each row of a table joins its texts to a function that creates the screen and to the permission
 * keys that unlock it. Because rows hold functions and not widgets, building a list creates no
 * screen. Permissions are read at that moment, so a change in the session shows only in a newly
 * built list.
 */
#include "app/screens/app_tabs.h"

#include <algorithm>

#include "app/screens/admin/admin_reports_screen.h"
#include "app/screens/admin/all_shops_screen.h"
#include "app/screens/admin/exports_screen.h"
#include "app/screens/admin/management_dashboard_screen.h"
#include "app/screens/admin/profit_loss_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/products/products_screen.h"
#include "app/screens/records/sales_screen.h"
#include "app/screens/selling/cashier_dashboard_screen.h"
#include "app/screens/selling/customers_screen.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/screens/shift/shift_screen.h"
#include "app/screens/staff/my_work_screen.h"
#include "app/screens/staff/team_screen.h"
#include "app/screens/staff/users_screen.h"
#include "app/screens/stock/inventory_screen.h"
#include "app/services/session.h"

namespace norix {

// An empty key list means the tab is open to everyone. Otherwise one key is enough:
// "delivery.pack" alone shows Deliveries.
bool AppTab::isVisible() const {
    return permissions.isEmpty() || Session::canAny(permissions);
}

namespace {

// Each call of the returned function creates a new screen without a parent, so the caller has to
// give it one or delete it.
template <class Screen>
std::function<QWidget*()> make() {
    return [] { return new Screen(); };
}

// Keeps the order of the table, on which splitTabs() relies.
QList<AppTab> visibleOnly(const QList<AppTab>& table) {
    QList<AppTab> out;
    for (const AppTab& t : table)
        if (t.isVisible()) out.append(t);
    return out;
}

const QStringList kSellKeys = {QStringLiteral("sales.checkout"), QStringLiteral("sales.quote")};
// Includes both selling keys, so someone who may sell sees the sales list even without
// "sales.view".
const QStringList kSalesKeys = {QStringLiteral("sales.view"), QStringLiteral("sales.checkout"),
                                QStringLiteral("sales.quote")};
const QStringList kShiftKeys = {QStringLiteral("shifts.open"), QStringLiteral("reports.drawer")};
const QStringList kProductKeys = {QStringLiteral("inventory.view"),
                                  QStringLiteral("inventory.availability")};

}  // namespace

// The order decides which tabs come first after filtering. "My work" needs no key, so this list is
// not empty for anyone. With only "inventory.view" it holds My work, Products and Inventory.
QList<AppTab> visibleTabs() {
    const auto S = [](const char* s) { return QString::fromLatin1(s); };
    const QList<AppTab> table = {
        {S("Dashboard"), S("dashboard"), make<ManagementDashboardScreen>(), {S("reports.sales")}},
        {S("POS"), S("point_of_sale"), make<PosScreen>(), kSellKeys},
        {S("Sales"), S("receipt_long"), make<SalesScreen>(), kSalesKeys},
        {S("Shift"), S("lock_clock"), make<ShiftScreen>(), kShiftKeys},
        {S("Deliveries"),
         S("local_shipping"),
         make<DeliveriesScreen>(),
         {S("delivery.view"), S("delivery.manage"), S("delivery.pack")}},
        {S("NORIX Field"), S("map"), make<FieldOverviewScreen>(), {S("field.access")}},
        {S("My work"), S("badge"), make<MyWorkScreen>(), {}},
        {S("Team"),
         S("groups"),
         make<TeamScreen>(),
         {S("staff.view"), S("attendance.view"), S("leave.approve"), S("payroll.manage"),
          S("payroll.approve")}},
        {S("Export to Excel"), S("file_download"), make<ExportsScreen>(), {S("data.export")}},
        {S("Users"), S("manage_accounts"), make<UsersScreen>(), {S("users.manage")}},
        {S("All shops"), S("storefront"), make<AllShopsScreen>(), {S("reports.sales")}},
        {S("Profit & loss"), S("trending_up"), make<ProfitLossScreen>(), {S("reports.profit")}},
        {S("TRA receipts"),
         S("verified"),
         make<FiscalQueueScreen>(),
         {S("fiscal.manage"), S("reports.tax")}},
        {S("Products"), S("inventory_2"), make<ProductsScreen>(), kProductKeys},
        {S("Inventory"), S("warehouse"), make<InventoryScreen>(), {S("inventory.view")}},
        {S("Customers"), S("people"), make<CustomersScreen>(), {S("customers.view")}},
    };
    return visibleOnly(table);
}

// No row here is free of keys, so the list can come out empty, for instance for a user who holds
// only "customers.view".
QList<AppTab> cashierTabs(std::function<void()> onSell) {
    const auto S = [](const char* s) { return QString::fromLatin1(s); };
    // onSell is captured by copy, because the dashboard is created from the list after this
    // function has returned.
    auto dashboard = [onSell]() -> QWidget* { return new CashierDashboardScreen(onSell); };
    const QList<AppTab> table = {
        {S("Dashboard"), S("home"), dashboard, kSellKeys},
        {S("Sell"), S("point_of_sale"), make<PosScreen>(), kSellKeys},
        {S("Orders"), S("receipt_long"), make<SalesScreen>(), kSalesKeys},
        {S("Shift"), S("lock_clock"), make<ShiftScreen>(), kShiftKeys},
        {S("Products"), S("inventory_2"), make<ProductsScreen>(), kProductKeys},
        {S("Reports"), S("bar_chart"), make<AdminReportsScreen>(), {S("reports.sales")}},
    };
    return visibleOnly(table);
}

// Gives the first four tabs and the rest: 16 tabs split into 4 and 12, while 3 give 3 and an empty
// second list. The type is spelled out for std::min because 4 is an int and size() is not.
std::pair<QList<AppTab>, QList<AppTab>> splitTabs(const QList<AppTab>& tabs) {
    const qsizetype n = std::min<qsizetype>(4, tabs.size());
    return {tabs.mid(0, n), tabs.mid(n)};
}

}  // namespace norix
