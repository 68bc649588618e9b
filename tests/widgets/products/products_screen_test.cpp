// The product list through the real screen against the test back-end:
// what each card shows, the search and the category chips, who sees which
// buttons, the barcode view, and loads that overlap or come back partial.
#include "app/screens/products/products_screen.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <atomic>
#include <memory>

#include "app/screens/purchasing/restock_sheet.h"
#include "app/services/tasks.h"
#include "tests/widgets/products/products_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Each record bends one field. Product 1 lists the 14000 price of unit 4 before the 1500.0 of its
// base unit 5, so taking the first price would show. Product 3 carries its category and stock as
// texts and has no prices. Product 4 has a name that ends in a blank, no stock and an empty price
// list. Other tests lean on these details, so a change here moves their expected values too.
Json catalogue() {
    return parseJson(std::string_view(R"([
      {"id": 1, "name": "Fresh milk", "category_id": 2, "barcode": "620001", "purchase_price": 1100,
       "stock_level": 9, "base_uom_id": 5,
       "uom_prices": [{"uom_id": 4, "retail_price": 14000}, {"uom_id": 5, "retail_price": 1500.0}]},
      {"id": 2, "name": "Milk powder", "category_id": 1, "stock_level": 10,
       "uom_prices": [{"uom_id": 1, "retail_price": 8000}]},
      {"id": 3, "name": "Sukari", "category_id": "2", "stock_level": "40.5"},
      {"id": 4, "name": "Soda milkshake ", "category_id": 2, "uom_prices": []}
    ])"))
        .value();
}

// The ids match the category_id values of catalogue() and become the chip keys, such as
// "category-2" for Drinks.
Json categories() {
    return parseJson(
               std::string_view(R"([{"id": 1, "name": "Dry goods"}, {"id": 2, "name": "Drinks"}])"))
        .value();
}

class ProductsScreenTest : public testing::ProductsViewTest {};

// Looks through the rows of the index and not through shown(), so the place of a card in the list
// does not matter. A missing id throws, which ends the test as failed at that point.
const ProductListRow& rowOf(ProductsScreen* s, int id) {
    for (const ProductListRow& r : s->index().rows())
        if (r.key == QStringLiteral("product-") + QString::number(id)) return r;
    throw std::runtime_error("no such row");
}

TEST_F(ProductsScreenTest, CardsShowPricesCostsAndStockInTheSharedFormats) {
    signInWith({"inventory.view"});
    answerCatalogue(catalogue(), categories());
    auto* screen = openLoaded();
    // The names come in the order of the answer, and the blank at the end of the last one is kept.
    EXPECT_EQ(shownNames(screen),
              (QStringList{"Fresh milk", "Milk powder", "Sukari", "Soda milkshake "}));
    // base_uom_id 5 picks the second entry, 1500.0; the first entry would give TSh 14,000.
    EXPECT_EQ(rowOf(screen, 1).price, "TSh 1,500");  // the base unit's
    // This record names no base unit, so its only unit price is the one shown.
    EXPECT_EQ(rowOf(screen, 2).price, "TSh 8,000");
    EXPECT_EQ(rowOf(screen, 3).price, "TSh 0");  // no units
    EXPECT_EQ(rowOf(screen, 1).cost, QStringLiteral("TSh 1,100"));
    // Without a purchase_price the cost stays unset, which is different from a cost of TSh 0.
    EXPECT_FALSE(rowOf(screen, 2).cost);
    // 9 and 10 lie on the two sides of the limit, so a limit or comparison that is off by one
    // fails here.
    EXPECT_TRUE(rowOf(screen, 1).low);   // 9: red
    EXPECT_FALSE(rowOf(screen, 2).low);  // 10: grey
    EXPECT_EQ(rowOf(screen, 1).stock, "9");
    // The text "40.5" is read as a number and gets two decimals, while a whole amount such as 9
    // gets none.
    EXPECT_EQ(rowOf(screen, 3).stock, "40.50");
    // Product 4 has no stock_level at all and reads as 0.
    EXPECT_EQ(rowOf(screen, 4).stock, "0");
    EXPECT_TRUE(screen->pointOf(QStringLiteral("product-1")));
    // The list's painting of every card runs without fault.
    screen->grab();
}

// Decimal amounts as the back-end writes them ("3500.0", "120.0") show as the
// till shows them.
TEST_F(ProductsScreenTest, DecimalAmountsShowWholeAndGrouped) {
    signInWith({"inventory.view"});
    // Numbers and texts are mixed on purpose: 120.0 and 3500.0 are JSON numbers, while "2800.00",
    // "1250.0" and "1234567.5" are strings. Both kinds have to end in the same format.
    answerCatalogue(parseJson(std::string_view(R"([
      {"id": 1, "name": "Sugar 1kg", "stock_level": 120.0, "purchase_price": "2800.00",
       "uom_prices": [{"uom_id": 1, "retail_price": 3500.0}]},
      {"id": 2, "name": "Rice", "stock_level": "1250.0",
       "uom_prices": [{"uom_id": 1, "retail_price": "1234567.5"}]}
    ])"))
                        .value());
    auto* screen = openLoaded();
    EXPECT_EQ(rowOf(screen, 1).price, "TSh 3,500");
    EXPECT_EQ(rowOf(screen, 1).cost, QStringLiteral("TSh 2,800"));
    EXPECT_EQ(rowOf(screen, 1).stock, "120");
    // Prices show no decimals, so 1234567.5 is rounded up to 1,234,568 and not cut to 1,234,567.
    EXPECT_EQ(rowOf(screen, 2).price, "TSh 1,234,568");
    // The fraction of "1250.0" is zero and is dropped, unlike that of the "40.5" in catalogue(),
    // which shows as 40.50.
    EXPECT_EQ(rowOf(screen, 2).stock, "1,250");
    screen->grab();
}

TEST_F(ProductsScreenTest, SearchIsOnTheNameUntrimmedAndCombinesWithTheCategory) {
    signInWith({"inventory.view"});
    answerCatalogue(catalogue(), categories());
    auto* screen = openLoaded();
    auto* search = requireByKey<QLineEdit>(QStringLiteral("products-search"), screen);
    // The capitals find names written in small letters, so the match ignores case. The keys reach
    // the field one by one, as a user's typing would.
    QTest::keyClicks(search, QStringLiteral("MILK"));
    EXPECT_EQ(shownNames(screen), (QStringList{"Fresh milk", "Milk powder", "Soda milkshake "}));
    // The blank is added to the text already there, which makes it "MILK ". "Fresh milk" ends
    // right after the k, and in "Soda milkshake " an s follows it, so only "Milk powder" still
    // matches. A search that trimmed its text would keep all three.
    QTest::keyClicks(search, QStringLiteral(" "));
    EXPECT_EQ(shownNames(screen), (QStringList{"Milk powder"}));  // "milk " inside the name only
    search->clear();
    // 620001 is the barcode of product 1, so an empty list shows that the field was not looked at.
    QTest::keyClicks(search, QStringLiteral("620001"));  // codes are not searched here
    EXPECT_TRUE(shownNames(screen).isEmpty());
    // The field is emptied first so that the next check sees the category filter alone.
    search->clear();

    press("category-2", screen);
    // Sukari carries its category as the text "2" and still belongs to chip 2.
    EXPECT_EQ(shownNames(screen), (QStringList{"Fresh milk", "Sukari", "Soda milkshake "}));
    QTest::keyClicks(search, QStringLiteral("milk"));
    // Both filters hold at once: "Milk powder" matches the text but is in category 1.
    EXPECT_EQ(shownNames(screen), (QStringList{"Fresh milk", "Soda milkshake "}));
    press("category-2", screen);  // pressing the chosen chip keeps it
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("category-2"), screen)->isChecked());
    press("category-all", screen);
    // The search text "milk" is still in the field, so going back to all categories gives three
    // names and not four.
    EXPECT_EQ(shownNames(screen), (QStringList{"Fresh milk", "Milk powder", "Soda milkshake "}));
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("category-all"), screen)->isChecked());
}

TEST_F(ProductsScreenTest, ButtonsFollowPermissions) {
    // Each case lists the permissions of the user and which of the three buttons those must bring.
    // The last one has inventory.availability in place of inventory.view, and the list still has
    // to load with it.
    const struct {
        std::vector<std::string> keys;
        bool add, edit, restock;
    } cases[] = {
        {{"inventory.view"}, false, false, false},
        {{"inventory.view", "catalog.manage"}, true, true, false},
        {{"inventory.availability", "purchase.create"}, false, false, true},
    };
    // Every pass signs in again before it opens a new screen on the same navigator. The earlier
    // screens are not popped, so the lookup of the add button names its screen as root; without
    // that it could find the button of another pass.
    for (const auto& c : cases) {
        signInWith(c.keys);
        answerCatalogue(catalogue());
        auto* screen = openLoaded();
        EXPECT_EQ(findByKey(QStringLiteral("products-add"), screen) != nullptr, c.add);
        // The buttons on a card are asked for by their point in the list and not as widgets. No
        // point means that the card does not offer the button.
        EXPECT_EQ(screen->pointOf(QStringLiteral("product-edit-1")).has_value(), c.edit);
        EXPECT_EQ(screen->pointOf(QStringLiteral("product-restock-1")).has_value(), c.restock);
        // The barcode button is there in every case, as it needs none of the permissions that
        // vary.
        EXPECT_TRUE(screen->pointOf(QStringLiteral("product-barcode-1")));
    }
}

TEST_F(ProductsScreenTest, BarcodeViewShowsTheCodeOrSaysThereIsNone) {
    signInWith({"inventory.view"});
    answerCatalogue(catalogue());
    auto* screen = openLoaded();
    // Product 1 has a barcode in catalogue() and product 2 has none, which gives the two forms of
    // the text and of the box.
    const struct {
        const char* key;
        const char* line;
        const char* box;
    } cases[] = {{"product-barcode-1", "Barcode: 620001", "620001"},
                 {"product-barcode-2", "Barcode: N/A", "NO BARCODE"}};
    for (const auto& c : cases) {
        clickAt(screen->list(), *screen->pointOf(QString::fromLatin1(c.key)));
        auto* dialog = waitFor<QDialog>("barcode-dialog");
        EXPECT_EQ(labelText("barcode-text", dialog), QString::fromLatin1(c.line));
        auto* box = requireByKey<QLabel>(QStringLiteral("barcode-box"), dialog);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.box));
        EXPECT_TRUE(box->font().bold());
        EXPECT_EQ(box->font().pointSize(), 20);
        press("barcode-close", dialog);
        // The dialog has to be gone before the next pass, or waitFor could return the old one and
        // the checks would read the previous product's code.
        QTRY_VERIFY(!findByKey<QDialog>(QStringLiteral("barcode-dialog")));
    }
}

TEST_F(ProductsScreenTest, HostileRecordsShowLiterally) {
    signInWith({"inventory.view", "catalog.manage"});
    const QString longName(2000, QLatin1Char('x'));
    Json rows = Json::array();
    rows.push_back({{"id", 1}, {"name", "<b>Bold</b> & <i>co</i>"}, {"uom_prices", "not a list"}});
    // Here uom_prices is a list, but none of its entries is an object: a number, a text and a
    // null. The name of 2000 letters tries the painting of the card as well.
    rows.push_back(
        {{"id", 2}, {"name", longName.toStdString()}, {"uom_prices", {1, "x", nullptr}}});
    // The id, the base unit and the price are all texts, and the name is a number. The unit "7"
    // must still be matched to the base unit "7" to give the price of 2500.
    rows.push_back({{"id", "3"},
                    {"name", 42},
                    {"stock_level", "lots"},
                    {"purchase_price", "12,000"},
                    {"base_uom_id", "7"},
                    {"uom_prices", {{{"uom_id", "7"}, {"retail_price", "2500"}}}}});
    // This entry is no object at all, yet it counts as a row: the size checked below is 4, not 3.
    rows.push_back("not a product");
    // Not every entry in these braces is a pair of name and value, so they build a list: the inner
    // list "id", "x", then the number 5, then an object without an id. None of them is a usable
    // category, and the products must load all the same.
    answerCatalogue(rows, Json{{"id", "x"}, 5, {{"name", "No id"}}});
    auto* screen = openLoaded();
    ASSERT_EQ(screen->index().size(), 4);
    EXPECT_EQ(rowOf(screen, 1).name, "<b>Bold</b> & <i>co</i>");
    // A uom_prices that is a text and not a list counts as having no prices.
    EXPECT_EQ(rowOf(screen, 1).price, "TSh 0");
    EXPECT_EQ(rowOf(screen, 2).name, longName);
    EXPECT_EQ(rowOf(screen, 3).name, "42");
    EXPECT_EQ(rowOf(screen, 3).price, "TSh 2,500");
    // Amounts that do not read as numbers are shown as written, never as 0.
    EXPECT_EQ(rowOf(screen, 3).cost, QStringLiteral("TSh 12,000"));
    // The text is shown as it came, while the low mark needs a number and takes 0, which is under
    // the limit.
    EXPECT_EQ(rowOf(screen, 3).stock, "lots");
    EXPECT_TRUE(rowOf(screen, 3).low);  // unreadable stock reads as 0
    screen->grab();
    // Editing a hostile record opens with its texts as they are.
    clickAt(screen->list(), *screen->pointOf(QStringLiteral("product-edit-1")));
    auto* dialog = waitFor<ProductDialog>("product-dialog");
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("product-name"), dialog)->text(),
              "<b>Bold</b> & <i>co</i>");
    // The record has no readable price, so the field stays empty; a 0 there could be saved as if
    // it were the price.
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("product-price"), dialog)->text(), "");
    dialog->reject();
    QTRY_VERIFY(!findByKey<ProductDialog>(QStringLiteral("product-dialog")));
}

TEST_F(ProductsScreenTest, AnOlderLoadEndingLastNeverReplacesANewerOne) {
    signInWith({"inventory.view"});
    Answer slow =
        Answer::json(200, {{"data", {{{"id", 1}, {"name", "Old list"}}}}, {"last_page", 1}});
    // The delay holds the first answer back long enough for the second load to start and end
    // before it.
    slow.delayMs = 900;
    Answer fresh =
        Answer::json(200, {{"data", {{{"id", 2}, {"name", "New list"}}}}, {"last_page", 1}});
    // The answers go out in the order of the requests, so the slow one belongs to the load that
    // starts when the screen is pushed.
    backend.answerSequence("GET", "/products", {slow, fresh});
    backend.answerJson("GET", "/categories", 200, Json::array());
    // openLoaded() does not fit here, since it waits for loading to end and the two loads would
    // then not overlap.
    auto* screen = new ProductsScreen();
    nav->push(screen);
    // The first request must have reached the back-end before the second load starts, or the
    // second load could be given the slow answer and the test would prove nothing.
    QTRY_COMPARE(backend.requestsTo("GET", "/products").size(), 1u);
    awaitTask(screen->loadData());
    EXPECT_EQ(shownNames(screen), (QStringList{"New list"}));
    // 1200 ms is longer than the 900 ms delay, so the late answer has had the time to arrive and
    // be dropped before the list is read again.
    QTest::qWait(1200);  // the slow first answer has come and gone
    EXPECT_EQ(shownNames(screen), (QStringList{"New list"}));
}

TEST_F(ProductsScreenTest, APageFailingMidCatalogueKeepsTheFullerList) {
    signInWith({"inventory.view"});
    // Builds one page with count items whose ids start at from; last is the number of pages that
    // the answer claims.
    const auto page = [](int from, int count, int last) {
        Json rows = Json::array();
        for (int i = from; i < from + count; ++i)
            rows.push_back({{"id", i}, {"name", "Item " + std::to_string(i)}});
        return Answer::json(200, {{"data", rows}, {"last_page", last}});
    };
    // The handler keeps its own share of the counter, so the counter lives as long as the handler
    // does.
    auto counted = std::make_shared<std::atomic<int>>(0);
    backend.handle("GET", "/products", [&, counted](const RecordedRequest& r) {
        const int calls = ++*counted;
        const int p = std::stoi(r.queryValue("page"));
        // The first load uses calls 1 to 3 and gets every page. From the fourth call on page 2
        // fails, so the second load gets page 1 and then meets the fault.
        if (calls > 3 && p == 2) return Answer::json(500, {{"message", "Server Error"}});
        // Page 2 starts at (2 - 1) * 200 + 1 = 201. Pages 1 and 2 hold 200 items each and page 3
        // holds 50, which gives the 450 expected below.
        return page((p - 1) * 200 + 1, p == 3 ? 50 : 200, 3);
    });
    backend.answerJson("GET", "/categories", 200, categories());
    auto* screen = openLoaded();
    ASSERT_EQ(screen->index().size(), 450);
    awaitTask(screen->loadData());
    EXPECT_EQ(screen->index().size(), 450);  // the first page alone does not replace it
    ASSERT_TRUE(bar());
    EXPECT_TRUE(bar()->isError());
    EXPECT_EQ(bar()->text(), "Error loading products: Not every product could be loaded.");
    // Page 3 was asked for together with page 2 and is not applied; nothing
    // is asked for after the fault.
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 6u);
}

TEST_F(ProductsScreenTest, AFirstLoadCutShortShowsWhatCameAndSaysSo) {
    signInWith({"inventory.view"});
    // The first answer promises two pages, and the second page comes with status 200 but an empty
    // body. A good status alone is not enough: a page that cannot be read counts as failed.
    backend.answerSequence(
        "GET", "/products",
        {Answer::json(200, {{"data", {{{"id", 1}, {"name", "First"}}}}, {"last_page", 2}}),
         Answer::text(200, "")});
    backend.answerJson("GET", "/categories", 200, categories());
    auto* screen = openLoaded();
    // No fuller list is held yet, so the part that came is shown. With a fuller list already
    // loaded, the same fault leaves that list in place.
    EXPECT_EQ(shownNames(screen), (QStringList{"First"}));
    ASSERT_TRUE(bar());
    EXPECT_TRUE(bar()->isError());
    EXPECT_EQ(bar()->text(), "Error loading products: Not every product could be loaded.");
}

TEST_F(ProductsScreenTest, FailedCategoriesKeepTheChipsHeld) {
    signInWith({"inventory.view"});
    backend.answerJson("GET", "/products", 200, {{"data", catalogue()}, {"last_page", 1}});
    // Only the categories change between the two loads; the products answer stays good, so the
    // message can come from the categories alone.
    backend.answerSequence(
        "GET", "/categories",
        {Answer::json(200, {{"data", categories()}}), Answer::json(500, {{"message", "down"}})});
    auto* screen = openLoaded();
    // The chip has to be there before the failing load, or finding it afterwards would not show
    // that it was kept.
    ASSERT_TRUE(findByKey(QStringLiteral("category-2"), screen));
    awaitTask(screen->loadData());
    EXPECT_EQ(screen->state().categories, categories());
    EXPECT_TRUE(findByKey(QStringLiteral("category-2"), screen));
    ASSERT_TRUE(bar());
    EXPECT_EQ(bar()->text(), "Error loading products: The categories could not be loaded.");
}

TEST_F(ProductsScreenTest, FailedLoadsShowTheirTextAndKeepTheList) {
    signInWith({"inventory.view"});
    answerCatalogue(catalogue());
    auto* screen = openLoaded();
    // This replaces the good answer for the loads that follow; the list held now came from the
    // first one.
    backend.answer("GET", "/products", Answer::dropped());
    awaitTask(screen->loadData());
    EXPECT_EQ(screen->index().size(), 4);
    ASSERT_TRUE(bar());
    // Only the start is compared, as the rest of the text describes the network error.
    EXPECT_TRUE(bar()->text().startsWith("Error loading products: "))
        << bar()->text().toStdString();

    // A load without a token must leave the list alone too.
    awaitTask(ApiService::clearToken());
    awaitTask(screen->loadData());
    EXPECT_EQ(screen->index().size(), 4);
}

TEST_F(ProductsScreenTest, CancellingTheDialogShowsNothingAndDoesNotReload) {
    signInWith({"inventory.view", "catalog.manage"});
    answerCatalogue(catalogue());
    backend.answerJson("GET", "/uoms", 200, {{"data", Json::array()}});
    auto* screen = openLoaded();
    press("products-add", screen);
    auto* dialog = waitFor<ProductDialog>("product-dialog");
    EXPECT_TRUE(dialog->isNew());
    press("product-cancel", dialog);
    QTRY_VERIFY(!findByKey<ProductDialog>(QStringLiteral("product-dialog")));
    // A request that must not happen cannot be waited for, so the test gives a reload some time to
    // show itself and then counts. The one request is that of the first load.
    QTest::qWait(100);
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 1u);
    EXPECT_FALSE(bar());
}

TEST_F(ProductsScreenTest, RestockThatSavesNothingLeavesTheList) {
    signInWith({"inventory.view", "purchase.create"});
    answerCatalogue(catalogue());
    auto* screen = openLoaded();
    auto finished = std::make_shared<bool>(false);
    // The lambda captures nothing and takes all it needs as parameters. A coroutine copies its
    // parameters into its own frame, but captures stay in the lambda object, which may be gone
    // when the coroutine resumes.
    auto restocking = [](ProductsScreen* s, Json product,
                         std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await s->restock(std::move(product));
        *done = true;
    };
    // restock() does not end while the sheet is open, so waiting for it here would keep the test
    // from ever reaching the line that closes the sheet.
    startDetached(restocking(screen, catalogue()[0], finished), QStringLiteral("restock"));
    // The sheet opens over the list; closing it saves nothing.
    RestockSheet* sheet = nullptr;
    QTRY_VERIFY((sheet = findByKey<RestockSheet>(QStringLiteral("restock-sheet"))) != nullptr);
    sheet->reject();
    // The requests are counted only after restock() has returned, so a reload made inside it would
    // be seen.
    QTRY_VERIFY(*finished);
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 1u);
}

}  // namespace
}  // namespace norix
