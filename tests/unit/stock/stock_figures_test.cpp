// The number texts and typed readings of the stock screens.
#include "app/services/stock/stock_figures.h"

#include <gtest/gtest.h>

#include "app/services/lang.h"
#include "tests/support/app_fixture.h"

namespace norix::stock {
namespace {

// Pins down the edge cases of the stock screens' helpers: reading minimums and ids from product
// rows, writing figures as text, and reading typed quantities and prices. Most tests call plain
// functions with a value and compare the result, often from a table of cases. The readers answer
// an empty optional for text they cannot use, while the purchase price list simply leaves such
// entries out. Only the expiry texts depend on shared state, the current language, so they run in
// the application fixture.
TEST(StockFigures, MinimumIsTenOnlyWhenAbsent) {
    const struct {
        Json product;
        // The expected results show the rule: a level equal to the minimum is already low, a null
        // minimum counts as absent, and an explicit 0 is kept. The level "abc" counts as 0, which
        // is low against 3.
        double minimum;
        bool low;
    } cases[] = {
        {{{"stock_level", 10}}, 10, true},
        {{{"stock_level", 10}, {"min_stock_level", nullptr}}, 10, true},
        {{{"stock_level", 10.5}, {"min_stock_level", 10}}, 10, false},
        {{{"stock_level", 0}, {"min_stock_level", 0}}, 0, true},
        {{{"stock_level", 1}, {"min_stock_level", 0}}, 0, false},
        {{{"stock_level", "abc"}, {"min_stock_level", "3"}}, 3, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minimumOf(c.product), c.minimum) << c.product.dump();
        EXPECT_EQ(isLow(c.product), c.low) << c.product.dump();
    }
}

TEST(StockFigures, ProductIdIsTheRowsOwnWholeNumber) {
    // The row's own id wins over product_id when both are there.
    EXPECT_EQ(productIdOf({{"id", 7}, {"product_id", 9}}), 7);
    EXPECT_EQ(productIdOf({{"product_id", 9}}), 9);
    EXPECT_EQ(productIdOf({{"product_id", "12"}}), 12);
    // A fraction gives no id at all; it is not cut down to 2.
    EXPECT_EQ(productIdOf({{"id", 2.5}}), std::nullopt);
    EXPECT_EQ(productIdOf({{"name", "Sukari"}}), std::nullopt);
}

TEST(StockFigures, NumberTexts) {
    const std::pair<double, const char*> nCases[] = {
        {12, "12"}, {12.5, "12.50"}, {0.333, "0.33"}, {-3, "-3"}, {1234.567, "1234.57"}};
    for (const auto& [x, text] : nCases) EXPECT_EQ(n(x), QString::fromLatin1(text)) << x;
    const std::pair<double, const char*> mCases[] = {
        {1234567.5, "1,234,568"}, {-1500, "-1,500"}, {999, "999"}, {1234.5, "1,235"}, {-2.5, "-3"}};
    for (const auto& [x, text] : mCases) EXPECT_EQ(m(x), QString::fromLatin1(text)) << x;
    EXPECT_EQ(quantityText(Json(12.0)), "12");
    // The fraction is written as short as it is, with no padding to "2.50".
    EXPECT_EQ(quantityText(Json(2.5)), "2.5");
    EXPECT_EQ(oneDecimal(3), "3");
    EXPECT_EQ(oneDecimal(1.26), "1.3");
    // Figures beyond a 64-bit integer, as a hostile back-end may send them,
    // are written out in full.
    EXPECT_EQ(n(1e300).size(), 301);
    // A double cannot hold 1e300 exactly, so its later digits are not all zeros; only the length
    // and the first digit are compared.
    EXPECT_TRUE(n(1e300).startsWith(QLatin1Char('1')));
    EXPECT_EQ(oneDecimal(-1e20), "-100000000000000000000");
    EXPECT_EQ(m(1e18), "1,000,000,000,000,000,000");
    EXPECT_EQ(quantityText(Json(1e20)), "100000000000000000000");
    // The text is read as a number first and then written like the number above it.
    EXPECT_EQ(quantityText(Json("1e20")), "100000000000000000000");
}

TEST(StockFigures, RestockTakesOnlyWholeNumbers) {
    EXPECT_EQ(readWholeNumber("5"), 5);
    EXPECT_EQ(readWholeNumber(" 1,000 "), 1000);
    // A minus sign is accepted, so a caller that needs a positive count has to test for it.
    EXPECT_EQ(readWholeNumber("-4"), -4);
    // "1e3" is refused although its value is whole, and "2.5" is refused instead of being rounded.
    for (const char* bad : {"2.5", "abc", "", "--5", "1e3", "5x"})
        EXPECT_EQ(readWholeNumber(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST(StockFigures, OrderQuantityDropsGrouping) {
    EXPECT_EQ(readOrderQuantity("1,000"), 1000.0);
    EXPECT_EQ(readOrderQuantity(" 12 "), 12.0);
    EXPECT_EQ(readOrderQuantity("twelve"), std::nullopt);
    // Empty text is no quantity, which differs from a typed 0.
    EXPECT_EQ(readOrderQuantity(""), std::nullopt);
}

TEST(StockFigures, PurchasePricesKeepOnlyReadablePricesAboveZero) {
    // The two entries that survive keep the order they were given in, 4 before 2, because Json
    // arrays compare by position. "12abc" and "1500/=" show that a readable beginning is not
    // enough.
    const Json list = purchasePricesPayload({{4, "1,500"},
                                             {2, " 800 "},
                                             {9, "12abc"},
                                             {5, "0"},
                                             {6, "-3"},
                                             {7, ""},
                                             {8, "1e309"},
                                             {10, "NaN"},
                                             {11, "1500/="}});
    EXPECT_EQ(list,
              Json::parse(R"([{"id":4,"purchase_price":1500.0},{"id":2,"purchase_price":800.0}])"));
}

class ExpiryDaysText : public testing::AppFixture {};

TEST_F(ExpiryDaysText, InBothLanguages) {
    EXPECT_EQ(expiryDaysText(0), "0 days");
    EXPECT_EQ(expiryDaysText(-3), "expired 3 days ago");
    // The language is shared by all texts, so the English expectations come first and the switch
    // is awaited before the next text is read.
    testing::awaitTask(Lang::set(QStringLiteral("sw"), false));
    EXPECT_EQ(expiryDaysText(-3), "imeisha muda 3 siku zilizopita");
}

}  // namespace
}  // namespace norix::stock
