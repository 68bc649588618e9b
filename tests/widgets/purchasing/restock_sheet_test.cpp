// Restocking one product from the bottom sheet against the demo shop.
#include "app/screens/purchasing/restock_sheet.h"

#include <QComboBox>
#include <QLabel>

#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/purchasing/restock_product.h"
#include "tests/widgets/purchasing/purchasing_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Id 3 must be a product the demo shop already holds, since the tests read shop.stockOf(3). Stock,
// cost and units are not given here; the sheet has them once its terms are loaded.
const Json kWater = {{"id", 3}, {"name", "Maji 500ml"}};

// A test starts restockProduct, holds the returned task while it drives the sheet, and then awaits
// it. The result is true after a save and false after Escape or after leaving for the purchase
// screen.
class RestockTest : public testing::PurchasingViewTest {
  protected:
    void SetUp() override {
        PurchasingViewTest::SetUp();
        page = new QWidget();
        nav->push(page);
    }
    RestockSheet* sheet() {
        RestockSheet* s = nullptr;
        // Being visible is not enough: the fields are read right after this, so the wait also asks
        // for loaded terms. After 5 seconds the result is null, and callers must check it before
        // use.
        const bool up = QTest::qWaitFor(
            [&] {
                s = findByKey<RestockSheet>(QStringLiteral("restock-sheet"));
                return s && s->isVisible() && s->state().terms;
            },
            5000);
        return up ? s : nullptr;
    }
    std::vector<Json> posts() {
        std::vector<Json> out;
        // Takes in requests that ended in a fault as well, which lets the retry test compare the
        // bodies of failed and successful tries.
        for (const RecordedRequest& r : backend.requestsTo("POST", "/purchases/quick"))
            out.push_back(r.json());
        return out;
    }
    QWidget* page = nullptr;
};

TEST_F(RestockTest, SavesOneProductInTheChosenUnitAndSaysSo) {
    auto task = restockProduct(page, kWater);
    RestockSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("restock-title"), s)->text(),
              QStringLiteral("Restock"));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("restock-stock"), s)->text(),
              QStringLiteral("Stock: 480 Bottle"));
    auto* cost = requireByKey<QLineEdit>(QStringLiteral("restock-cost"), s);
    EXPECT_EQ(cost->text(), QStringLiteral("380"));
    auto* unit = requireByKey<QComboBox>(QStringLiteral("restock-unit"), s);
    EXPECT_EQ(unit->itemText(1), QStringLiteral("Crate (24)"));
    typeInto(requireByKey<QLineEdit>(QStringLiteral("restock-qty"), s), QStringLiteral("2"));
    unit->setCurrentIndex(1);
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex, so the
    // test emits it by hand to act as one.
    emit unit->activated(1);
    // The unit's cost replaces the typed one; the quantity stays.
    QTRY_COMPARE(requireByKey<QLineEdit>(QStringLiteral("restock-cost"), s)->text(),
                 QStringLiteral("8400"));
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("restock-qty"), s)->text(),
              QStringLiteral("2"));
    auto* save = requireByKey<QPushButton>(QStringLiteral("restock-save"), s);
    // 2 crates at 8,400 each make 16,800.
    EXPECT_EQ(save->text(), QStringLiteral("Save and add to stock · TSh 16,800"));
    // Read before the click, because the save changes the stock.
    const double before = shop.stockOf(3);
    click(save);
    EXPECT_TRUE(awaitTask(std::move(task)));
    const std::vector<Json> sent = posts();
    // The items are compared as text, so the key order and the .0 of the numbers count too.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["items"].dump(),
              R"([{"product_id":3,"uom_id":5,"pack_size":24.0,"qty":2.0,"unit_cost":8400.0}])");
    // Stock is counted in bottles: 2 crates of 24 add 48, not 2.
    EXPECT_DOUBLE_EQ(shop.stockOf(3), before + 48);
    EXPECT_TRUE(barText().endsWith(QStringLiteral(" · Stock updated. Paid in full")));
}

TEST_F(RestockTest, ChecksTheQuantityTheCostAndTheSlipNumberInTurn) {
    auto task = restockProduct(page, kWater);
    RestockSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* qty;
        const char* cost;
        const char* message;
    };
    // The quantity is checked before the cost. "1,500" passes as a quantity, so that row gets as
    // far as the empty cost, and "NaN" must not count as a number.
    const Case cases[] = {{"0", "380", "Enter how many you bought."},
                          {"-1", "380", "Enter how many you bought."},
                          {"abc", "380", "Enter how many you bought."},
                          {"1,500", "", "Enter what each one cost you."},
                          {"1", "NaN", "Enter what each one cost you."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.qty) + " / " + c.cost);
        typeInto(requireByKey<QLineEdit>(QStringLiteral("restock-qty"), s),
                 QString::fromLatin1(c.qty));
        typeInto(requireByKey<QLineEdit>(QStringLiteral("restock-cost"), s),
                 QString::fromLatin1(c.cost));
        click(requireByKey<QPushButton>(QStringLiteral("restock-save"), s));
        QLabel* error = waitFor<QLabel>(QStringLiteral("restock-error"), s);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), QString::fromLatin1(c.message));
    }
    // Set straight in the state, which is possible because sheet() waited for the terms. A bank
    // payment needs a slip number, and a cost of 0 is accepted, so this is the one check left to
    // fail.
    s->state().terms->method = QStringLiteral("bank");
    typeInto(requireByKey<QLineEdit>(QStringLiteral("restock-qty"), s), QStringLiteral("1"));
    typeInto(requireByKey<QLineEdit>(QStringLiteral("restock-cost"), s), QStringLiteral("0"));
    click(requireByKey<QPushButton>(QStringLiteral("restock-save"), s));
    // The last row's message is still in the state at the click, so the comparison is retried
    // until the new one replaces it.
    QTRY_COMPARE(s->state().error,
                 std::optional<QString>(QStringLiteral("Enter the transaction or slip number.")));
    EXPECT_TRUE(posts().empty());
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_FALSE(awaitTask(std::move(task)));
    EXPECT_EQ(bar(), nullptr);
}

TEST_F(RestockTest, ADropAfterBookingThen500ThenSuccessBooksOnceAndTheSheetStaysOpenWhileSaving) {
    faultSaves();
    auto task = restockProduct(page, kWater);
    RestockSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    // Becomes null if the sheet is deleted, so the later check does not touch a dead object.
    QPointer<RestockSheet> alive = s;
    typeInto(requireByKey<QLineEdit>(QStringLiteral("restock-qty"), s), QStringLiteral("5"));
    const double before = shop.stockOf(3);
    const std::size_t orders = shop.purchaseOrderCount();
    for (FaultKind fault : {FaultKind::DropAfter, FaultKind::ServerErrorAfter}) {
        saveFault = fault;
        click(requireByKey<QPushButton>(QStringLiteral("restock-save"), s));
        // An error alone could be left from the round before; the next click also needs a sheet
        // that is no longer busy.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return s->state().error.has_value() && !s->state().busy; }, 8000));
    }
    // Slow now: while it is out, nothing dismisses the sheet.
    saveFault = FaultKind::Delay;
    // Half a second leaves room to see busy and to try Escape and a click before the answer comes.
    saveDelayMs = 500;
    click(requireByKey<QPushButton>(QStringLiteral("restock-save"), s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->state().busy; }, 3000));
    EXPECT_TRUE(s->locked());
    QTest::keyClick(s, Qt::Key_Escape);
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(20, 20));
    // Gives a close or a deferred delete time to happen, so a sheet on its way out is not taken
    // for an open one.
    QTest::qWait(50);
    ASSERT_TRUE(alive);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(awaitTask(std::move(task)));
    EXPECT_TRUE(barText().startsWith(QStringLiteral("PO-")));
    const std::vector<Json> sent = posts();
    // One request for each of the three clicks at least; more are fine as long as they carry the
    // same token.
    ASSERT_GE(sent.size(), 3u);
    for (const Json& body : sent) EXPECT_EQ(body["token"], sent.front()["token"]);
    EXPECT_EQ(shop.purchaseOrderCount(), orders + 1);
    // The three tries add 5 once, not 15.
    EXPECT_DOUBLE_EQ(shop.stockOf(3), before + 5);
}

TEST_F(RestockTest, AStartWithoutItemsShowsTheLoadFailureWithTryAgain) {
    // The answer is a 200 with an empty item list, and the sheet must still treat it as a failed
    // load.
    backend.answer("GET", "/purchases/start",
                   Answer::json(200, {{"supplier_id", nullptr}, {"items", Json::array()}}));
    auto task = restockProduct(page, kWater);
    QLabel* error = waitFor<QLabel>(QStringLiteral("restock-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(),
              QStringLiteral("Could not load. Check the internet connection and try again."));
    EXPECT_NE(waitFor<QPushButton>(QStringLiteral("restock-retry")), nullptr);
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("restock-loading")), nullptr);
    // Looked up directly, because sheet() hands it out only once terms are present.
    auto* s = findByKey<RestockSheet>(QStringLiteral("restock-sheet"));
    ASSERT_NE(s, nullptr);
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_FALSE(awaitTask(std::move(task)));
}

TEST_F(RestockTest, BuyingMoreOpensTheRecordPurchaseScreenForTheProduct) {
    auto task = restockProduct(page, kWater);
    RestockSheet* s = sheet();
    ASSERT_NE(s, nullptr);
    click(requireByKey<QPushButton>(QStringLiteral("restock-more"), s));
    QuickPurchaseScreen* screen = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The cast gives null until the purchase screen is on top, and one row means the
            // product has been put in.
            screen = qobject_cast<QuickPurchaseScreen*>(nav->currentScreen());
            return screen && screen->state().rows.size() == 1;
        },
        5000));
    EXPECT_EQ(screen->state().rows[0].productId, std::optional<qint64>(3));
    nav->pop();
    // Nothing was saved from the sheet itself, so the result is false.
    EXPECT_FALSE(awaitTask(std::move(task)));
}

}  // namespace
}  // namespace norix
