// The bulk page reader against the decoded-record path on the same pages.
#include <gtest/gtest.h>

#include "app/services/offline/offline_database.h"
#include "tests/support/app_fixture.h"
#include "tests/unit/offline/catalogue_file.h"
#include "tests/unit/offline/page_reader_reference.h"

namespace norix {
namespace {

using testing::awaitTask;

// Every shape a product record takes in the back-end's answers.
Json mixedProducts() {
    // Seven records: ids 1, 2, 3 and the large one can be stored, the other three can't. The tests
    // below count on 4 and 3, so a record added here changes them.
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
    // Storable again, to show that reading goes on after bad records. The id is 2^53 + 1, which a
    // double can't hold: read through one it would end in 992.
    list.push_back({{"name", "Large id"},
                    {"id", 9007199254740993LL},
                    {"price", -1.5e3},
                    {"uom_prices", Json::array()},
                    {"is_active", true}});
    return list;
}

// The first two can be stored, one with a text id, a text limit and a numeric tin. The third lacks
// an id and the fourth a name, so both are skipped.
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

// An indent of -1 writes the page on one line, 0 or more breaks lines with that many spaces a
// level. Keys in extra are added or replace those of the page; without it there is no last_page.
QByteArray pageOf(const Json& rows, int indent, Json extra = Json::object()) {
    Json page = {{"current_page", 1}, {"data", rows}};
    for (auto& [k, v] : extra.items()) page[k] = v;
    return QByteArray::fromStdString(page.dump(indent));
}

// Rows are equal field by field; the units texts hold the same JSON.
void expectSameProducts(const ProductPage& bulk, const ProductPage& decoded) {
    // Stops here on different sizes, since the loop indexes both lists by the size of the first.
    ASSERT_EQ(bulk.rows.size(), decoded.rows.size());
    EXPECT_EQ(bulk.skipped, decoded.skipped);
    for (std::size_t i = 0; i < bulk.rows.size(); ++i) {
        ProductRow a = bulk.rows[i];
        ProductRow b = decoded.rows[i];
        // The units text may be spelled differently on the two paths, so it is compared as parsed
        // JSON. It is then made equal so that the comparison below judges only the other fields.
        EXPECT_EQ(Json::parse(a.units), Json::parse(b.units)) << i;
        a.units = b.units;
        EXPECT_TRUE(a == b) << "row " << i;
    }
}

TEST(CataloguePages, ProductPageReadsAsTheDecodedRecordsDo) {
    const Json records = mixedProducts();
    // The decoded records are the yardstick: the bulk reader must keep the same four rows and skip
    // the same three.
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
    // Blanks between tokens are dropped and the one inside "A B" stays. Numbers keep their
    // spelling: 1500.0 doesn't become 1500, nor 1.50e4 become 15000.
    const ProductPage bulk = OfflineDatabase::parseProductPage(page);
    ASSERT_EQ(bulk.rows.size(), 1u);
    EXPECT_EQ(bulk.rows[0].units,
              R"({"base_uom_id":1,"base_uom":{"name":"Pcs"},"default_sale_uom_id":1,)"
              R"("uom_prices":[{"uom_id":1,"retail_price":1500.0,"barcode":"A B"},)"
              R"({"uom_id":2,"retail_price":1.50e4}]})");
    // The record has no price of its own. This is the retail_price of uom_id 1, here both the base
    // unit and the default sale unit.
    EXPECT_EQ(bulk.rows[0].price, 1500.0);
    // The second entry has no barcode and adds no empty code to the list.
    EXPECT_EQ(bulk.rows[0].unitCodes, std::vector<std::string>{"A B"});
}

TEST(CataloguePages, CustomerPageReadsAsTheDecodedRecordsDo) {
    const CustomerPage decoded = OfflineDatabase::customerRows(mixedCustomers());
    const CustomerPage bulk = OfflineDatabase::parseCustomerPage(pageOf(mixedCustomers(), 1));
    EXPECT_EQ(decoded.rows.size(), 2u);
    EXPECT_EQ(bulk.skipped, 2);
    EXPECT_EQ(bulk.skipped, decoded.skipped);
    EXPECT_TRUE(bulk.rows == decoded.rows);
    // This page was built without last_page, and the reader then takes it as the only one.
    EXPECT_EQ(bulk.lastPage, 1);
}

TEST(CataloguePages, UnreadablePagesRaise) {
    // In order: no text, a list where an object is due, a page cut off in a record, text after the
    // end, no JSON at all, and a number running into letters. Each fails the whole page instead of
    // giving the rows read so far.
    for (const char* text : {"", "[]", "{\"data\":[{\"id\":1,", "{\"data\":[]} x", "nonsense",
                             "{\"data\":[{\"id\":1,\"name\":\"A\",\"price\":12abc}]}"})
        EXPECT_THROW(OfflineDatabase::parseProductPage(QByteArray(text)), OfflineDatabaseError)
            << text;
    // A page without a list has no rows.
    EXPECT_TRUE(OfflineDatabase::parseProductPage("{\"message\":\"ok\"}").rows.empty());
    EXPECT_TRUE(OfflineDatabase::parseCustomerPage("{\"data\":null}").rows.empty());
}

// Pages as they come, in every spelling: minified and indented, blanks in
// and around texts, escapes, numeric text, nulls, non-Latin text, nested and
// repeated keys, lists that are no list.
std::vector<QByteArray> variedPages() {
    std::vector<QByteArray> pages;
    // The same records on one line, with bare line breaks and with two depths of indent, so blanks
    // between tokens must not change a row.
    for (int indent : {-1, 0, 1, 4}) pages.push_back(pageOf(mixedProducts(), indent));
    // Many texts here hold brackets or escaped quotes, such as "X ]" and "B\"2", which would end a
    // list early for a reader that counts brackets without minding strings. Others test numbers: a
    // barcode of 24 digits and the id 2^64 - 1 don't fit a signed 64-bit integer. Record 3 repeats
    // both name and uom_prices, so the two readers must also agree on which one counts.
    pages.push_back(
        R"({"data":[{"id":1,"name":"A B","barcode":" 62 ","base_uom_id":"1","base_uom":{ "name" : "Pcs" },)"
        R"("default_sale_uom_id":null,"uom_prices":[ {"uom_id":"1", "retail_price":"1500.00", "barcode":"X ]"} ,)"
        R"( {"uom_id":2,"retail_price":1.5e4,"rules":[{"q":6,"p":[1,2,{"x":"]"}]}],"barcode":"B\"2"}  ] },)"
        R"({"id":2,"name":"caf\u00e9 \\ \/","sku":"\u7c73","price":-12.50,"stock_level":"7.5",)"
        R"("min_stock_level":null,"uom":"Kg","uom_prices":null,"base_uom_id":null},)"
        R"({"id":3,"name":"Twice","name":"Again","price":1,"uom_prices":[1,"x",null,[]],)"
        R"("uom_prices":[{"uom_id":3,"retail_price":null,"barcode":123456789012345678901234}],"base_uom_id":3},)"
        R"({"id":4,"name":"Obj","uom_prices":{"uom_id":1},"default_sale_uom_id":{"a":[1, 2]},)"
        R"("category_id":{"x":1},"category_name":["a", "b"],"barcode":true,"sku":false},)"
        R"({"id":5,"name":"Empty","uom_prices":[],"base_uom":"Pcs","barcode":"","stock_level":0},)"
        R"({"id":6.0,"name":"Whole real id","uom_prices":[{"barcode":"\u0041BC","uom_id":1.0,"retail_price":"abc"}]},)"
        R"({"id":"x7","name":"bad id"},{"name":"no id"},[1],)"
        R"({"id":18446744073709551615,"name":"huge"},{"id":-9,"name":"neg","price":1e300}],"last_page":"3"})");
    // Blanks stand on both sides of colons and commas, one comma has a line to itself, and
    // last_page comes before the rows.
    pages.push_back(
        "{\n \"last_page\" : 2 ,\n \"data\" : [\n  {\n   \"id\" : 9 ,\n   \"name\" : \"N\" ,\n"
        "   \"uom_prices\" : [\n    {\n     \"uom_id\" : 1 ,\n     \"barcode\" : \"a\\tb\"\n"
        "    }\n   ]\n   ,\n   \"base_uom\" : {\n    \"n\" : \"x y\"\n   }\n  }\n ]\n}\n");
    return pages;
}

TEST(CataloguePages, RowsAreByteForByteThoseOfTheEarlierReader) {
    for (const QByteArray& page : variedPages()) {
        // The reference reader decides what is right, so odd input needs no expected values
        // written out here.
        const ProductPage before = testing::referenceProductPage(page);
        const ProductPage now = OfflineDatabase::parseProductPage(page);
        ASSERT_EQ(now.rows.size(), before.rows.size()) << page.toStdString();
        EXPECT_EQ(now.skipped, before.skipped);
        EXPECT_EQ(now.lastPage, before.lastPage);
        for (std::size_t i = 0; i < now.rows.size(); ++i) {
            // Unlike in expectSameProducts, the units must match as text, blanks and digits
            // included. Comparing them apart from the row shows both texts when they differ.
            EXPECT_EQ(now.rows[i].units, before.rows[i].units) << i;
            EXPECT_TRUE(now.rows[i] == before.rows[i])
                << "row " << i << " of " << page.toStdString();
        }
    }
    // Unreadable values fail the page as they did.
    for (const char* text :
         {R"({"data":[{"id":1,"name":"A","price":12abc,"uom_prices":[{"uom_id":1}]}]})",
          R"({"data":[{"id":"bad","name":"A","stock_level":1x}]})",
          R"({"data":[{"id":1,"name":"A","uom_prices":[{"retail_price":-}]}]})"}) {
        // Both readers must refuse these. The second record would be skipped for its id, yet its
        // broken number still fails the page: skipping is for records that can be read but not
        // stored.
        EXPECT_THROW(testing::referenceProductPage(QByteArray(text)), OfflineDatabaseError) << text;
        EXPECT_THROW(OfflineDatabase::parseProductPage(QByteArray(text)), OfflineDatabaseError)
            << text;
    }
}

// ---- the refresh's entry ------------------------------------------------------------

class CatalogueRefreshTest : public testing::AppFixture {};

TEST_F(CatalogueRefreshTest, BadRecordsAreSkippedAndTheRestOfThePageIsSaved) {
    const quint64 epoch = OfflineDatabase::clearCount();
    // The three bad records don't make the save fail. They are only counted, and written stays
    // true.
    const PageSave saved =
        awaitTask(OfflineDatabase::saveProductPage(pageOf(mixedProducts(), -1), epoch));
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.saved, 4);
    EXPECT_EQ(saved.skipped, 3);
    const Json list = awaitTask(OfflineDatabase::getProducts());
    ASSERT_EQ(list.size(), 4u);
    // The barcode was sent as the number 77001 and is found by its text.
    const auto found = awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("77001")));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["id"], 2);
    // The product's own price is "2800", but the unit with this barcode has "2800.50", so the
    // lookup answers with the unit's price, as a number.
    EXPECT_EQ((*found)["price"], 2800.5);
    // The units text in the file is the one the back-end sent.
    testing::CatalogueFile file(OfflineDatabase::filePath());
    // Read by plain SQL, because the program's own calls hand out decoded records in which the
    // stored spelling can't be seen.
    const std::string units = file.one("SELECT units FROM products WHERE id = 1")["units"];
    EXPECT_NE(units.find("\"retail_price\":1500.0"), std::string::npos);

    // Saving products has not moved the clear count, so the epoch read at the start still serves.
    const PageSave customers =
        awaitTask(OfflineDatabase::saveCustomerPage(pageOf(mixedCustomers(), -1), epoch));
    EXPECT_EQ(customers.saved, 2);
    EXPECT_EQ(customers.skipped, 2);
    EXPECT_EQ(awaitTask(OfflineDatabase::getCustomers()).size(), 2u);
}

TEST_F(CatalogueRefreshTest, RefreshStartedBeforeAClearWritesNothing) {
    const quint64 epoch = OfflineDatabase::clearCount();
    awaitTask(OfflineDatabase::clearAll());
    // The epoch is now one clear behind. The page itself is good, so only the count can be the
    // reason for the refusal.
    const PageSave saved =
        awaitTask(OfflineDatabase::saveProductPage(pageOf(mixedProducts(), -1), epoch));
    EXPECT_FALSE(saved.written);
    EXPECT_EQ(saved.saved, 0);
    // Customers are held to the same count, so a late customer page can't slip in after a clear
    // either.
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
    // Both tasks start at the call and are awaited only further down, so the clear is asked for
    // before the save is known to be done. The epoch is still current when the save begins.
    auto save = OfflineDatabase::saveProductPage(pageOf(mixedProducts(), -1), epoch);
    auto clear = OfflineDatabase::clearAll();
    awaitTask(std::move(save));
    awaitTask(std::move(clear));
    // The result of the save is not checked. What counts is that the list is empty once both have
    // ended.
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProducts()).empty());
}

}  // namespace
}  // namespace norix
