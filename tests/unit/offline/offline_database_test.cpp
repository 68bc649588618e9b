/*
 * Runs the offline catalogue store against a real SQLite file and checks both what its tasks
 * answer and what lies in the file. Writes go in through OfflineDatabase and are awaited one at a
 * time; CatalogueFile then opens the same path with plain SQL, to look at rows and columns or to
 * plant a state such as an older version or a broken text. The path in use, the clear count, the
 * code table and the lookup switch are static and outlive a single call, so a test that needs the
 * file read afresh names the path again with useFile.
 */
#include "app/services/offline/offline_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/services/preferences.h"
#include "app/services/tenant_cache.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/unit/offline/catalogue_file.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::CatalogueFile;

// A product as the back-end lists it: a base unit and a box with its own code.
Json product(int id, const std::string& name, Json extra = Json::object()) {
    // The listed price of 999 differs on purpose from the base unit's 1500, so a test can tell
    // which of the two was stored. The box comes first in uom_prices, so taking the first entry
    // instead of the one matching base_uom_id would give 18000.
    Json p = {
        {"id", id},
        {"name", name},
        {"category_id", 1},
        {"category_name", "Vyakula"},
        {"barcode", "620" + std::to_string(id)},
        {"sku", "SKU-" + std::to_string(id)},
        {"price", 999},
        {"stock_level", 40},
        {"min_stock_level", 5},
        {"uom", "Pcs"},
        {"base_uom_id", 1},
        {"base_uom", {{"name", "Pcs"}, {"allows_fraction", false}}},
        {"default_sale_uom_id", 1},
        {"uom_prices",
         {{{"uom_id", 2}, {"retail_price", 18000.0}, {"barcode", "BOX-" + std::to_string(id)}},
          {{"uom_id", 1}, {"retail_price", 1500.0}}}}};
    // A key in extra replaces the default value whole, nested objects included. A null value stays
    // in the record as null, it does not remove the key.
    for (auto& [k, v] : extra.items()) p[k] = v;
    return p;
}

// Shared base for the tests that need a file. Both helpers go through OfflineDatabase, so they
// follow whatever path useFile has set last.
class OfflineDatabaseTest : public testing::AppFixture {
  protected:
    QString path() const { return OfflineDatabase::filePath(); }
    // Opens the file by running a harmless read.
    void touch() { awaitTask(OfflineDatabase::getCustomers()); }
};

// ---- the file and its schema ----------------------------------------------

TEST_F(OfflineDatabaseTest, LiesInTheApplicationSupportFolderWhateverTheWorkingDirectory) {
    // With no file named, filePath falls back to the standard application data folder, and that
    // fallback is what this test is about.
    OfflineDatabase::useFile(QString());
    const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(QStringLiteral("databases/kivuro.db"));
    // The working directory belongs to the whole process. It is restored before the checks on the
    // files and before the temporary folder goes out of scope, because some platforms refuse to
    // delete a folder that is current.
    const QString before = QDir::currentPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    EXPECT_EQ(OfflineDatabase::filePath(), expected);
    EXPECT_TRUE(QFileInfo(expected).isAbsolute());
    // A file left by an earlier run would make the later check for its existence pass even if the
    // save had written somewhere else.
    QFile::remove(expected);
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari")})));
    QDir::setCurrent(before);
    EXPECT_TRUE(QFile::exists(expected));
    // A path taken relative to the working directory would have left its databases folder here.
    EXPECT_FALSE(QDir(elsewhere.path()).exists(QStringLiteral("databases")));
    OfflineDatabase::resetForTests();
    QFile::remove(expected);
}

TEST_F(OfflineDatabaseTest, NewFileGetsTheFourTablesAndVersionTwo) {
    // The schema is made when the store first opens the file, so some call has to come before the
    // file is looked at.
    touch();
    CatalogueFile file(path());
    EXPECT_EQ(file.userVersion(), 2);
    EXPECT_EQ(file.tables(),
              (std::vector<std::string>{"products", "customers", "invoices", "sync_queue"}));
    // The comparison includes the column order. sku and units stand last, where ALTER TABLE also
    // puts them in an upgraded file, so new and upgraded files have the same layout.
    EXPECT_EQ(file.columns("products"),
              (std::vector<std::string>{"id", "name", "category_id", "category_name", "barcode",
                                        "price", "stock_level", "min_stock_level", "uom", "synced",
                                        "updated_at", "sku", "units"}));
    EXPECT_EQ(file.columns("customers"),
              (std::vector<std::string>{"id", "name", "phone", "email", "credit_limit", "balance",
                                        "tin", "vrn", "synced", "updated_at"}));
    // No index beyond the primary keys reaches the file.
    EXPECT_TRUE(file.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")
                    .empty());
}

TEST_F(OfflineDatabaseTest, VersionOneFileGainsSkuAndUnitsAndKeepsItsRows) {
    // SQLite creates a missing file but not a missing folder, and here the test writes the file
    // before the store has had a chance to make one.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        // The inner scope closes this connection before the store opens the same file and changes
        // its schema.
        CatalogueFile file(path());
        file.exec(
            "CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT NOT NULL, category_id "
            "INTEGER, category_name TEXT, barcode TEXT, price REAL, stock_level INTEGER DEFAULT 0, "
            "min_stock_level INTEGER DEFAULT 10, uom TEXT DEFAULT 'piece', synced INTEGER DEFAULT "
            "0, updated_at TEXT)");
        file.exec(
            "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, phone TEXT, "
            "email TEXT, credit_limit REAL DEFAULT 0, balance REAL DEFAULT 0, tin TEXT, vrn TEXT, "
            "synced INTEGER DEFAULT 0, updated_at TEXT)");
        // Two columns are enough here: a table this small shows at the end whether the upgrade
        // touched anything besides products.
        file.exec("CREATE TABLE invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, total REAL)");
        file.exec("CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, data TEXT)");
        file.exec(
            "INSERT INTO products (id, name, barcode, price) VALUES (7, 'Chumvi', '77', 300)");
        // user_version is 0 in a SQLite file until it is set, so without this line the file would
        // not say that it is version one.
        file.exec("PRAGMA user_version = 1");
    }
    // This first call opens the file and so runs the upgrade. The row has no units text
    // afterwards, as the added column is null for old rows, and it must still be found by its own
    // code.
    const auto found = awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("77")));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["name"], "Chumvi");
    CatalogueFile file(path());
    EXPECT_EQ(file.userVersion(), 2);
    const auto cols = file.columns("products");
    EXPECT_EQ(std::vector<std::string>(cols.end() - 2, cols.end()),
              (std::vector<std::string>{"sku", "units"}));
    // Still id and total: a table that already exists is neither rebuilt nor widened.
    EXPECT_EQ(file.columns("invoices").size(), 2u);
}

// A file written by a later schema can be read and emptied but takes no new rows, because a row
// saved here would lack whatever the later columns are meant to hold.
TEST_F(OfflineDatabaseTest, NewerFileIsLeftAsItIsAndRefusesWrites) {
    touch();
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari")})));
    OfflineDatabase::resetForTests();
    // The same file is named again after the reset, so the next call opens it anew and sees the
    // version planted below.
    OfflineDatabase::useFile(QDir(supportDir()).filePath(QStringLiteral("databases/kivuro.db")));
    {
        CatalogueFile file(path());
        file.exec("ALTER TABLE products ADD COLUMN colour TEXT");
        file.exec("PRAGMA user_version = 3");
    }
    // The read comes before the question about the schema, since the version is known only once
    // the file has been opened.
    EXPECT_EQ(awaitTask(OfflineDatabase::getProducts()).size(), 1u);
    EXPECT_TRUE(OfflineDatabase::schemaTooNew());
    EXPECT_THROW(awaitTask(OfflineDatabase::saveProducts(Json::array({product(2, "Mchele")}))),
                 OfflineDatabaseError);
    EXPECT_THROW(awaitTask(OfflineDatabase::setStock(1, 3)), OfflineDatabaseError);
    // Rows prepared beforehand are a third way to write, next to saveProducts and setStock, so the
    // version check has to cover it as well.
    EXPECT_THROW(awaitTask(OfflineDatabase::saveProductRows(
                     OfflineDatabase::productRows(Json::array({product(3, "Maji")})).rows,
                     OfflineDatabase::clearCount())),
                 OfflineDatabaseError);
    {
        CatalogueFile file(path());
        EXPECT_EQ(file.userVersion(), 3);
        EXPECT_EQ(file.columns("products").back(), "colour");
        // One row means that neither product 2 nor product 3 got in before the refusal.
        EXPECT_EQ(file.rows("SELECT id FROM products").size(), 1u);
    }
    // Another business signing in still empties it; the schema stays.
    awaitTask(OfflineDatabase::clearAll());
    CatalogueFile file(path());
    // Emptying must not lower the number, or the file with its extra column would afterwards pass
    // for version two.
    EXPECT_EQ(file.userVersion(), 3);
    EXPECT_TRUE(file.rows("SELECT id FROM products").empty());
}

TEST_F(OfflineDatabaseTest, OpenFailureReachesTheCallerAndTheNextCallTriesAgain) {
    // A file where the folder should be.
    const QString blocked = QDir(supportDir()).filePath(QStringLiteral("blocked"));
    // An ordinary file takes the name that the path below needs for a folder, so neither the
    // folder nor the database in it can be created.
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    OfflineDatabase::useFile(QDir(blocked).filePath(QStringLiteral("kivuro.db")));
    EXPECT_THROW(awaitTask(OfflineDatabase::getProducts()), OfflineDatabaseError);
    QFile::remove(blocked);
    // No useFile stands between the two reads. The second succeeds only if the failed open is not
    // remembered, and it has to create the folder as well as the file.
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProducts()).empty());
    EXPECT_TRUE(QFile::exists(QDir(blocked).filePath(QStringLiteral("kivuro.db"))));
}

// ---- saving and reading products --------------------------------------------

TEST_F(OfflineDatabaseTest, ProductRowHoldsTheBasePriceUnitsTextAndDefaults) {
    // Only id and name, so every other column of this row shows what the save fills in by itself.
    Json bare = {{"id", 9}, {"name", "Kiberiti"}};
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari"), bare})));
    CatalogueFile file(path());
    const Json row = file.one("SELECT * FROM products WHERE id = 1");
    // The price comes from the entry in uom_prices whose uom_id equals base_uom_id 1, not from the
    // record's own 999.
    EXPECT_EQ(row["price"], 1500.0);
    EXPECT_EQ(row["synced"], 1);
    EXPECT_EQ(row["sku"], "SKU-1");
    EXPECT_EQ(row["stock_level"], 40);
    // Four keys in this order; 1500.0 keeps its ".0".
    EXPECT_EQ(row["units"],
              "{\"base_uom_id\":1,\"base_uom\":{\"name\":\"Pcs\",\"allows_fraction\":false},"
              "\"default_sale_uom_id\":1,\"uom_prices\":[{\"uom_id\":2,\"retail_price\":18000.0,"
              "\"barcode\":\"BOX-1\"},{\"uom_id\":1,\"retail_price\":1500.0}]}");
    // The text carries no zone, so Qt parses it as local time, which makes it comparable with
    // currentDateTime. A UTC time without its mark would be off by the zone's offset and miss the
    // one-minute tolerance wherever that offset is not zero.
    const QDateTime at =
        QDateTime::fromString(QString::fromStdString(row["updated_at"]), Qt::ISODateWithMs);
    EXPECT_TRUE(at.isValid());
    EXPECT_FALSE(QString::fromStdString(row["updated_at"]).endsWith(u'Z'));
    EXPECT_LT(std::abs(at.secsTo(QDateTime::currentDateTime())), 60);

    const Json plain = file.one("SELECT * FROM products WHERE id = 9");
    // These three defaults differ from the values product() sets (40, 5 and Pcs), so they cannot
    // have leaked over from the other row of the same save.
    EXPECT_EQ(plain["stock_level"], 0);
    EXPECT_EQ(plain["min_stock_level"], 10);
    EXPECT_EQ(plain["uom"], "piece");
    EXPECT_TRUE(plain["barcode"].is_null());
    // The units text is written even for a product without units: the same four keys, each null,
    // rather than a null column.
    EXPECT_EQ(plain["units"],
              "{\"base_uom_id\":null,\"base_uom\":null,\"default_sale_uom_id\":null,\"uom_prices\":"
              "null}");
}

TEST_F(OfflineDatabaseTest, SavingAgainReplacesTheRowWhole) {
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari")})));
    CatalogueFile file(path());
    const std::string first = file.one("SELECT updated_at FROM products")["updated_at"];
    // updated_at is stored to the millisecond, so two saves within the same one could carry equal
    // times and fail the last check.
    QThread::msleep(5);
    awaitTask(OfflineDatabase::saveProducts(
        Json::array({product(1, "Sukari nyeupe", {{"sku", nullptr}})})));
    const Json rows = file.rows("SELECT * FROM products");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["name"], "Sukari nyeupe");
    // A null in the new record overwrites SKU-1. Merging only the values that are present would
    // have kept the old one.
    EXPECT_TRUE(rows[0]["sku"].is_null());
    EXPECT_NE(rows[0]["updated_at"], first);
}

TEST_F(OfflineDatabaseTest, ProductsComeBackByNameWithTheirUnitsMerged) {
    // Saved as 2, 1, 3, which is neither the order by id nor by name, so the alphabetical result
    // below must come from the read.
    awaitTask(OfflineDatabase::saveProducts(
        Json::array({product(2, "Mchele"), product(1, "Sukari"), product(3, "Chumvi")})));
    const Json list = awaitTask(OfflineDatabase::getProducts());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "Chumvi");
    EXPECT_EQ(list[2]["name"], "Sukari");
    const Json& p = list[2];
    // The stored text is unpacked into the product's own keys on reading, and the raw column is
    // dropped from the result.
    EXPECT_FALSE(p.contains("units"));
    EXPECT_EQ(p["id"], 1);
    EXPECT_EQ(p["base_uom_id"], 1);
    EXPECT_EQ(p["base_uom"]["name"], "Pcs");
    // The dump shows that the number is still a floating one after its trip through the text; as
    // an integer it would print 1500.
    EXPECT_EQ(p["uom_prices"][1]["retail_price"].dump(), "1500.0");
    EXPECT_EQ(p["price"], 1500.0);
}

TEST_F(OfflineDatabaseTest, LargeCatalogueComesBackWholeInNameOrder) {
    Json list = Json::array();
    for (int i = 0; i < 2500; ++i) {
        char name[32];
        // 7919 shares no factor with 2500, so the product modulo 2500 takes each value from 0 to
        // 2499 once, in a scattered order: i = 1 gives P00419, i = 2 gives P00838. The zero
        // padding makes text order equal to number order.
        std::snprintf(name, sizeof(name), "P%05d", (i * 7919) % 2500);
        list.push_back(product(i + 1, name));
    }
    awaitTask(OfflineDatabase::saveProducts(list));
    const Json back = awaitTask(OfflineDatabase::getProducts());
    ASSERT_EQ(back.size(), 2500u);
    // Position i must hold the name with number i, and its box code must belong to the id in the
    // same row. P00419 has id 2 and needs BOX-2; units merged into the wrong row would show here.
    for (std::size_t i = 0; i < back.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "P%05zu", i);
        ASSERT_EQ(back[i]["name"], name);
        ASSERT_EQ(back[i]["uom_prices"][0]["barcode"],
                  "BOX-" + toText(back[i], "id").toStdString());
    }
}

TEST_F(OfflineDatabaseTest, UnreadableUnitsTextReadsAsAProductWithoutUnits) {
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari")})));
    {
        CatalogueFile file(path());
        // Breaks the text behind the store's back, since a save through OfflineDatabase writes
        // valid JSON.
        file.exec("UPDATE products SET units = 'not json'");
    }
    const Json list = awaitTask(OfflineDatabase::getProducts());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].contains("units"));
    EXPECT_FALSE(list[0].contains("uom_prices"));
    // Codes are read again from the file: the product's own still finds it.
    OfflineDatabase::useFile(path());
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("6201"))));
    // The box code existed nowhere but in the broken text, so it is lost, while 6201 sits in a
    // column of its own and survives.
    EXPECT_FALSE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("BOX-1"))));
}

TEST_F(OfflineDatabaseTest, OneBadRecordFailsAWholeSavedList) {
    // The name column is NOT NULL, so this record cannot be inserted. It stands second, which
    // means the good record has already been handled when the failure comes and has to be rolled
    // back with it.
    Json nameless = {{"id", 5}};
    EXPECT_THROW(
        awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari"), nameless}))),
        OfflineDatabaseError);
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProducts()).empty());
}

// ---- base price ----------------------------------------------------------------

struct PriceCase {
    // Becomes the suffix of the test's name, so it must be unique and hold no spaces or
    // punctuation.
    const char* name;
    Json record;
    double price;
};

// basePrice works on the record alone and needs no file, so these tests do without the application
// fixture.
class BasePriceTest : public ::testing::TestWithParam<PriceCase> {};

TEST_P(BasePriceTest, PricesTheBaseUnit) {
    EXPECT_DOUBLE_EQ(OfflineDatabase::basePrice(GetParam().record), GetParam().price);
}

// Used ahead of kPiece in the cases below, so the first entry and the base unit give different
// prices.
const Json kBox = {{"uom_id", 2}, {"retail_price", 18000}};
const Json kPiece = {{"uom_id", 1}, {"retail_price", 1500}};

// The base unit is matched by its id as text or number: base 1 finds kPiece at 1500 although the
// box comes first. With no base, or an unknown one such as 9, the first entry counts, which is
// 18000. A base unit that is found but has no price gives 0 and does not fall back to the box. The
// record's own price is used when uom_prices is missing or empty, and prices given as text, such
// as 1500.50, are converted.
INSTANTIATE_TEST_SUITE_P(
    Records, BasePriceTest,
    ::testing::Values(
        PriceCase{"BaseUnitNotFirst", {{"base_uom_id", 1}, {"uom_prices", {kBox, kPiece}}}, 1500},
        PriceCase{"NoBaseUnitTakesTheFirst", {{"uom_prices", {kBox, kPiece}}}, 18000},
        PriceCase{
            "TextIdMatchesNumber", {{"base_uom_id", "1"}, {"uom_prices", {kBox, kPiece}}}, 1500},
        PriceCase{"NumberIdMatchesText",
                  {{"base_uom_id", 1},
                   {"uom_prices", {kBox, {{"uom_id", "1"}, {"retail_price", "1500.50"}}}}},
                  1500.5},
        PriceCase{"UnknownBaseTakesTheFirst",
                  {{"base_uom_id", 9}, {"uom_prices", {kBox, kPiece}}},
                  18000},
        PriceCase{"BaseWithoutPriceIsZero",
                  {{"base_uom_id", 1},
                   {"uom_prices", {kBox, {{"uom_id", 1}, {"retail_price", nullptr}}}}},
                  0},
        PriceCase{"WithoutUnitsItsOwnPrice", {{"price", 2500}}, 2500},
        PriceCase{"EmptyUnitsItsOwnPrice", {{"price", "700"}, {"uom_prices", Json::array()}}, 700},
        PriceCase{"NothingAtAll", Json::object(), 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(OfflineDatabaseTest, ProductWithoutUnitsIsCachedAtItsPrice) {
    awaitTask(OfflineDatabase::saveProducts(
        Json::array({Json{{"id", 4}, {"name", "Kalamu"}, {"price", 350}}})));
    CatalogueFile file(path());
    // The integer 350 reads back as 350.0 because the price column holds REAL.
    EXPECT_EQ(file.one("SELECT price FROM products")["price"], 350.0);
}

// ---- codes -------------------------------------------------------------------------

TEST_F(OfflineDatabaseTest, FindsTheProductByItsOwnCodeThenByAUnitCode) {
    // Product 3 takes BOX-2 as its own code, which is also the box code that product() gives to
    // product 2. That is the one clash in this list.
    awaitTask(OfflineDatabase::saveProducts(Json::array(
        {product(1, "Sukari"), product(2, "Mchele"), product(3, "Unga", {{"barcode", "BOX-2"}})})));
    auto own = awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("6202")));
    ASSERT_TRUE(own);
    EXPECT_EQ((*own)["id"], 2);
    // A product's own code wins over another's unit code.
    auto box = awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("BOX-2")));
    ASSERT_TRUE(box);
    EXPECT_EQ((*box)["id"], 3);
    // No product has BOX-1 as its own code, so the search goes on to the unit codes.
    auto unit = awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("BOX-1")));
    ASSERT_TRUE(unit);
    EXPECT_EQ((*unit)["id"], 1);
    EXPECT_EQ((*unit)["uom_prices"][0]["barcode"], "BOX-1");
}

TEST_F(OfflineDatabaseTest, CodeMatchesOnlyWhole) {
    // The second product has an empty code, so the empty search below would find it if blanks were
    // treated as codes.
    awaitTask(OfflineDatabase::saveProducts(Json::array(
        {product(1, "Sukari"), Json{{"id", 2}, {"name", "Bila code"}, {"barcode", ""}}})));
    // In turn the start of a box code, its end, the start of 6201, a different letter case, and
    // nothing at all.
    for (const char* code : {"BOX", "OX-1", "620", "box-1", ""})
        EXPECT_FALSE(awaitTask(OfflineDatabase::getProductByBarcode(QString::fromUtf8(code))))
            << code;
}

TEST_F(OfflineDatabaseTest, CodesFollowEveryWrite) {
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari")})));
    // This lookup comes before the next write on purpose: anything it keeps in memory about BOX-1
    // has to be corrected by that write.
    ASSERT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("BOX-1"))));
    // The box gets a new code and another product arrives after the first lookup.
    Json changed = product(1, "Sukari");
    changed["uom_prices"][0]["barcode"] = "CRATE-1";
    awaitTask(OfflineDatabase::saveProducts(Json::array({changed, product(5, "Maji")})));
    // The product is still there, but the code it gave up must no longer lead to it.
    EXPECT_FALSE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("BOX-1"))));
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("CRATE-1"))));
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("BOX-5"))));
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("6205"))));
    awaitTask(OfflineDatabase::clearAll());
    EXPECT_FALSE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("CRATE-1"))));
    // After a restart the codes are read from the file again.
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(6, "Chai")})));
    OfflineDatabase::useFile(path());
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("BOX-6"))));
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("6206"))));
}

TEST_F(OfflineDatabaseTest, NumericUnitCodeIsFoundAsText) {
    Json p = product(1, "Sukari");
    // Too large for 32 bits, so the code has to be kept as a 64-bit number and turned into text
    // without an exponent or lost digits.
    p["uom_prices"][0]["barcode"] = 6201234500028;
    awaitTask(OfflineDatabase::saveProducts(Json::array({p})));
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("6201234500028"))));
    // The second lookup works from the units text in the file, where the code is still a JSON
    // number, and must convert it just as the save did.
    OfflineDatabase::useFile(path());
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("6201234500028"))));
}

// "P" and 7 as "P7" (built by appending: g++ 12 at -O3 warns falsely on
// a literal added to a number's text).
std::string tagged(const char* prefix, int id) {
    std::string s(prefix);
    s += std::to_string(id);
    return s;
}

// Products whose codes meet in every way a lookup has to settle: shared own
// codes, an own code that is another's unit code, shared unit codes, blanks,
// letter case, numbers, empty and missing codes, ids out of saving order.
Json codeFixture() {
    // Builds one entry per code, with unit ids counting up from 2. The list is taken by value
    // because the loop binds to its elements without const.
    auto units = [](Json codes) {
        Json list = Json::array();
        int uom = 2;
        for (Json& c : codes)
            list.push_back({{"uom_id", uom++}, {"retail_price", 100}, {"barcode", c}});
        // A stray text among the objects, present in each list made here, which a lookup has to
        // step over.
        list.push_back("not an entry");
        return list;
    };
    Json list = Json::array();
    // The code is passed as Json and not as a string, so that null and a plain number can be given
    // too.
    auto add = [&](int id, Json barcode, Json unitCodes) {
        list.push_back({{"id", id},
                        {"name", tagged("P", id)},
                        {"barcode", barcode},
                        {"uom_prices", units(std::move(unitCodes))}});
    };
    // Saved before product 10 with the same own code, so picking the first row saved would answer
    // 30 where the lowest id, 10, is expected.
    add(30, "SHARED", Json::array({"BOX-30", "CASE"}));
    add(10, "SHARED", Json::array({"BOX-10"}));
    // Its own code is a unit code of 30, and box-30 differs from that code in letter case alone.
    add(20, "BOX-30", Json::array({"CASE", "box-30"}));
    add(40, "Trail ", Json::array({" Lead", "CASE "}));
    // An empty own code, then an empty, a null and a numeric unit code: the first three must not
    // be findable, the number must.
    add(50, "", Json::array({"", nullptr, 6201234500028}));
    // A fraction and a boolean as codes. What they answer is not spelled out later; both ways of
    // looking up just have to agree on 1500.0, 1500 and true.
    add(60, nullptr, Json::array({1500.0, true, "SHARED"}));
    add(70, 6201234500035, Json::array());
    // The lowest id in the list, added after higher ones, with a unit code outside ASCII.
    add(5, "mixed Case", Json::array({"Ünïcode-箱"}));
    list.push_back({{"id", 80}, {"name", "No units"}, {"barcode", "NU-80"}, {"price", 5}});
    return list;
}

// Besides real codes the list holds near misses: trimmed forms, parts of codes, the SQL wildcards
// % and _, and the word null, which must not find a code that is JSON null.
const char* const kFixtureCodes[] = {
    "SHARED",        "BOX-30",     "BOX-10",     "box-30",  "CASE",
    "CASE ",         "Trail ",     "Trail",      " Lead",   "Lead",
    "6201234500028", "1500.0",     "1500",       "true",    "6201234500035",
    "mixed Case",    "mixed case", "Ünïcode-箱", "NU-80",   "BOX",
    "ASE",           "%",          "_",          "unknown", " ",
    "null"};

// The id each code finds, the rows read one by one or the table asked.
std::vector<std::string> answers(bool fromRows) {
    // The switch is static, so it stays set for later lookups until it is put back after the loop.
    OfflineDatabase::readCodesFromRowsForTests(fromRows);
    std::vector<std::string> found;
    for (const char* code : kFixtureCodes) {
        const auto p = awaitTask(OfflineDatabase::getProductByBarcode(QString::fromUtf8(code)));
        std::string answer(code);
        answer += " -> ";
        // The whole product goes into the answer, not just its id, so the two ways must also
        // return the same content. The code in front tells which lookup differs when a comparison
        // fails.
        answer += p ? p->dump() : "none";
        found.push_back(std::move(answer));
    }
    OfflineDatabase::readCodesFromRowsForTests(false);
    return found;
}

// The table fills in the background, so the wait has to keep the event loop turning, which the
// macro does for up to ten seconds. The macro leaves the function on failure, hence void.
void awaitCodeTable() {
    QTRY_VERIFY_WITH_TIMEOUT(OfflineDatabase::codeTableReady(), 10000);
}

TEST_F(OfflineDatabaseTest, CodeTableIsReadyWithoutALookupAndAnswersAsTheRowsDo) {
    const Json fixture = codeFixture();
    awaitTask(OfflineDatabase::saveProducts(fixture));
    // Opened again, as on the next start: the codes are read from the file
    // with no lookup asking for them.
    OfflineDatabase::useFile(path());
    EXPECT_FALSE(OfflineDatabase::codeTableReady());
    // Reads customers, so the file gets opened without a code being asked for.
    touch();
    awaitCodeTable();
    // The answers read from the rows serve as the reference, and the table is measured against
    // them.
    const std::vector<std::string> fromRows = answers(true);
    EXPECT_EQ(answers(false), fromRows);
    // Some of what the rows say, spelled out.
    auto idOf = [](const char* code) {
        const auto p = awaitTask(OfflineDatabase::getProductByBarcode(QString::fromUtf8(code)));
        // 0 stands for no product, which works because no id in the fixture is 0.
        return p ? (*p)["id"].get<int>() : 0;
    };
    EXPECT_EQ(idOf("SHARED"), 10);         // the lowest id of two own codes
    EXPECT_EQ(idOf("BOX-30"), 20);         // an own code before another's unit code
    EXPECT_EQ(idOf("CASE"), 20);           // the lowest id of two unit codes
    EXPECT_EQ(idOf("box-30"), 20);         // letter case counts
    EXPECT_EQ(idOf("Trail"), 0);           // blanks count
    EXPECT_EQ(idOf("6201234500028"), 50);  // a numeric unit code, as text
    EXPECT_EQ(idOf("6201234500035"), 70);  // a numeric own code, as text
    EXPECT_EQ(idOf("Ünïcode-箱"), 5);

    // Written while the table is in use: the same answers again.
    Json changed = fixture;
    // Indexes follow the order of saving, not the ids: 0 is product 30 and 2 is product 20.
    changed[0]["barcode"] = "NEW-30";                  // 30 gives up a shared code
    changed[2]["uom_prices"][1]["barcode"] = "CRATE";  // 20 gives up CASE
    changed.push_back({{"id", 1}, {"name", "P1"}, {"barcode", "CASE"}});
    awaitTask(OfflineDatabase::saveProducts(changed));
    const std::vector<std::string> afterWrite = answers(true);
    EXPECT_EQ(answers(false), afterWrite);
    // Product 1 has CASE as its own code, which beats the unit codes of the same text.
    EXPECT_EQ(idOf("CASE"), 1);
    EXPECT_EQ(idOf("NEW-30"), 30);
    EXPECT_EQ(idOf("CRATE"), 20);

    // A list that rolls back leaves no code behind.
    EXPECT_THROW(awaitTask(OfflineDatabase::saveProducts(Json::array(
                     {Json{{"id", 2}, {"name", "P2"}, {"barcode", "GONE"}}, Json{{"id", 3}}}))),
                 OfflineDatabaseError);
    // Product 2 was valid and came first, so its code must be undone along with its row when
    // product 3 fails for want of a name.
    EXPECT_EQ(idOf("GONE"), 0);
    awaitTask(OfflineDatabase::clearAll());
    EXPECT_EQ(idOf("NU-80"), 0);
    // Clearing leaves an empty table in use; it does not have to be built again from the file.
    EXPECT_TRUE(OfflineDatabase::codeTableReady());
}

TEST_F(OfflineDatabaseTest, WritesWhileTheTableIsReadAreFoundToo) {
    // Enough rows for many slices; pages written right after opening land
    // between slices, some before the build reaches their ids, some after.
    Json many = Json::array();
    for (int id = 1; id <= 12000; ++id)
        many.push_back({{"id", id}, {"name", "P"}, {"barcode", tagged("C", id)}});
    awaitTask(OfflineDatabase::saveProducts(many));
    OfflineDatabase::useFile(path());
    touch();
    // The first row, one in the middle, one near the end, and an id that is not in the file yet.
    for (int id : {1, 6000, 11999, 20000}) {
        awaitTask(OfflineDatabase::saveProducts(
            Json::array({{{"id", id},
                          {"name", "Q"},
                          {"barcode", tagged("N", id)},
                          {"uom_prices", {{{"uom_id", 1}, {"barcode", tagged("U", id)}}}}}})));
    }
    // Waiting comes after the writes, so that they have the chance to land while the table is
    // still being built.
    awaitCodeTable();
    for (int id : {1, 6000, 11999, 20000}) {
        for (const std::string& code : {tagged("N", id), tagged("U", id)}) {
            const auto p =
                awaitTask(OfflineDatabase::getProductByBarcode(QString::fromStdString(code)));
            ASSERT_TRUE(p) << code;
            EXPECT_EQ((*p)["id"], id);
        }
        // The old code must be gone too. A build that had read the row before the write, or reads
        // an old copy after it, would bring C1 back. For 20000 no such code ever existed.
        EXPECT_FALSE(awaitTask(
            OfflineDatabase::getProductByBarcode(QString::fromStdString(tagged("C", id)))));
    }
    // A row that no write touched, to show that the interrupted build still covered the rest.
    const auto kept = awaitTask(OfflineDatabase::getProductByBarcode(QStringLiteral("C7777")));
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["id"], 7777);
}

// ---- stock -----------------------------------------------------------------------

TEST_F(OfflineDatabaseTest, LowStockIsAtOrBelowTheWarningLevel) {
    awaitTask(OfflineDatabase::saveProducts(
        Json::array({product(1, "Ten", {{"stock_level", 10}, {"min_stock_level", 10}}),
                     product(2, "Eleven", {{"stock_level", 11}, {"min_stock_level", 10}}),
                     product(3, "Unknown", {{"stock_level", 0}})})));
    // Stores a null level. In SQL a comparison with null is not true, so unknown stock is not
    // reported as low, although the 0 saved before would have been.
    awaitTask(OfflineDatabase::setStock(3, std::nullopt));
    const Json low = awaitTask(OfflineDatabase::getLowStock());
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0]["name"], "Ten");
    // This read hands out the units as the stored text, unlike getProducts, which merges them into
    // the product.
    EXPECT_TRUE(low[0]["units"].is_string());
}

TEST_F(OfflineDatabaseTest, SetStockChangesOneRowOnly) {
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "A"), product(2, "B")})));
    awaitTask(OfflineDatabase::setStock(1, 3));
    // An id without a row is no error and must not create one; the count at the end checks that.
    awaitTask(OfflineDatabase::setStock(99, 7));
    CatalogueFile file(path());
    EXPECT_EQ(file.one("SELECT stock_level FROM products WHERE id = 1")["stock_level"], 3);
    EXPECT_EQ(file.one("SELECT stock_level FROM products WHERE id = 2")["stock_level"], 40);
    EXPECT_EQ(file.rows("SELECT id FROM products").size(), 2u);
}

// ---- customers -------------------------------------------------------------------

TEST_F(OfflineDatabaseTest, CustomersByNameWithZeroDefaults) {
    // Saved in reverse, so both the order by name and the order by id would have to come from the
    // read; Amina first is what the test expects.
    awaitTask(OfflineDatabase::saveCustomers(Json::array(
        {Json{{"id", 2}, {"name", "Baraka"}, {"balance", 45000}, {"credit_limit", 200000}},
         Json{{"id", 1}, {"name", "Amina"}, {"phone", "+255712000001"}, {"tin", "123"}}})));
    const Json list = awaitTask(OfflineDatabase::getCustomers());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Amina");
    EXPECT_EQ(list[0]["balance"], 0.0);
    EXPECT_EQ(list[0]["credit_limit"], 0.0);
    EXPECT_EQ(list[0]["tin"], "123");
    EXPECT_EQ(list[1]["balance"], 45000.0);
    // The record does not carry this mark, the save sets it.
    EXPECT_EQ(list[1]["synced"], 1);
}

// ---- emptying ---------------------------------------------------------------------

TEST_F(OfflineDatabaseTest, ClearAllEmptiesTheFourTables) {
    awaitTask(OfflineDatabase::clearAll());  // an empty file
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari")})));
    awaitTask(OfflineDatabase::saveCustomers(Json::array({Json{{"id", 1}, {"name", "Amina"}}})));
    {
        CatalogueFile file(path());
        file.exec("INSERT INTO invoices (invoice_number) VALUES ('INV-1')");
        file.exec(
            "INSERT INTO sync_queue (table_name, operation, data) VALUES ('x', 'insert', '{}')");
    }
    // Taken after the first clear of this test, so the check is on the step of one and not on an
    // absolute number.
    const quint64 before = OfflineDatabase::clearCount();
    awaitTask(OfflineDatabase::clearAll());
    EXPECT_EQ(OfflineDatabase::clearCount(), before + 1);
    CatalogueFile file(path());
    for (const char* table : {"products", "customers", "invoices", "sync_queue"})
        EXPECT_TRUE(file.rows(std::string("SELECT * FROM ") + table).empty()) << table;
}

TEST_F(OfflineDatabaseTest, ClearAllIsOneTransaction) {
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari")})));
    {
        // The last table cannot be emptied: nothing is.
        CatalogueFile file(path());
        file.exec(
            "CREATE TRIGGER keep BEFORE DELETE ON sync_queue BEGIN SELECT RAISE(ABORT, 'kept'); "
            "END");
        // A row trigger fires for rows that are really deleted, so without this row the delete
        // would pass and nothing would abort.
        file.exec(
            "INSERT INTO sync_queue (table_name, operation, data) VALUES ('x', 'insert', '{}')");
    }
    EXPECT_THROW(awaitTask(OfflineDatabase::clearAll()), OfflineDatabaseError);
    CatalogueFile file(path());
    // The product is still there although the clear failed: whatever had been deleted before the
    // abort was rolled back.
    EXPECT_EQ(file.rows("SELECT id FROM products").size(), 1u);
}

TEST_F(OfflineDatabaseTest, AnotherBusinessSigningInEmptiesTheCatalogue) {
    // Emptying the catalogue is hooked into the tenant switch by the start steps, so without them
    // switchTo would have nothing to call.
    installStartSteps();
    ASSERT_TRUE(TenantCache::clearer);
    awaitTask(OfflineDatabase::saveProducts(Json::array({product(1, "Sukari")})));
    awaitTask(TenantCache::switchTo(5));
    // The first business to be named keeps what is cached. The change from 5 to 7 is what empties
    // it.
    EXPECT_EQ(awaitTask(OfflineDatabase::getProducts()).size(), 1u);
    awaitTask(TenantCache::switchTo(7));
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProducts()).empty());
    StartSequence::reset();
}

// ---- network --------------------------------------------------------------------------

TEST_F(OfflineDatabaseTest, OfflineOnlyWithoutAnyNetwork) {
    auto fake = std::make_shared<fakes::FakeConnectivity>();
    platform::Registry::set<platform::Connectivity>(fake);
    fake->status = platform::NetworkStatus::Disconnected;
    // Disconnected is the one state here that counts as offline. Local and Unknown count as
    // online, so a doubtful state still lets a request be tried.
    EXPECT_FALSE(awaitTask(OfflineDatabase::isOnline()));
    fake->status = platform::NetworkStatus::Local;
    EXPECT_TRUE(awaitTask(OfflineDatabase::isOnline()));
    fake->status = platform::NetworkStatus::Unknown;
    EXPECT_TRUE(awaitTask(OfflineDatabase::isOnline()));
    // The registry is shared by the whole process, so the fake is taken out again before the next
    // test.
    platform::Registry::set<platform::Connectivity>(std::shared_ptr<platform::Connectivity>());
}

}  // namespace
}  // namespace norix
