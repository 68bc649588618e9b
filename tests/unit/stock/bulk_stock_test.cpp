// Reading the bulk stock sheet and the typed values into the change, and the
// two bodies the change is sent or queued as.
#include "app/services/stock/bulk_stock.h"

#include <gtest/gtest.h>

#include "tests/support/app_fixture.h"

namespace norix {
namespace {

// Parses one fixed sheet reply and follows it to the bodies a stock change produces. The fixture
// class reads that reply into a sheet for each test, changes() turns typed texts into rows with an
// id and an after value, and those rows go to the sent body, the queued body or the summary. The
// search tests stand apart: they put several texts in turn to one search object, so the order of
// their calls matters.
Json sheetReply() {
    return Json::parse(R"({
        "shop": {"id": 12, "name": "Ghala"},
        "shops": [{"id": 11, "name": "Duka"}, {"id": 12, "name": "Ghala"}],
        "products": [
            {"id": 1, "name": "Sugar 1kg", "sku": "SUK-1", "current": 10},
            {"id": 2, "name": "<b>Rice</b>", "sku": "MCH", "current": "8"},
            {"id": "x", "name": "No id", "current": 3},
            {"id": 3, "name": "Oil", "sku": "MAF-1L", "current": 1.1}
        ]})");
}

TEST(BulkStockSheet, ReadsRowsWithWholeNumberIdsAndItsShop) {
    const BulkStockSheet s = BulkStockSheet::read(sheetReply(), 11);
    EXPECT_EQ(s.shopId, 12);  // the reply's shop, not the one asked for
    // The reply has four products, but the one whose id is "x" is dropped, so id 3 ends up at
    // index 2.
    ASSERT_EQ(s.products.size(), 3u);
    EXPECT_EQ(s.products[1].name, "<b>Rice</b>");
    // The reply gives this figure as the text "8"; it is read as a number.
    EXPECT_EQ(s.products[1].current, 8);
    EXPECT_EQ(s.indexOf(3), 2);
    EXPECT_EQ(s.shops.size(), 2u);

    Json noShop = sheetReply();
    noShop.erase("shop");
    // With no shop in the reply, the shop asked for is used, and with neither the id stays empty.
    EXPECT_EQ(BulkStockSheet::read(noShop, 11).shopId, 11);
    EXPECT_EQ(BulkStockSheet::read(noShop, std::nullopt).shopId, std::nullopt);
}

class BulkChanges : public testing::AppFixture {
  protected:
    BulkStockSheet sheet = BulkStockSheet::read(sheetReply(), std::nullopt);
};

TEST_F(BulkChanges, TypedValuesAreReadWithGroupingAndUnreadableOnesSkipped) {
    // Id 2 drops out as unreadable and id 99 because the sheet has no such product; neither stops
    // the other rows.
    const TypedValues typed{{1, "1,250"}, {2, "abc"}, {3, " 2 "}, {99, "5"}};
    const auto rows = changes(sheet, typed, "set");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].after, 1250);
    EXPECT_EQ(rows[1].id, 3);
    EXPECT_EQ(rows[1].after, 2);
}

TEST_F(BulkChanges, OutOfRangeAndMalformedNumbersAreNotValues) {
    // "1,2,3x" still ends in a letter once its commas are gone, so it must not be read as 123.
    for (const char* bad : {"1e309", "NaN", "--5", "inf", "1,2,3x"}) {
        const TypedValues typed{{1, QString::fromLatin1(bad)}};
        EXPECT_TRUE(changes(sheet, typed, "change").empty()) << bad;
    }
}

TEST_F(BulkChanges, ModeDecidesWhatTheValueMeans) {
    BulkStockSheet eight = BulkStockSheet::read(
        Json::parse(R"({"products":[{"id":5,"name":"Soap","current":8}]})"), std::nullopt);
    // With 8 in stock, a typed 5 gives 5 in mode "set" and 8 + 5 = 13 in mode "change".
    const TypedValues typed{{5, "5"}};
    EXPECT_EQ(changes(eight, typed, "set").at(0).after, 5);
    EXPECT_EQ(changes(eight, typed, "change").at(0).after, 13);
}

TEST_F(BulkChanges, SentBodyKeepsKeyOrderAndDecimals) {
    const auto rows = changes(sheet, TypedValues{{1, "12"}}, "set");
    const Json body = bulkStockBody(11, "set", "  Stock count ", "ref-1", rows);
    // The dumped text is compared because Json equality takes 12 and 12.0 as the same number.
    EXPECT_EQ(body.dump(),
              R"({"warehouse_id":11,"mode":"set","reason":"  Stock count ","token":"ref-1",)"
              R"("client_ref":"ref-1","rows":[{"product_id":1,"value":12.0,"current":10.0}]})");
    EXPECT_TRUE(bulkStockBody(std::nullopt, "set", "", "r", rows)["warehouse_id"].is_null());
}

TEST_F(BulkChanges, QueuedBodyCarriesTheQuantityToAdd) {
    const TypedValues typed{{1, "7"}, {3, "4.1"}};
    const Json set = queuedStockBody(12, "set", "Count", "ref-2", changes(sheet, typed, "set"));
    // Setting 7 where 10 are in stock queues 7 - 10 = -3. For id 3, 4.1 - 1.1 in doubles is
    // 2.9999999999999996, so the text 3.0 needs a rounded difference.
    EXPECT_EQ(set.dump(),
              R"({"warehouse_id":12,"mode":"change","reason":"Count","token":"ref-2",)"
              R"("offline":true,"client_ref":"ref-2","rows":[{"product_id":1,"value":-3.0,)"
              R"("current":10.0},{"product_id":3,"value":3.0,"current":1.1}]})");
    // In mode "change" the typed value goes as typed, not after - current.
    const Json change =
        queuedStockBody(12, "change", "Count", "ref-3", changes(sheet, {{3, "0.3"}}, "change"));
    // Going through the sum would show here: 1.1 + 0.3 - 1.1 is 0.30000000000000004 in doubles,
    // which is not equal to 0.3.
    EXPECT_EQ(change["rows"][0]["value"].get<double>(), 0.3);
}

TEST_F(BulkChanges, SummaryNamesOneProductOrCountsThem) {
    EXPECT_EQ(stockChangeSummary(changes(sheet, {{1, "1"}}, "set")), "Stock change: Sugar 1kg");
    EXPECT_EQ(stockChangeSummary(changes(sheet, {{1, "1"}, {2, "2"}, {3, "3"}}, "set")),
              "Stock change: 3 products");
}

TEST(BulkSearch, MatchesNameOrSkuAndNarrowsAsTheTextGrows) {
    const BulkStockSheet s = BulkStockSheet::read(sheetReply(), std::nullopt);
    BulkSearch search;
    EXPECT_EQ(search.filter(s, "").size(), 3u);
    // The blanks around the text are ignored, and only the SKU "SUK-1" holds it.
    EXPECT_EQ(search.filter(s, " SUK ").size(), 1u);
    EXPECT_EQ(search.filter(s, "r").size(), 2u);   // Sugar, Rice
    EXPECT_EQ(search.filter(s, "ri").size(), 1u);  // narrowed from "r"
    EXPECT_EQ(search.filter(s, "o").size(), 1u);   // widened again: Oil
    // Markup in a name is searched as plain characters.
    EXPECT_EQ(search.filter(s, "<b>").size(), 1u);
}

}  // namespace
}  // namespace norix
