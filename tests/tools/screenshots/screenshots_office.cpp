// The pictures of the cashier's home and the back office.
#include <QAbstractButton>

#include "app/screens/admin/admin_reports_screen.h"
#include "app/screens/admin/management_dashboard_screen.h"
#include "app/screens/daily_report.h"
#include "app/screens/notifications_screen.h"
#include "app/screens/products/product_dialog.h"
#include "app/screens/products/products_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/records/sales_screen.h"
#include "app/screens/selling/cashier_dashboard_screen.h"
#include "app/screens/selling/customers_screen.h"
#include "app/screens/suppliers/payables_screen.h"
#include "app/screens/suppliers/product_suppliers_screen.h"
#include "app/screens/suppliers/supplier_detail_screen.h"
#include "app/screens/suppliers/supplier_form_screen.h"
#include "app/screens/suppliers/supplier_import_screen.h"
#include "app/screens/suppliers/suppliers_screen.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using namespace std::chrono_literals;
using testing::awaitTask;

// The cashier's home, then over the owner's shell: the customers and one
// customer's details, the sales history, the notifications, the daily
// summary, the purchase orders, the suppliers, the payables and one
// supplier's, a new product, the supplier form and a price comparison.
void Pictures::takeOthers(const QString& language, const QString& theme) {
    // save and its relatives put this before the picture's name, so the language and theme rounds
    // don't overwrite one another's files.
    prefix_ = language + u'-' + theme + u'-';
    // Run before the sign-in and again once the shell is up, because signing in brings the user's
    // own language and theme with it.
    const auto look = [&] {
        awaitTask(Lang::set(language, false));
        awaitTask(AppTheme::set(theme, false));
    };
    look();
    signInAndShow(DemoShop::kCashierEmail);
    auto* till = waitForScreen<MainScreen>("the cashier's shell");
    look();
    waitForPage<CashierDashboardScreen>(till, "the cashier's home");
    settle();
    save(QStringLiteral("cashier-home"));
    // signInAndShow waits for the sign-in screen, so the cashier's session is ended before the
    // owner's part starts with a new root.
    awaitTask(ApiService::clearToken());
    closeWindow();

    look();
    signInAndShow(DemoShop::kOwnerEmail);
    auto* owner = waitForScreen<MainScreen>("the shell");
    look();
    // Taken after the sign-in, since that builds a new root; the pointer is good until closeWindow
    // at the end of the round.
    Navigator* nav = root_->navigator();

    // The owner's dashboard (chart, day card, checklist, clock tile), its
    // customise sheet and the Reports tab.
    auto* dashboard = waitForPage<ManagementDashboardScreen>(owner, "the dashboard");
    // The loading flag tells that the figures have arrived, and settle then gives the layout time
    // to show them. The screens below follow the same two steps.
    waitUntil([dashboard] { return !dashboard->state().loading; }, "the dashboard's figures");
    settle();
    save(QStringLiteral("dashboard"));
    // Started without being awaited, because the sheet has to stay open while this method goes on
    // to picture it.
    startDetached(dashboard->customise(), QStringLiteral("screenshot customise"));
    QWidget* customiseSheet = nullptr;
    waitUntil(
        [&] {
            // Looked up again on each poll, as the sheet may not exist yet on the first ones. No
            // root is given because the sheet is a window of its own.
            customiseSheet = findByKey<QWidget>(QStringLiteral("customise-sheet"));
            return customiseSheet && customiseSheet->isVisible();
        },
        "the customise sheet");
    settle();
    saveWithSheet(customiseSheet, QStringLiteral("customise-sheet"));
    // The sheet was found as a plain QWidget, so it is cast back to a dialog to be closed.
    qobject_cast<QDialog*>(customiseSheet)->reject();
    settle();
    pushAndSave(new AdminReportsScreen(), QStringLiteral("reports"));

    auto* customers = new CustomersScreen();
    nav->push(customers);
    waitUntil([customers] { return !customers->state().loading; }, "the customers");
    settle();
    save(QStringLiteral("customers"));
    const Json listed = customers->filteredCustomers();
    // Prefers a customer who owes something, so that the details show a debt. The loop runs to the
    // end and the last match wins: balances of 0, 500, 0 and 200 choose the fourth. With no debtor
    // the first customer is used, and with an empty list an empty object.
    Json debtor = listed.empty() ? Json::object() : listed.front();
    for (const Json& c : listed)
        if (customerBalance(c) > 0) debtor = c;
    customers->showCustomerDetails(debtor);
    QDialog* details = nullptr;
    waitUntil(
        [&] {
            details = findByKey<QDialog>(QStringLiteral("customer-details"));
            return details && details->isVisible();
        },
        "the customer's details");
    settle();
    saveOver(details, QStringLiteral("customer-details"));
    // The details are closed before the customers screen under them is popped.
    details->close();
    settle();
    nav->pop();

    // The sales history, its filter chips with "All" chosen.
    auto* sales = new SalesScreen();
    nav->push(sales);
    waitUntil([sales] { return !sales->state().loading; }, "the sales history");
    settle();
    save(QStringLiteral("sales-history"));
    nav->pop();

    auto* notes = new NotificationsScreen();
    nav->push(notes);
    waitUntil([notes] { return !notes->state().busy; }, "the notifications");
    settle();
    save(QStringLiteral("notifications"));
    nav->pop();

    // The notifications are popped by now, so this is the screen below them, and the summary opens
    // over it.
    QWidget* page = nav->currentScreen();
    // The task is kept rather than awaited here: it is awaited further down, after the click on
    // report-close. Awaiting it first would hold up the very click that closes the dialog.
    auto report = DailyReport::showDailyReport(page);
    QDialog* summary = nullptr;
    waitUntil(
        [&] {
            summary = findByKey<QDialog>(QStringLiteral("daily-report-dialog"));
            return summary && summary->isVisible();
        },
        "the daily summary");
    settle();
    saveOver(summary, QStringLiteral("daily-summary"));
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("report-close"), summary),
                      Qt::LeftButton);
    awaitTask(std::move(report));

    auto* orders = new PurchasesScreen();
    nav->push(orders);
    waitUntil([orders] { return !orders->state().loading; }, "the purchase orders");
    settle();
    save(QStringLiteral("purchases"));
    nav->pop();

    auto* suppliersList = new SuppliersScreen();
    nav->push(suppliersList);
    waitUntil([suppliersList] { return !suppliersList->state().loading; }, "the suppliers");
    settle();
    save(QStringLiteral("suppliers"));
    nav->pop();

    auto* payables = new PayablesScreen();
    nav->push(payables);
    waitUntil([payables] { return payables->state().reply.has_value(); }, "the payables");
    settle();
    save(QStringLiteral("payables"));
    // The next screen needs a supplier, so the first row's is taken, or supplier 1 when there are
    // no rows. It is read before the pop, while the payables screen and its reply still exist.
    qint64 owed = 1;
    for (const Json& row : listOf(*payables->state().reply, "rows")) {
        owed = toInt(row, "supplier_id");
        break;
    }
    nav->pop();
    auto* payable = new SupplierPayableScreen(owed);
    nav->push(payable);
    waitUntil([payable] { return payable->state().reply.has_value(); }, "a supplier's payable");
    settle();
    save(QStringLiteral("supplier-payable"));
    nav->pop();

    auto* products = new ProductsScreen();
    nav->push(products);
    waitUntil([products] { return !products->state().loading; }, "the product list");
    // No product is passed, which makes this the form for a new one. Its categories come from the
    // product list's state, so that list has to be loaded first.
    auto* fresh = new ProductDialog(std::nullopt, products->state().categories, products);
    // Kept under the window's 720 pixels in height, so that saveOver can show the whole dialog.
    fresh->resize(620, 700);
    fresh->show();
    settle();
    saveOver(fresh, QStringLiteral("product-new"));
    // Deleted while its parent, the products screen, is still there. After the pop the parent
    // could already have deleted it, and this would delete it twice.
    delete fresh;
    nav->pop();

    auto* detail = new SupplierDetailScreen(1);
    nav->push(detail);
    waitUntil([detail] { return detail->state().record.has_value(); }, "the supplier");
    // The form is filled from the record the detail screen has read, so the wait above must come
    // first. Both screens are then on the navigator, and two pops take them off again.
    auto* form = new SupplierFormScreen(*detail->state().record);
    nav->push(form);
    settle();
    save(QStringLiteral("supplier-form"));
    nav->pop();
    nav->pop();

    auto* compare = new ProductSuppliersScreen();
    nav->push(compare);
    settle();
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("pick-product"), compare),
                      Qt::LeftButton);
    ProductPickerScreen* picker = nullptr;
    waitUntil(
        [&] {
            picker = qobject_cast<ProductPickerScreen*>(nav->currentScreen());
            // Waiting for results, and not just for the picker, is what makes the call to front()
            // further down valid.
            return picker && !picker->state().results.empty();
        },
        "the product picker");
    QString first;
    // Looks for a product whose name starts with Sukari; with several, the last one is kept. If
    // none matches, the first result is picked instead.
    for (const Json& r : picker->state().results) {
        if (toText(r, "name").startsWith(QStringLiteral("Sukari"))) first = toText(r, "id");
    }
    if (first.isEmpty()) first = toText(picker->state().results.front(), "id");
    settle();
    // The rows are addressed by a point in the list rather than as widgets of their own, so the
    // click goes to the viewport. A product with id 7 is looked up as pick-7, and without a point
    // for it the round ends in an error.
    const auto at = picker->list()->pointOf(QStringLiteral("pick-") + first);
    if (!at) throw std::runtime_error("no product to pick");
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, *at);
    // The click only starts the comparison, so the picture waits until the screen says it has
    // compared.
    waitUntil([compare] { return compare->state().compared; }, "the price comparison");
    settle();
    save(QStringLiteral("price-comparison"));
    nav->pop();

    // Leaves no session behind, so the next round finds the sign-in screen again.
    awaitTask(ApiService::clearToken());
    closeWindow();
}

}  // namespace norix::screenshots
