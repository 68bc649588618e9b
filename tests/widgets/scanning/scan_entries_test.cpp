// The three ways into document scanning open the real screens: More's
// "SmartScan" and the inventory's scan action the SmartScan list, the bulk
// stock screen's scan action the scan screen.
#include <gtest/gtest.h>

#include <QScrollArea>

#include "app/screens/more_screen.h"
#include "app/screens/scanning/scan_screen.h"
#include "app/screens/scanning/smart_scan_screen.h"
#include "app/screens/stock/bulk_stock_screen.h"
#include "app/screens/stock/inventory_screen.h"
#include "tests/widgets/scanning/scan_views.h"

namespace norix {
namespace {

class ScanEntriesTest : public testing::ScanViewTest {
  protected:
    void SetUp() override {
        ScanViewTest::SetUp();
        signInAllowed(
            {"smartscan.review", "inventory.view", "inventory.adjust", "inventory.count"});
    }
    // Presses the entry on the page and gives the page it opened.
    QWidget* press(QWidget* page, const QString& entry) {
        nav->push(page);
        auto* button = key<QAbstractButton>(entry);
        if (auto* scroll = findByKey<QScrollArea>("more-scroll", page))
            scroll->ensureWidgetVisible(button);
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return nav->currentScreen() != page; }));
        return nav->currentScreen();
    }
};

TEST_F(ScanEntriesTest, EachEntryOpensItsRealScreen) {
    EXPECT_NE(qobject_cast<SmartScanScreen*>(press(new MoreScreen(), "more-smartscan")), nullptr);
    EXPECT_NE(qobject_cast<SmartScanScreen*>(press(new InventoryScreen(), "inventory-scan")),
              nullptr);
    EXPECT_NE(qobject_cast<ScanScreen*>(press(new BulkStockScreen(), "bulk-scan")), nullptr);
}

}  // namespace
}  // namespace norix
