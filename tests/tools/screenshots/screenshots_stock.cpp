// The pictures of the stock screens.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/daily_report.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/screens/notifications_screen.h"
#include "app/screens/products/product_dialog.h"
#include "app/screens/products/products_screen.h"
#include "app/screens/purchasing/expense_screen.h"
#include "app/screens/purchasing/purchase_detail_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/purchasing/restock_product.h"
#include "app/screens/purchasing/restock_sheet.h"
#include "app/screens/records/returns_screen.h"
#include "app/screens/selling/barcode_scanner_screen.h"
#include "app/screens/selling/cashier_dashboard_screen.h"
#include "app/screens/selling/customers_screen.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/screens/shift/shift_review_view.h"
#include "app/screens/shift/shift_screen.h"
#include "app/screens/stock/bulk_stock_screen.h"
#include "app/screens/stock/expiry_screen.h"
#include "app/screens/stock/inventory_screen.h"
#include "app/screens/stock/purchase_prices_screen.h"
#include "app/screens/stock/reorder_screen.h"
#include "app/screens/suppliers/payables_screen.h"
#include "app/screens/suppliers/product_suppliers_screen.h"
#include "app/screens/suppliers/supplier_detail_screen.h"
#include "app/screens/suppliers/supplier_form_screen.h"
#include "app/screens/suppliers/supplier_import_screen.h"
#include "app/screens/suppliers/supplier_portal_screen.h"
#include "app/screens/suppliers/supplier_views.h"
#include "app/screens/suppliers/suppliers_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/held_carts.h"
#include "app/services/selling/packs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "app/widgets/offline_lock_views.h"
#include "app/widgets/pack_picker.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screenshot.h"
#include "tests/support/widget_lookup.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using namespace std::chrono_literals;
using testing::awaitTask;

// The stock screens, each opened over the shell as the More page does.
void Pictures::takeStock() {
    Navigator* nav = root_->navigator();
    auto* inventory = new InventoryScreen();
    nav->push(inventory);
    waitFor([&] { return !inventory->state().loading; }, "the inventory");
    settle();
    save(QStringLiteral("inventory"));
    inventory->showTab(1);
    settle();
    save(QStringLiteral("inventory-low"));
    nav->pop();

    auto* bulk = new BulkStockScreen();
    nav->push(bulk);
    waitFor([&] { return bulk->state().sheet.has_value(); }, "the bulk stock sheet");
    bulk->setTyped(1, QStringLiteral("118"));
    bulk->setTyped(5, QStringLiteral("12"));
    settle();
    save(QStringLiteral("bulk-stock"));
    nav->pop();

    auto* expiry = new ExpiryScreen();
    nav->push(expiry);
    waitFor([&] { return expiry->state().report.has_value(); }, "the expiry list");
    settle();
    save(QStringLiteral("expiry"));
    nav->pop();

    auto* prices = new PurchasePricesScreen();
    nav->push(prices);
    waitFor([&] { return !prices->state().loading; }, "the purchase prices");
    settle();
    save(QStringLiteral("purchase-prices"));
    nav->pop();

    auto* reorder = new ReorderScreen();
    nav->push(reorder);
    waitFor([&] { return !reorder->state().loading; }, "the reorder suggestions");
    settle();
    save(QStringLiteral("reorder"));
    nav->pop();
}

}  // namespace norix::screenshots
