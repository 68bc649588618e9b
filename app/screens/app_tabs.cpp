#include "app/screens/app_tabs.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "app/screens/placeholder_screens.h"
#include "app/screens/selling/cashier_dashboard_screen.h"
#include "app/screens/selling/customers_screen.h"
#include "app/services/session.h"

namespace norix {

bool AppTab::isVisible() const {
    return permissions.isEmpty() || Session::canAny(permissions);
}

namespace {

template <class Screen>
std::function<QWidget*()> make() {
    return [] { return new Screen(); };
}

QList<AppTab> visibleOnly(const QList<AppTab>& table) {
    QList<AppTab> out;
    for (const AppTab& t : table)
        if (t.isVisible()) out.append(t);
    return out;
}

const QStringList kSellKeys = {QStringLiteral("sales.checkout"), QStringLiteral("sales.quote")};
const QStringList kSalesKeys = {QStringLiteral("sales.view"), QStringLiteral("sales.checkout"),
                                QStringLiteral("sales.quote")};
const QStringList kShiftKeys = {QStringLiteral("shifts.open"), QStringLiteral("reports.drawer")};
const QStringList kProductKeys = {QStringLiteral("inventory.view"),
                                  QStringLiteral("inventory.availability")};

}  // namespace

QList<AppTab> visibleTabs() {
    const auto S = [](const char* s) { return QString::fromLatin1(s); };
    const QList<AppTab> table = {
        {S("Dashboard"),
         S("dashboard_outlined"),
         make<ManagementDashboardScreen>(),
         {S("reports.sales")}},
        {S("POS"), S("point_of_sale"), make<PosScreen>(), kSellKeys},
        {S("Sales"), S("receipt_long"), make<SalesScreen>(), kSalesKeys},
        {S("Shift"), S("lock_clock"), make<ShiftScreen>(), kShiftKeys},
        {S("Deliveries"),
         S("local_shipping"),
         make<DeliveriesScreen>(),
         {S("delivery.view"), S("delivery.manage"), S("delivery.pack")}},
        {S("NORIX Field"), S("map_outlined"), make<FieldOverviewScreen>(), {S("field.access")}},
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
         S("verified_outlined"),
         make<FiscalQueueScreen>(),
         {S("fiscal.manage"), S("reports.tax")}},
        {S("Products"), S("inventory_2"), make<ProductsScreen>(), kProductKeys},
        {S("Inventory"), S("warehouse"), make<InventoryScreen>(), {S("inventory.view")}},
        {S("Customers"), S("people"), make<CustomersScreen>(), {S("customers.view")}},
    };
    return visibleOnly(table);
}

QList<AppTab> cashierTabs(std::function<void()> onSell) {
    const auto S = [](const char* s) { return QString::fromLatin1(s); };
    auto dashboard = [onSell]() -> QWidget* { return new CashierDashboardScreen(onSell); };
    const QList<AppTab> table = {
        {S("Dashboard"), S("home_outlined"), dashboard, kSellKeys},
        {S("Sell"), S("point_of_sale"), make<PosScreen>(), kSellKeys},
        {S("Orders"), S("receipt_long"), make<SalesScreen>(), kSalesKeys},
        {S("Shift"), S("lock_clock"), make<ShiftScreen>(), kShiftKeys},
        {S("Products"), S("inventory_2"), make<ProductsScreen>(), kProductKeys},
        {S("Reports"), S("bar_chart"), make<AdminReportsScreen>(), {S("reports.sales")}},
    };
    return visibleOnly(table);
}

std::pair<QList<AppTab>, QList<AppTab>> splitTabs(const QList<AppTab>& tabs) {
    const qsizetype n = std::min<qsizetype>(4, tabs.size());
    return {tabs.mid(0, n), tabs.mid(n)};
}

QIcon tabIcon(const QString& name, const QColor& colour, int size) {
    // Drawn from symbols every desktop font carries, so no icon files ship.
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("dashboard_outlined"), QStringLiteral("\u25A6")},
        {QStringLiteral("home_outlined"), QStringLiteral("\u2302")},
        {QStringLiteral("point_of_sale"), QStringLiteral("\u25A3")},
        {QStringLiteral("receipt_long"), QStringLiteral("\u2261")},
        {QStringLiteral("lock_clock"), QStringLiteral("\u25F7")},
        {QStringLiteral("local_shipping"), QStringLiteral("\u25B8")},
        {QStringLiteral("map_outlined"), QStringLiteral("\u25C8")},
        {QStringLiteral("badge"), QStringLiteral("\u25AD")},
        {QStringLiteral("groups"), QStringLiteral("\u2689")},
        {QStringLiteral("file_download"), QStringLiteral("\u2B73")},
        {QStringLiteral("manage_accounts"), QStringLiteral("\u263A")},
        {QStringLiteral("storefront"), QStringLiteral("\u25A4")},
        {QStringLiteral("trending_up"), QStringLiteral("\u2197")},
        {QStringLiteral("verified_outlined"), QStringLiteral("\u2714")},
        {QStringLiteral("inventory_2"), QStringLiteral("\u25A1")},
        {QStringLiteral("warehouse"), QStringLiteral("\u25B2")},
        {QStringLiteral("people"), QStringLiteral("\u263B")},
        {QStringLiteral("bar_chart"), QStringLiteral("\u2590")},
        {QStringLiteral("more_horiz"), QStringLiteral("\u22EF")},
        {QStringLiteral("chevron_right"), QStringLiteral("\u203A")},
        {QStringLiteral("logout"), QStringLiteral("\u21E5")},
        {QStringLiteral("send"), QStringLiteral("\u27A4")},
        {QStringLiteral("history"), QStringLiteral("\u21BA")},
        {QStringLiteral("person"), QStringLiteral("\u263A")},
        {QStringLiteral("printer"), QStringLiteral("\u2399")},
        {QStringLiteral("qr_code_scanner"), QStringLiteral("\u2317")},
        {QStringLiteral("chat"), QStringLiteral("\u2709")},
    };
    const int px = std::max(8, size);
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = p.font();
    f.setPixelSize(px * 4 / 5);
    p.setFont(f);
    p.setPen(colour);
    const QString glyph = glyphs.value(name, name.left(1).toUpper());
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    p.end();
    return QIcon(pm);
}

}  // namespace norix
