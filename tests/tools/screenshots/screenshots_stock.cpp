// The pictures of the stock screens.
#include "app/screens/stock/bulk_stock_screen.h"
#include "app/screens/stock/expiry_screen.h"
#include "app/screens/stock/inventory_screen.h"
#include "app/screens/stock/purchase_prices_screen.h"
#include "app/screens/stock/reorder_screen.h"
#include "tests/support/app_fixture.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using namespace std::chrono_literals;
using testing::awaitTask;

// The stock screens, each opened over the shell as the More page does.
void Pictures::takeStock() {
    Navigator* nav = root_->navigator();
    auto* inventory = new InventoryScreen();
    nav->push(inventory);
    // The lambda refers to a local pointer, which holds because waitFor returns or throws before
    // this scope ends.
    waitFor([&] { return !inventory->state().loading; }, "the inventory");
    settle();
    save(QStringLiteral("inventory"));
    // The second tab is shown on the same loaded screen, so settling is enough and no new wait is
    // made.
    inventory->showTab(1);
    settle();
    save(QStringLiteral("inventory-low"));
    nav->pop();

    auto* bulk = new BulkStockScreen();
    nav->push(bulk);
    // The sheet has to be there before quantities are typed into it, so the wait comes before
    // setTyped.
    waitFor([&] { return bulk->state().sheet.has_value(); }, "the bulk stock sheet");
    // The two figures are there to show edited rows. Nothing here saves them; the screen is popped
    // with them still typed.
    bulk->setTyped(1, QStringLiteral("118"));
    bulk->setTyped(5, QStringLiteral("12"));
    settle();
    save(QStringLiteral("bulk-stock"));
    nav->pop();

    auto* expiry = new ExpiryScreen();
    nav->push(expiry);
    // The wait is for the report itself. If it never arrives, waitFor throws and no picture of an
    // empty screen is written.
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
    // Each push in this method has its pop, so the caller gets back the screen that was on top
    // before.
    nav->pop();
}

}  // namespace norix::screenshots
