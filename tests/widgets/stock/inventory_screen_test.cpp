// The stock screen against the demo shop: both lists, the cache written
// after an online load and read without a network or a back-end, failures
// that never read as "nothing is low", the chat message and the restock.
#include "app/screens/stock/inventory_screen.h"

#include <gtest/gtest.h>

#include <QUrlQuery>
#include <thread>

#include "app/screens/stock/stock_parts.h"
#include "app/services/session.h"
#include "app/services/whatsapp.h"
#include "tests/widgets/stock/stock_views.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using stock::CardList;
using testing::awaitTask;

// Opens the stock screen and waits for loading to end, whether it ended well or not. Tests set up
// the cache, the network and the answers before calling openLoaded when the first load should meet
// them.
class InventoryTest : public testing::StockViewTest {
  protected:
    InventoryScreen* openLoaded() {
        auto* screen = open(new InventoryScreen());
        // The lambda takes the macro's plain return on failure, which would not compile in a
        // function that returns a pointer.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!screen->state().loading, 5000); }();
        return screen;
    }
    // Turns a missing list and a negative row index into an empty optional, so "not found" cannot
    // be used as a row by accident.
    static std::optional<int> rowOf(CardList* list, const char* key) {
        if (!list) return std::nullopt;
        const int r = list->rowOf(QString::fromLatin1(key));
        return r < 0 ? std::nullopt : std::optional<int>(r);
    }
    // Answers the restock prompt with the text.
    void answerPrompt(const QString& typed) {
        // The text is captured by value because the prompt comes up after this helper has
        // returned. Call it before the restock starts.
        Dialogs::setTestResponder([typed](const DialogRequest& r) {
            EXPECT_EQ(r.kind, DialogRequest::Kind::Prompt);
            return DialogAnswer{true, typed};
        });
    }
};

TEST_F(InventoryTest, OnlineShowsEveryProductAndTheLowListAndFillsTheCache) {
    auto* screen = openLoaded();
    CardList* all = screen->stockList();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->rows(), 5);
    const auto sugar = all->contentOf(*rowOf(all, "stock-1"));
    EXPECT_EQ(sugar.title, "Sukari 1kg");
    ASSERT_TRUE(sugar.chip);
    EXPECT_EQ(sugar.chip->first, "120");
    EXPECT_EQ(sugar.lines.at(0).first, "Min: 10");
    const auto soap = all->contentOf(*rowOf(all, "stock-5"));
    EXPECT_EQ(soap.chip->first, "8");
    EXPECT_EQ(soap.chip->second, stock::red());
    // Whole stock is shown without decimals, as in "120", and a fraction with two digits.
    EXPECT_EQ(all->contentOf(*rowOf(all, "stock-2")).chip->first, "250.50");

    screen->showTab(1);
    EXPECT_TRUE(shown(QStringLiteral("inventory-whatsapp")));
    CardList* low = screen->lowList();
    ASSERT_NE(low, nullptr);
    ASSERT_EQ(low->rows(), 1);
    const auto row = low->contentOf(0);
    EXPECT_EQ(row.lines.at(0).first, "Stock: 8 (Min: 10)");
    ASSERT_TRUE(row.button);
    EXPECT_EQ(row.button->text, "Restock");

    // The cache now holds the products read.
    QTRY_COMPARE_WITH_TIMEOUT(listOf(awaitTask(OfflineDatabase::getProducts())).size(), 5u, 5000);
}

TEST_F(InventoryTest, WithoutANetworkTheCacheIsShownAndNothingAsked) {
    // Only Chumvi has a minimum of its own. Asali at 10 counts as low against a minimum of 10 that
    // the row does not give, while Zabibu at 30 does not.
    awaitTask(OfflineDatabase::saveProducts(Json::parse(R"([
        {"id": 7, "name": "Zabibu", "stock_level": 30},
        {"id": 8, "name": "Asali", "stock_level": 10},
        {"id": 9, "name": "Chumvi", "stock_level": 0, "min_stock_level": 0}])")));
    noNetwork();
    auto* screen = openLoaded();
    EXPECT_TRUE(requestsTo("GET", "/products").empty());
    CardList* all = screen->stockList();
    ASSERT_EQ(all->rows(), 3);
    EXPECT_EQ(all->contentOf(0).title, "Asali");  // by name
    EXPECT_EQ(all->contentOf(2).title, "Zabibu");
    // Stock equal to the minimum is already low, so the comparison includes the limit. A minimum
    // of 0 is kept as 0 and not treated as missing.
    ASSERT_EQ(screen->lowList()->rows(), 2);  // 10 of 10, 0 of 0
    QTRY_VERIFY(sawBar(QStringLiteral("Offline mode - using cached data")));
}

TEST_F(InventoryTest, ABackEndThatCannotBeReachedCountsAsOffline) {
    awaitTask(OfflineDatabase::saveProducts(
        Json::parse(R"([{"id": 7, "name": "Zabibu", "stock_level": 3}])")));
    // A dropped connection gives no status at all, so the cache stands in. An answer with status
    // 500 is handled differently: the tests below expect a failure message for it.
    backend.answer("GET", "/products", Answer::dropped());
    auto* screen = openLoaded();
    ASSERT_EQ(screen->stockList()->rows(), 1);
    EXPECT_EQ(screen->stockList()->contentOf(0).title, "Zabibu");
    QTRY_COMPARE(barText(), QStringLiteral("Offline mode - using cached data"));
}

TEST_F(InventoryTest, AFailedReadKeepsTheListsAndIsNeverNothingLow) {
    struct Case {
        const char* what;
        // Applied after a good first load, so that there are lists to keep when the refresh fails.
        std::function<void(TestBackend&)> fault;
        const char* error;
    };
    const Case cases[] = {
        {"low stock 500",
         [](TestBackend& b) {
             b.answerJson("GET", "/inventory/low-stock", 500, {{"message", "Server Error"}});
         },
         "Server Error"},
        {"second product page refused",
         [](TestBackend& b) {
             // Page 1 succeeds with a single product and announces a second page, which then
             // fails. The half-read list must not replace the full one: 5 rows have to remain, not
             // 1.
             b.handle("GET", "/products", [](const RecordedRequest& r) {
                 if (r.queryValue("page") == "2")
                     return Answer::json(500, Json{{"message", "Server Error"}});
                 return Answer::json(200, Json{{"data", Json::array({{{"id", 1}, {"name", "A"}}})},
                                               {"last_page", 2}});
             });
         },
         "Could not load. Check the internet connection and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the shop's handlers back, since the case before left its fault in place.
        shop->mount(backend);
        auto* screen = openLoaded();
        ASSERT_EQ(screen->lowList()->rows(), 1);
        c.fault(backend);
        click(QStringLiteral("inventory-refresh"));
        QTRY_VERIFY(screen->state().error.has_value());
        EXPECT_EQ(text(QStringLiteral("inventory-failure-error")), QString::fromLatin1(c.error));
        EXPECT_TRUE(shown(QStringLiteral("inventory-failure-retry")));
        EXPECT_EQ(screen->stockList()->rows(), 5);
        screen->showTab(1);
        EXPECT_EQ(screen->lowList()->rows(), 1);
        EXPECT_FALSE(shown(QStringLiteral("inventory-low-empty")));
        nav->pop();
        // Deletes the popped screen now if its deletion was deferred, so that lookups by key in
        // the next round do not meet its widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Here no earlier list exists to fall back on. The low tab must show the failure, because an empty
// list would tell the user that nothing needs restocking.
TEST_F(InventoryTest, AFailedFirstLoadShowsTheFailureNotAnEmptyLowList) {
    backend.answerJson("GET", "/inventory/low-stock", 500, {{"message", "Server Error"}});
    auto* screen = openLoaded();
    screen->showTab(1);
    EXPECT_FALSE(shown(QStringLiteral("inventory-low-empty")));
    EXPECT_EQ(text(QStringLiteral("inventory-failure-error")), "Server Error");
    shop->mount(backend);
    click(QStringLiteral("inventory-failure-retry"));
    QTRY_VERIFY(!screen->state().error.has_value());
    EXPECT_EQ(screen->lowList()->rows(), 1);
}

TEST_F(InventoryTest, AnEmptyLowListSaysSoWithoutTheChatButton) {
    backend.answerJson("GET", "/inventory/low-stock", 200, {{"data", Json::array()}});
    auto* screen = openLoaded();
    screen->showTab(1);
    EXPECT_EQ(text(QStringLiteral("inventory-low-empty")), "No low stock items");
    // With nothing to send the button is not built, rather than hidden.
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("inventory-whatsapp"), window.get()), nullptr);
}

TEST_F(InventoryTest, TheLowListGoesToTheChatLauncherWithoutANumber) {
    auto& launcher = fakes::fake<fakes::FakeUrlLauncher>();
    auto* screen = openLoaded();
    screen->showTab(1);
    click(QStringLiteral("inventory-whatsapp"));
    QTRY_COMPARE(launcher.opened.size(), 1);
    const QUrl url = launcher.opened.first();
    EXPECT_EQ(url.host(), "wa.me");
    // A bare path means no phone number is in the link, so the user picks the chat. The text is
    // compared fully decoded because the line break and the bullet are percent-encoded in the URL.
    EXPECT_EQ(url.path(), "/");
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
              QString::fromUtf8("*Low stock*\n• Sabuni ya kufulia: 8 left"));
}

TEST_F(InventoryTest, RestockPostsOneChangeForTheUsersShopAndRaisesTheStock) {
    auto* screen = openLoaded();
    screen->showTab(1);
    answerPrompt(QStringLiteral("5"));
    pressButton(screen->lowList(), QStringLiteral("low-5"));
    QTRY_COMPARE(barText(), QStringLiteral("Restocked Sabuni ya kufulia by 5 units"));
    const auto posts = requestsTo("POST", "/inventory/bulk-stock");
    ASSERT_EQ(posts.size(), 1u);
    const Json body = posts[0].json();
    EXPECT_EQ(body["warehouse_id"], 11);
    EXPECT_EQ(body["mode"], "change");
    EXPECT_EQ(body["reason"], "Restock");
    EXPECT_EQ(body["token"], body["client_ref"]);
    // The value is the change and not the new level. Soap has 8 and 5 are added, so the row sends
    // 5.0 with 8.0 as the current stock, and the shop ends at 13.
    EXPECT_EQ(body["rows"].dump(), R"([{"product_id":5,"value":5.0,"current":8.0}])");
    EXPECT_EQ(shop->stockIn(11, 5), 13);
    // The reload shows the raised stock: no longer low.
    QTRY_COMPARE(screen->stockList()->contentOf(screen->stockList()->rowOf("stock-5")).chip->first,
                 QStringLiteral("13"));
}

TEST_F(InventoryTest, RestockGoesToTheUsersShopAlsoWhenItsIdComesAsText) {
    int quantity = 1;
    // The shop id may come as text or as a number with a fraction part. Both must reach the server
    // as the integer 12.
    for (const Json& branch : {Json("12"), Json(12.0)}) {
        Json user = Session::user().value();
        user["branch_id"] = branch;
        Session::user().set(user);
        auto* screen = openLoaded();
        screen->showTab(1);
        // Forgets the posts of the round before, so the count of one below is for this round
        // alone.
        backend.clearRequests();
        // The quantity is 2 in the first round and 3 in the second. The messages differ, so a bar
        // left from the first round cannot satisfy the second.
        ++quantity;
        answerPrompt(QString::number(quantity));
        pressButton(screen->lowList(), QStringLiteral("low-5"));
        QTRY_COMPARE(barText(),
                     QStringLiteral("Restocked Sabuni ya kufulia by %1 units").arg(quantity));
        const auto posts = requestsTo("POST", "/inventory/bulk-stock");
        ASSERT_EQ(posts.size(), 1u) << branch.dump();
        EXPECT_EQ(posts[0].json()["warehouse_id"], 12) << branch.dump();
        nav->pop();
    }
}

TEST_F(InventoryTest, RestockWithoutAWholeQuantityAboveZeroDoesNothing) {
    auto* screen = openLoaded();
    screen->showTab(1);
    for (const char* typed : {"0", "-2", "2.5", "abc", ""}) {
        answerPrompt(QString::fromLatin1(typed));
        // The action is called directly and awaited, so it has surely ended when the absence of a
        // post is checked. Low stock holds one product here, soap, at index 0.
        awaitTask(screen->restock(screen->state().lowStock[0]));
        EXPECT_TRUE(requestsTo("POST", "/inventory/bulk-stock").empty()) << typed;
    }
    EXPECT_EQ(shop->stockIn(11, 5), 8);
}

TEST_F(InventoryTest, ARestockUnderWayIsOnePostWithItsButtonBusy) {
    auto* screen = openLoaded();
    screen->showTab(1);
    RouteHandler real = shop->stockHandler("POST", "/inventory/bulk-stock");
    // The real change is made 400 ms late, which keeps the restock under way while the lines below
    // try to start another.
    backend.handle("POST", "/inventory/bulk-stock", [real](const RecordedRequest& r) {
        std::this_thread::sleep_for(400ms);
        return real(r);
    });
    answerPrompt(QStringLiteral("3"));
    pressButton(screen->lowList(), QStringLiteral("low-5"));
    QTRY_VERIFY(screen->restocking(5));
    EXPECT_TRUE(screen->lowList()->contentOf(0).button->busy);
    // The busy button does not react; a second run of the action does nothing.
    pressButton(screen->lowList(), QStringLiteral("low-5"));
    // This call goes past the button, so it checks the guard in the action itself. Without that
    // guard the stock would end at 14 instead of 11.
    awaitTask(screen->restock(screen->state().lowStock[0]));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->restocking(5), 5000);
    EXPECT_EQ(requestsTo("POST", "/inventory/bulk-stock").size(), 1u);
    EXPECT_EQ(shop->stockIn(11, 5), 11);
}

TEST_F(InventoryTest, ARestockEndingAfterTheScreenWasLeftStillReports) {
    // A screen under it, so that leaving it takes it off the window.
    nav->push(new QWidget());
    auto* screen = openLoaded();
    screen->showTab(1);
    RouteHandler real = shop->stockHandler("POST", "/inventory/bulk-stock");
    backend.handle("POST", "/inventory/bulk-stock", [real](const RecordedRequest& r) {
        std::this_thread::sleep_for(400ms);
        return real(r);
    });
    answerPrompt(QStringLiteral("4"));
    pressButton(screen->lowList(), QStringLiteral("low-5"));
    QTRY_VERIFY(screen->restocking(5));
    // The restock has begun and its reply is still held back, so the result arrives when the
    // screen is no longer on top. The message and the change from 8 to 12 must come all the same.
    nav->pop();
    ASSERT_NE(nav->currentScreen(), screen);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Restocked Sabuni ya kufulia by 4 units"),
                              5000);
    EXPECT_EQ(shop->stockIn(11, 5), 12);
}

TEST_F(InventoryTest, RestockThatCannotBeSentIsQueuedNotToasted) {
    auto* screen = openLoaded();
    screen->showTab(1);
    // A 503 is treated like a missing connection: the change is stored to be sent later, marked as
    // offline, and the user is told so instead of seeing the server's message.
    backend.answerJson("POST", "/inventory/bulk-stock", 503, {{"message", "Down"}});
    answerPrompt(QStringLiteral("4"));
    awaitTask(screen->restock(screen->state().lowStock[0]));
    const auto queued = awaitTask(OfflineActions::all());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].body["offline"], true);
    EXPECT_EQ(queued[0].body["rows"][0]["value"], 4.0);
    EXPECT_EQ(queued[0].summary, "Stock change: Sabuni ya kufulia");
    EXPECT_EQ(barText(), "Saved on this phone. It will be sent when the internet is back.");
}

TEST_F(InventoryTest, ARowWithoutAnIdOffersNoRestock) {
    // Without an id there is no product to name in the post, so the row gets no button. The tags
    // in the name must stay as plain characters in the title.
    backend.answerJson("GET", "/inventory/low-stock", 200,
                       Json::parse(R"({"data":[{"name":"<b>Mystery</b>","stock_level":1}]})"));
    auto* screen = openLoaded();
    screen->showTab(1);
    const auto row = screen->lowList()->contentOf(0);
    EXPECT_EQ(row.title, "<b>Mystery</b>");
    EXPECT_FALSE(row.button.has_value());
}

TEST_F(InventoryTest, TheCacheIsNotWrittenForAnotherBusiness) {
    // Holds the load open for 300 ms so that the user can change in the middle of it.
    backend.handle("GET", "/inventory/low-stock", [](const RecordedRequest&) {
        std::this_thread::sleep_for(300ms);
        return Answer::json(200, Json{{"data", Json::array()}});
    });
    // Opened without waiting for the load, as openLoaded would come back too late to change the
    // session.
    auto* screen = open(new InventoryScreen());
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/inventory/low-stock", 1));
    // The request has gone out for the first business, and its answer arrives when another is
    // signed in. Writing it would put one shop's products in the other's cache.
    awaitTask(Session::save(Json{{"id", 99}, {"tenant_id", 2}}));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->state().loading, 5000);
    // A write that must not happen cannot be waited for, so a late one gets 100 ms to show itself
    // before the cache is read.
    QTest::qWait(100);
    EXPECT_TRUE(listOf(awaitTask(OfflineDatabase::getProducts())).empty());
}

}  // namespace
}  // namespace norix
