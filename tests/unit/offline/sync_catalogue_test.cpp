// The catalogue refresh of the sync status against the test back-end and a
// real SQLite file: what it writes, and that a list arriving after the
// session, the business or the local copy changed writes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/services/api_service.h"
#include "app/services/offline/offline_database.h"
#include "app/services/offline/sync_status.h"
#include "app/services/session.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Drives SyncStatus::refreshCatalogue() with scripted /products and /customers answers and judges
// it by the rows that end up in a SQLite file. The fixture opens that file, then sets a token and
// a session user, and serves a product list of two pages. The tests of late lists go through
// refreshWhile(), which slows both answers and changes the session or the database while the
// refresh waits. Request counts show how many pages were fetched.
Json product(int id, const std::string& name) {
    return Json{{"id", id}, {"name", name}, {"price", 1000 * id}, {"stock_level", 5}};
}

class SyncCatalogueTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        OfflineDatabase::useFile(QDir(supportDir()).filePath(QStringLiteral("kivuro.db")));
        awaitTask(ApiService::setToken(QStringLiteral("tok")));
        awaitTask(Session::save(user(3)));
        // Two pages of products.
        backend.handle("GET", "/products", [](const RecordedRequest& r) {
            // Page 2 holds Milk and any other page holds Soda and Bread, so with last_page 2 a
            // full refresh stores three products.
            const bool second = r.queryValue("page") == "2";
            const Json rows = second ? Json::array({product(3, "Milk")})
                                     : Json::array({product(1, "Soda"), product(2, "Bread")});
            return Answer::json(200, {{"data", rows}, {"last_page", 2}});
        });
        backend.answerJson("GET", "/customers", 200,
                           {{"data", Json::array({{{"id", 5}, {"name", "Baraka"}}})}});
    }
    void TearDown() override {
        OfflineDatabase::resetForTests();
        ApiFixture::TearDown();
    }
    // Only the tenant varies and the user id stays 7, so going from user(3) to user(4) is a change
    // of business alone.
    static Json user(int tenant) {
        return Json{{"id", 7}, {"name", "Amina"}, {"tenant_id", tenant}};
    }
    std::size_t products() { return awaitTask(OfflineDatabase::getProducts()).size(); }
    std::size_t customers() { return awaitTask(OfflineDatabase::getCustomers()).size(); }

    // Starts a refresh whose first product page takes a while, runs `meanwhile`
    // while it waits, and lets it finish.
    void refreshWhile(const std::function<void()>& meanwhile) {
        // If this list were accepted it would add one product, so a count of zero afterwards means
        // that it was dropped.
        Answer slow = Answer::json(200, {{"data", Json::array({product(1, "Soda")})}});
        slow.delayMs = 300;
        backend.answer("GET", "/products", slow);
        Answer slowCustomers =
            Answer::json(200, {{"data", Json::array({{{"id", 5}, {"name", "Baraka"}}})}});
        // Customers answered at once could be written before `meanwhile` has run, so their list is
        // held back as well.
        slowCustomers.delayMs = 300;
        backend.answer("GET", "/customers", slowCustomers);
        bool done = false;
        // The flag is a parameter and not a capture because captures live in the lambda object,
        // while parameters are kept in the coroutine's own frame.
        auto run = [](bool& d) -> QCoro::Task<> {
            co_await SyncStatus::refreshCatalogue();
            d = true;
        };
        // A QCoro task starts running when it is called, so the refresh is already under way when
        // `meanwhile` runs.
        auto task = run(done);
        meanwhile();
        // Keeps the event loop turning until the refresh ends.
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    }
};

TEST_F(SyncCatalogueTest, EveryProductPageAndTheCustomersAreWritten) {
    awaitTask(SyncStatus::refreshCatalogue());
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 2u);
    EXPECT_EQ(products(), 3u);
    EXPECT_EQ(customers(), 1u);
    EXPECT_EQ(backend.requestsTo("GET", "/products").front().queryValue("per_page"), "200");
}

// After page 1 several pages are asked for at once, never more than four,
// and written in page order however their answers arrive: a product on every
// page keeps what the last page says of it.
TEST_F(SyncCatalogueTest, PagesAskedForTogetherAreWrittenInPageOrder) {
    struct Watch {
        // `now` is the number of product requests being answered and `most` the highest value it
        // has reached. The lock is needed because handlers overlap on different threads.
        std::mutex lock;
        int now = 0;
        int most = 0;
    };
    // The handler holds its own copy of this pointer, so the counters live as long as the handler
    // does.
    auto watch = std::make_shared<Watch>();
    backend.handle("GET", "/products", [watch](const RecordedRequest& r) {
        // Page 1 answers at once, page 2 after 160 ms and page 8 after 40 ms, so pages asked for
        // together come back in reverse order.
        const int page = std::stoi(r.queryValue("page"));
        {
            std::lock_guard<std::mutex> hold(watch->lock);
            watch->most = std::max(watch->most, ++watch->now);
        }
        // The later the page, the sooner its answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(page == 1 ? 0 : (10 - page) * 20));
        {
            std::lock_guard<std::mutex> hold(watch->lock);
            --watch->now;
        }
        // Products 101 to 108 are on one page each, while product 9 is on all eight under a
        // different name each time.
        const Json rows = Json::array({product(100 + page, "Item " + std::to_string(page)),
                                       product(9, "Shared, page " + std::to_string(page))});
        return Answer::json(200, {{"data", rows}, {"last_page", 8}});
    });
    awaitTask(SyncStatus::refreshCatalogue());
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 8u);
    // Eight products of their own and the shared one: 8 + 1 = 9.
    EXPECT_EQ(products(), 9u);
    QString shared;
    for (const Json& p : awaitTask(OfflineDatabase::getProducts()))
        if (toInt(p, "id") == 9) shared = toText(p, "name");
    EXPECT_EQ(shared, QStringLiteral("Shared, page 8"));
    std::lock_guard<std::mutex> hold(watch->lock);
    // Two at once proves that pages are not fetched one by one; the sleeps make the overlap long
    // enough to be counted.
    EXPECT_GE(watch->most, 2);
    EXPECT_LE(watch->most, 4);
}

TEST_F(SyncCatalogueTest, ARefusedProductPageKeepsTheCacheAndCustomersStillCome) {
    awaitTask(SyncStatus::refreshCatalogue());
    ASSERT_EQ(products(), 3u);
    // The three products from the first refresh must survive this 500. The customer list grows
    // from one to two, so the count below shows that it was fetched and written in spite of the
    // product failure.
    backend.answer("GET", "/products", Answer::text(500, "down"));
    backend.answerJson("GET", "/customers", 200,
                       {{"data", Json::array({{{"id", 5}, {"name", "Baraka"}},
                                              {{"id", 6}, {"name", "Zawadi"}}})}});
    awaitTask(SyncStatus::refreshCatalogue());
    EXPECT_EQ(products(), 3u);
    EXPECT_EQ(customers(), 2u);
}

TEST_F(SyncCatalogueTest, ListsArrivingAfterTheBusinessChangedWriteNothing) {
    refreshWhile([] { Session::user().set(user(4)); });
    EXPECT_EQ(products(), 0u);
    EXPECT_EQ(customers(), 0u);
}

TEST_F(SyncCatalogueTest, ListsArrivingAfterTheSessionEndedWriteNothing) {
    // An empty user object is the signed-out state, the same one the 401 test checks for.
    refreshWhile([] { Session::user().set(Json::object()); });
    EXPECT_EQ(products(), 0u);
    EXPECT_EQ(customers(), 0u);
}

TEST_F(SyncCatalogueTest, ListsArrivingAfterTheCatalogueWasEmptiedWriteNothing) {
    // The session stays the same here, so only the emptying itself can tell the refresh that its
    // lists are out of date. Writing them would put rows back into a database that was just
    // cleared.
    refreshWhile([] { awaitTask(OfflineDatabase::clearAll()); });
    EXPECT_EQ(products(), 0u);
    EXPECT_EQ(customers(), 0u);

    // The next refresh writes again.
    backend.answerJson("GET", "/products", 200,
                       {{"data", Json::array({product(1, "Soda")})}, {"last_page", 1}});
    awaitTask(SyncStatus::refreshCatalogue());
    EXPECT_EQ(products(), 1u);
}

TEST_F(SyncCatalogueTest, AnUnauthorisedPageEndsTheSessionAndWritesNothing) {
    // The customers keep their good answer from SetUp(), so finding none stored shows that a 401
    // on the products keeps the customer list out too.
    backend.answerJson("GET", "/products", 401, {{"message", "Unauthenticated."}});
    awaitTask(SyncStatus::refreshCatalogue());
    EXPECT_TRUE(Session::user().value().empty());
    EXPECT_EQ(products(), 0u);
    EXPECT_EQ(customers(), 0u);
}

}  // namespace
}  // namespace norix
