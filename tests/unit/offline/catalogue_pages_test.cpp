// The bulk page reader against the decoded-record path on the same pages.
#include <gtest/gtest.h>

#include "app/services/offline/offline_database.h"
#include "tests/support/app_fixture.h"
#include "tests/unit/offline/catalogue_file.h"

namespace norix {
namespace {

using testing::awaitTask;

// Every shape a product record takes in the back-end's answers.
Json mixedProducts() {
    Json list = Json::array();
    list.push_back(
        {{"id", 1},
         {"name", "Sukari 1kg"},
         {"category_id", 1},
         {"category_name", "Vyakula"},
         {"barcode", "6201234500011"},
         {"sku", "SUK-1"},
         {"price", 3500.0},
         {"stock_level", 120},
         {"min_stock_level", 10},
         {"uom", "Pcs"},
         {"images", {"a.png", "b.png"}},
         {"base_uom_id", 1},
         {"base_uom", {{"name", "Pcs"}, {"allows_fraction", false}}},
         {"default_sale_uom_id", 2},
         {"uom_prices",
          {{{"uom_id", 2},
            {"uom", {{"name", "Bale"}, {"conversion_factor", 20}}},
            {"retail_price", 66000.0},
            {"barcode", "6201234500028"},
            {"rules", Json::array()}},
           {{"uom_id", 1}, {"retail_price", 1500.0}, {"rules", {{{"q", 10}, {"p", 1450.0}}}}}}}});
    // Text ids, a fractional stock, a numeric unit code, escapes and
    // non-Latin text.
    list.push_back(
        {{"id", "2"},
         {"name", "Mchele \"Super\" \\ 米"},
         {"category_id", "1"},
         {"category_name", nullptr},
         {"barcode", 6201234500035},
         {"sku", "MCH/KG"},
         {"price", "2800"},
         {"stock_level", 250.5},
         {"min_stock_level", nullptr},
         {"uom", nullptr},
         {"base_uom_id", "3"},
         {"base_uom", {{"name", "Kg"}, {"allows_fraction", true}}},
         {"uom_prices",
          {{{"uom_id", 3}, {"retail_price", "2800.50"}, {"barcode", 77001}}, "not an entry"}}});
    // Nothing but what is needed.
    list.push_back({{"id", 3}, {"name", "Kiberiti"}, {"price", 100}});
    // Records that cannot be stored.
    list.push_back({{"id", 4}});
    list.push_back({{"id", "abc"}, {"name", "No id"}});
    list.push_back("not a record");
    list.push_back({{"name", "Large id"},
                    {"id", 9007199254740993LL},
                    {"price", -1.5e3},
                    {"uom_prices", Json::array()},
                    {"is_active", true}});
    return list;
}

Json mixedCustomers() {
    return Json::array({Json{{"id", 1},
                             {"name", "Amina Juma"},
                             {"phone", "+255712000001"},
                             {"email", nullptr},
                             {"segment", "retail"},
                             {"balance", 0},
                             {"credit_limit", 0}},
                        Json{{"id", "2"},
                             {"name", "Baraka Traders"},
                             {"balance", 45000.5},
                             {"credit_limit", "200000"},
                             {"tin", 123456789},
                             {"vrn", "40-001"}},
                        Json{{"name", "No id"}}, Json{{"id", 3}}});
}

QByteArray pageOf(const Json& rows, int indent, Json extra = Json::object()) {
    Json page = {{"current_page", 1}, {"data", rows}};
    for (auto& [k, v] : extra.items()) page[k] = v;
    return QByteArray::fromStdString(page.dump(indent));
}

// Rows are equal field by field; the units texts hold the same JSON.
void expectSameProducts(const ProductPage& bulk, const ProductPage& decoded) {
    ASSERT_EQ(bulk.rows.size(), decoded.rows.size());
    EXPECT_EQ(bulk.skipped, decoded.skipped);
    for (std::size_t i = 0; i < bulk.rows.size(); ++i) {
        ProductRow a = bulk.rows[i];
        ProductRow b = decoded.rows[i];
        EXPECT_EQ(Json::parse(a.units), Json::parse(b.units)) << i;
        a.units = b.units;
        EXPECT_TRUE(a == b) << "row " << i;
    }
}

TEST(CataloguePages, ProductPageReadsAsTheDecodedRecordsDo) {
    const Json records = mixedProducts();
    const ProductPage decoded = OfflineDatabase::productRows(records);
    EXPECT_EQ(decoded.rows.size(), 4u);
    EXPECT_EQ(decoded.skipped, 3);
    for (int indent : {-1, 2}) {
        const ProductPage bulk =
            OfflineDatabase::parseProductPage(pageOf(records, indent, {{"last_page", 4}}));
        expectSameProducts(bulk, decoded);
        EXPECT_EQ(bulk.lastPage, 4);
    }
}

TEST(CataloguePages, UnitValuesKeepTheTextTheyWereSentIn) {
    const QByteArray page =
        R"({"data":[{"id":1,"name":"Sukari","base_uom_id":1,"base_uom":{"name":"Pcs"},)"
        R"("default_sale_uom_id":1,"uom_prices":[ {"uom_id":1, "retail_price":1500.0,)"
        R"( "barcode":"A B"}, {"uom_id":2,"retail_price":1.50e4}]}],"last_page":1})";
    const ProductPage bulk = OfflineDatabase::parseProductPage(page);
    ASSERT_EQ(bulk.rows.size(), 1u);
    EXPECT_EQ(bulk.rows[0].units,
              R"({"base_uom_id":1,"base_uom":{"name":"Pcs"},"default_sale_uom_id":1,)"
              R"("uom_prices":[{"uom_id":1,"retail_price":1500.0,"barcode":"A B"},)"
              R"({"uom_id":2,"retail_price":1.50e4}]})");
    EXPECT_EQ(bulk.rows[0].price, 1500.0);
    EXPECT_EQ(bulk.rows[0].unitCodes, std::vector<std::string>{"A B"});
}

TEST(CataloguePages, CustomerPageReadsAsTheDecodedRecordsDo) {
    const CustomerPage decoded = OfflineDatabase::customerRows(mixedCustomers());
    const CustomerPage bulk = OfflineDatabase::parseCustomerPage(pageOf(mixedCustomers(), 1));
    EXPECT_EQ(decoded.rows.size(), 2u);
    EXPECT_EQ(bulk.skipped, 2);
    EXPECT_EQ(bulk.skipped, decoded.skipped);
    EXPECT_TRUE(bulk.rows == decoded.rows);
    EXPECT_EQ(bulk.lastPage, 1);
}

TEST(CataloguePages, UnreadablePagesRaise) {
    for (const char* text : {"", "[]", "{\"data\":[{\"id\":1,", "{\"data\":[]} x", "nonsense",
                             "{\"data\":[{\"id\":1,\"name\":\"A\",\"price\":12abc}]}"})
        EXPECT_THROW(OfflineDatabase::parseProductPage(QByteArray(text)), OfflineDatabaseError)
            << text;
    // A page without a list has no rows.
    EXPECT_TRUE(OfflineDatabase::parseProductPage("{\"message\":\"ok\"}").rows.empty());
    EXPECT_TRUE(OfflineDatabase::parseCustomerPage("{\"data\":null}").rows.empty());
}

// ---- the refresh's entry ------------------------------------------------------------

class CatalogueRefreshTest : public testing::AppFixture {};

TEST_F(CatalogueRefreshTest, BadRecordsAreSkippedAndTheRestOfThePageIsSaved) {
    const quint64 epoch = OfflineDatabase::clearCount();
    const PageSave saved =
        awaitTask(OfflineDatabase::saveProductPage(pageOf(mixedProducts(), -1), epoch));
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.saved, 4);
    EXPECT_EQ(saved.skipped, 3);
    const Json list = awaitTask(OfflineDatabase::getProducts());
    ASSERT_EQ(list.size(), 4u);
    const auto found = awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("77001")));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["id"], 2);
    EXPECT_EQ((*found)["price"], 2800.5);
    // The units text in the file is the one the back-end sent.
    testing::CatalogueFile file(OfflineDatabase::filePath());
    const std::string units = file.one("SELECT units FROM products WHERE id = 1")["units"];
    EXPECT_NE(units.find("\"retail_price\":1500.0"), std::string::npos);

    const PageSave customers =
        awaitTask(OfflineDatabase::saveCustomerPage(pageOf(mixedCustomers(), -1), epoch));
    EXPECT_EQ(customers.saved, 2);
    EXPECT_EQ(customers.skipped, 2);
    EXPECT_EQ(awaitTask(OfflineDatabase::getCustomers()).size(), 2u);
}

TEST_F(CatalogueRefreshTest, RefreshStartedBeforeAClearWritesNothing) {
    const quint64 epoch = OfflineDatabase::clearCount();
    awaitTask(OfflineDatabase::clearAll());
    const PageSave saved =
        awaitTask(OfflineDatabase::saveProductPage(pageOf(mixedProducts(), -1), epoch));
    EXPECT_FALSE(saved.written);
    EXPECT_EQ(saved.saved, 0);
    const PageSave customers =
        awaitTask(OfflineDatabase::saveCustomerPage(pageOf(mixedCustomers(), -1), epoch));
    EXPECT_FALSE(customers.written);
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProducts()).empty());
    EXPECT_TRUE(awaitTask(OfflineDatabase::getCustomers()).empty());
}

TEST_F(CatalogueRefreshTest, ClearCalledWhileAPageIsOnItsWayEmptiesAfterIt) {
    // The save is handed to the worker first; the clear that follows still
    // leaves nothing behind.
    const quint64 epoch = OfflineDatabase::clearCount();
    auto save = OfflineDatabase::saveProductPage(pageOf(mixedProducts(), -1), epoch);
    auto clear = OfflineDatabase::clearAll();
    awaitTask(std::move(save));
    awaitTask(std::move(clear));
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProducts()).empty());
}

}  // namespace
}  // namespace norix
