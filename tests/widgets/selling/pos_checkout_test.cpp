// The sale screen's hand-off to the checkout and what follows a sale or a
// quotation, through the real screen and dialogs.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/pos_screen.h"
#include "app/services/api_service.h"
#include "app/services/selling/cart_store.h"
#include "app/services/session.h"
#include "tests/backend/checkout_routes.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

class PosCheckoutTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        awaitTask(ApiService::setToken(QStringLiteral("tok-till")));
        awaitTask(
            Session::save(Json{{"id", 1}, {"permissions", {"sales.checkout", "sales.quote"}}}));
        testing::installCheckoutRoutes(backend, shop);
        backend.answerJson(
            "GET", "/products", 200,
            {{"data",
              {{{"id", 7}, {"name", "Rice"}, {"retail_price", 2000}, {"stock_level", 5}},
               {{"id", 8}, {"name", "Salt"}, {"retail_price", 500}}}},
             {"last_page", 1}});
        CartStore::clear();
        screen = std::make_unique<PosScreen>();
        screen->resize(1200, 800);
        screen->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->loading(); }, 5000));
        ASSERT_EQ(screen->products().size(), 2u);
        CartStore::items().push_back(
            {{"product_id", 7}, {"name", "Rice"}, {"qty", 2}, {"price", 2000}});
        CartStore::items().push_back(
            {{"product_id", 8}, {"name", "Salt"}, {"qty", 1}, {"price", 500}});
    }
    void TearDown() override {
        screen.reset();
        CartStore::clear();
        ApiFixture::TearDown();
    }
    QDialog* waitFor(const char* key) {
        QDialog* d = nullptr;
        const bool up = QTest::qWaitFor([&] {
            d = findByKey<QDialog>(QString::fromLatin1(key));
            return d && d->isVisible();
        });
        return up ? d : nullptr;
    }
    double stockOf(std::size_t i) { return toNum(screen->products()[i], "stock_level"); }

    std::shared_ptr<testing::CheckoutShop> shop = std::make_shared<testing::CheckoutShop>();
    std::unique_ptr<PosScreen> screen;
};

TEST_F(PosCheckoutTest, CompletedSaleLowersStockClearsTheCartAndShowsTheReceipt) {
    screen->checkout();
    QDialog* checkout = waitFor("checkout-dialog");
    ASSERT_TRUE(checkout);
    QTest::mouseClick(requireByKey<QPushButton>("complete-sale", checkout), Qt::LeftButton);
    ASSERT_TRUE(waitFor("receipt-dialog"));
    EXPECT_TRUE(CartStore::items().empty());
    EXPECT_EQ(stockOf(0), 3);
    EXPECT_FALSE(isPresent(screen->products()[1], "stock_level"));
    EXPECT_EQ(shop->bookedCount(), 1u);
}

TEST_F(PosCheckoutTest, QuotationLowersNoStock) {
    screen->checkout();
    QDialog* checkout = waitFor("checkout-dialog");
    ASSERT_TRUE(checkout);
    QTest::mouseClick(requireByKey<QPushButton>("save-quote", checkout), Qt::LeftButton);
    ASSERT_TRUE(waitFor("receipt-dialog"));
    EXPECT_TRUE(CartStore::items().empty());
    EXPECT_EQ(stockOf(0), 5);
}

TEST_F(PosCheckoutTest, DismissedCheckoutKeepsTheCart) {
    screen->checkout();
    QDialog* checkout = waitFor("checkout-dialog");
    ASSERT_TRUE(checkout);
    QTest::mouseClick(requireByKey<QPushButton>("checkout-cancel", checkout), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !findByKey<QDialog>("checkout-dialog"); }));
    EXPECT_EQ(CartStore::items().size(), 2u);
    EXPECT_EQ(stockOf(0), 5);
}

}  // namespace
}  // namespace norix
