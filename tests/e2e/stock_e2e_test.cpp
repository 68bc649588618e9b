// Stock work end to end, from the More page and the Inventory screen over the
// demo shop: a count in the second shop changes only that shop; with the
// back-end down it is kept on the device and uploaded once; Inventory
// without a network shows the cache, shares the low list by chat and
// restocks; expiry for 30 days; purchase prices typed across a search are
// saved; a reorder draft closes with its number.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QUrlQuery>

#include "app/screens/more_screen.h"
#include "app/screens/stock/bulk_stock_screen.h"
#include "app/screens/stock/expiry_screen.h"
#include "app/screens/stock/inventory_screen.h"
#include "app/screens/stock/purchase_prices_screen.h"
#include "app/screens/stock/reorder_screen.h"
#include "app/services/session.h"
#include "tests/widgets/stock/stock_views.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Drives the stock screens by their widget keys and checks both what a screen shows and what the
// fake shop has stored. SetUp leaves a MoreScreen on the navigator, and openFromMore clicks one of
// its entries to reach the screen under test. Loads and saves end later than the click that starts
// them, so the tests wait on screen state before they touch rows or compare numbers. The two bulk
// tests share countThree and then confirmSave, in that order, because the second saves what the
// first typed. Shop 12 is the one counted; shop 11 is read to prove it stayed as it was.
class StockE2ETest : public testing::StockViewTest {
  protected:
    void SetUp() override {
        StockViewTest::SetUp();
        // The reorder test also relies on this page, as it expects to be back on it after its own
        // screen closes.
        nav->push(new MoreScreen(QList<AppTab>{}), QStringLiteral("more"));
    }
    // Opens a More entry and gives its screen.
    template <class Screen>
    Screen* openFromMore(const char* row) {
        QTest::mouseClick(
            requireByKey<QAbstractButton>(QString::fromLatin1(row), nav->currentScreen()),
            Qt::LeftButton);
        // The screen is read right after the click with no wait, so an entry has to push its
        // screen synchronously. A screen of another type gives null and a failure that names the
        // row.
        auto* screen = qobject_cast<Screen*>(nav->currentScreen());
        EXPECT_NE(screen, nullptr) << row;
        return screen;
    }
    // Saves through the confirmation dialog and returns only once the screen has settled, so that
    // callers can read the shop at once. The assertion in here ends this helper, not the calling
    // test.
    void confirmSave(BulkStockScreen* screen) {
        click(QStringLiteral("bulk-save"));
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (d = findByKey<QDialog>(QStringLiteral("bulk-confirm"))) != nullptr; }));
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("bulk-confirm-save"), d),
                          Qt::LeftButton);
        // Both flags are needed: a save may be over while the sheet is still loading again.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->saveRunning() && !screen->loading(), 8000);
    }
    void countThree(BulkStockScreen* screen) {
        auto* picker = key<QComboBox>(QStringLiteral("bulk-shop"));
        // The id is wrapped as qint64 to match the item data. Qt emits activated only for a user's
        // choice, not for setCurrentIndex, so the next line emits it by hand.
        picker->setCurrentIndex(picker->findData(QVariant::fromValue(qint64{12})));
        emit picker->activated(picker->currentIndex());
        // Without this wait the numbers could be typed into rows of the sheet shown before the
        // shop was changed.
        QTRY_VERIFY(screen->state().sheet && screen->state().sheet->shopId == 12 &&
                    !screen->loading());
        typeIn(screen->list(), QStringLiteral("bulk-1"), QStringLiteral("15"));
        typeIn(screen->list(), QStringLiteral("bulk-2"), QStringLiteral("60.5"));
        // The comma groups thousands here: "1,200" is stored as 1200, while "60.5" above keeps its
        // fraction.
        typeIn(screen->list(), QStringLiteral("bulk-4"), QStringLiteral("1,200"));
    }
};

TEST_F(StockE2ETest, ACountOfThreeProductsInTheSecondShopChangesOnlyThatShop) {
    auto* screen = openFromMore<BulkStockScreen>("more-bulk-edit-stock");
    QTRY_VERIFY(screen->state().sheet.has_value());
    countThree(screen);
    confirmSave(screen);
    EXPECT_EQ(shop->stockIn(12, 1), 15);
    EXPECT_EQ(shop->stockIn(12, 2), 60.5);
    EXPECT_EQ(shop->stockIn(12, 4), 1200);
    // The same three products in shop 11 differ from the typed counts, so a save to the wrong shop
    // would show here.
    EXPECT_EQ(shop->stockIn(11, 1), 120);
    EXPECT_EQ(shop->stockIn(11, 2), 250.5);
    EXPECT_EQ(shop->stockIn(11, 4), 60);
    // Three products saved together are booked as one change.
    EXPECT_EQ(shop->stockChangesBooked(), 1u);
}

TEST_F(StockE2ETest, WithTheBackEndDownTheCountIsKeptAndUploadedOnce) {
    auto* screen = openFromMore<BulkStockScreen>("more-bulk-edit-stock");
    QTRY_VERIFY(screen->state().sheet.has_value());
    countThree(screen);
    // Set only after the sheet has loaded, and only for the upload, so that just the save loses
    // its connection.
    backend.answer("POST", "/inventory/bulk-stock", Answer::dropped());
    confirmSave(screen);
    const auto queued = awaitTask(OfflineActions::all());
    // One queued action carries all three products, as its summary says.
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].summary, "Stock change: 3 products");
    EXPECT_EQ(queued[0].kind, "stock");
    // The rows show the counted stock at once.
    const auto& sheet = *screen->state().sheet;
    // indexOf turns product id 4 into its row. The row already has 1200 although the shop has not
    // received it.
    EXPECT_EQ(sheet.products[static_cast<std::size_t>(sheet.indexOf(4))].current, 1200);

    // Replaces the dropped answer with the shop's own handler, so the next upload is really
    // booked.
    backend.handle("POST", "/inventory/bulk-stock",
                   shop->stockHandler("POST", "/inventory/bulk-stock"));
    EXPECT_EQ(awaitTask(OfflineActions::sync()), 1);
    // sync gives the number of uploaded actions: 1 the first time, then 0 because the queue is
    // empty.
    EXPECT_EQ(awaitTask(OfflineActions::sync()), 0);
    EXPECT_EQ(shop->stockIn(12, 1), 15);
    EXPECT_EQ(shop->stockIn(12, 4), 1200);
    EXPECT_EQ(shop->stockIn(11, 4), 60);
    EXPECT_EQ(shop->stockChangesBooked(), 1u);
}

TEST_F(StockE2ETest, InventoryOfflineSharesTheLowListAndRestocks) {
    // An online visit fills the cache.
    auto* first = open(new InventoryScreen());
    QTRY_VERIFY(!first->state().loading);
    // The cache is waited for separately from the screen, as it may fill after the rows show.
    // Going offline earlier could leave fewer than five products to read.
    QTRY_COMPARE_WITH_TIMEOUT(listOf(awaitTask(OfflineDatabase::getProducts())).size(), 5u, 5000);
    nav->pop();

    noNetwork();
    auto* screen = open(new InventoryScreen());
    QTRY_VERIFY(!screen->state().loading);
    EXPECT_TRUE(screen->state().fromCache);
    EXPECT_EQ(screen->stockList()->rows(), 5);
    QTRY_COMPARE(barText(), QStringLiteral("Offline mode - using cached data"));

    auto& launcher = fakes::fake<fakes::FakeUrlLauncher>();
    screen->showTab(1);
    click(QStringLiteral("inventory-whatsapp"));
    QTRY_COMPARE(launcher.opened.size(), 1);
    // The query value is decoded first, so the check does not depend on how spaces and colons were
    // escaped in the link.
    EXPECT_TRUE(QUrlQuery(launcher.opened.first())
                    .queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded)
                    .contains(QStringLiteral("Sabuni ya kufulia: 8 left")));

    // The line is back: the restock reaches the shop.
    platform::Registry::set<platform::Connectivity>(std::make_shared<fakes::FakeConnectivity>());
    // Answers the restock dialog without showing it: accepted, with 12 as the typed quantity. It
    // must be set before the button is pressed.
    Dialogs::setTestResponder([](const DialogRequest&) {
        return DialogAnswer{true, QStringLiteral("12")};
    });
    pressButton(screen->lowList(), QStringLiteral("low-5"));
    QTRY_COMPARE(barText(), QStringLiteral("Restocked Sabuni ya kufulia by 12 units"));
    // 8 were left, as the shared message said, and 8 + 12 = 20.
    EXPECT_EQ(shop->stockIn(11, 5), 20);
    // Product 5 was the only low one, so after the online reload there is no low list at all and
    // lowList() is null.
    QTRY_VERIFY_WITH_TIMEOUT(screen->lowList() == nullptr && !screen->state().fromCache, 5000);
    EXPECT_TRUE(screen->state().lowStock.empty());
}

TEST_F(StockE2ETest, ExpiryForThirtyDays) {
    auto* screen = openFromMore<ExpiryScreen>("more-stock-expiry");
    QTRY_VERIFY(screen->list() != nullptr);
    auto* picker = key<QComboBox>(QStringLiteral("expiry-days"));
    // Index 0 is the 30-day choice. As with the shop picker, activated is emitted by hand.
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    QTRY_COMPARE(screen->state().days, 30);
    QTRY_COMPARE(screen->list()->rows(), 2);
    EXPECT_EQ(text(QStringLiteral("expiry-risk")), "Value at risk: TSh 152,000");
    // The period is sent to the back-end; the last request is checked because the screen had
    // already loaded once before the choice.
    EXPECT_EQ(requestsTo("GET", "/expiry").back().queryValue("days"), "30");
}

TEST_F(StockE2ETest, PricesTypedAcrossASearchAreSaved) {
    auto* screen = openFromMore<PurchasePricesScreen>("more-fill-purchase-prices");
    QTRY_VERIFY(screen->list() != nullptr);
    // Typed but not saved yet: the search below takes this row off the list, and the price must
    // outlive it.
    typeIn(screen->list(), QStringLiteral("price-4"), QStringLiteral("5,200"));
    auto* search = key<QLineEdit>(QStringLiteral("prices-search"));
    search->setText(QStringLiteral("mchele"));
    QTest::keyClick(search, Qt::Key_Return);
    // One row means the search result has replaced the full list, so price-2 is typed into the new
    // rows.
    QTRY_VERIFY(!screen->state().loading && screen->list() && screen->list()->rows() == 1);
    typeIn(screen->list(), QStringLiteral("price-2"), QStringLiteral("2100"));
    click(QStringLiteral("prices-save"));
    // Two prices are saved though only one row is visible, which shows that the edit to product 4
    // was kept.
    QTRY_COMPARE(barText(), QStringLiteral("Saved 2 purchase prices."));
    EXPECT_EQ(shop->purchasePriceOf(4), 5200.0);
    EXPECT_EQ(shop->purchasePriceOf(2), 2100.0);
}

TEST_F(StockE2ETest, AReorderDraftClosesWithItsNumber) {
    auto* screen = openFromMore<ReorderScreen>("more-what-to-buy");
    QTRY_VERIFY(!screen->state().loading);
    auto* supplier = key<QComboBox>(QStringLiteral("reorder-supplier"));
    supplier->setCurrentIndex(2);
    emit supplier->activated(2);
    click(QStringLiteral("reorder-go"));
    // The reorder screen closes by itself after the draft is made, and its message is still
    // readable over the More page.
    QTRY_VERIFY(qobject_cast<MoreScreen*>(nav->currentScreen()) != nullptr);
    EXPECT_EQ(barText(), "Draft purchase created: PO-01041");
    EXPECT_EQ(shop->draftCount(), 1u);
}

}  // namespace
}  // namespace norix
