// Held carts on the back-end and on the device, the live cart store and its
// emptying when another business signs in; against the real test back-end, the
// demo shop and a real preference file.
#include "app/services/selling/held_carts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/preferences.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/packs.h"
#include "app/services/session.h"
#include "app/services/tenant_cache.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// One quantity break: at ten packets the price falls from 3500 to 3300, which the recall test on
// the demo shop relies on.
const Json kBreaks = Json::array({{{"q", 10}, {"p", 3300}}});

// The first line has list price, rules and unit, the second none of them, so both shapes pass
// through each test that uses this cart. The total is 2 x 3500 + 1200 = 8200.
CartLines twoLines() {
    return {{{"product_id", 1},
             {"name", "Sukari 1kg"},
             {"price", 3500},
             {"retail", 3500},
             {"rules", kBreaks},
             {"qty", 2},
             {"uom_id", 1},
             {"uom_name", "Pcs"}},
            {{"product_id", 5}, {"name", "Sabuni"}, {"price", 1200}, {"qty", 1}}};
}

// Reads the preference directly, past HeldCarts, so that entries it hides or skips still show. A
// missing key gives null and text that does not parse gives the string "unreadable", so the two
// cannot be confused.
Json storedList() {
    const auto text = Prefs::getString(HeldCarts::kLocalKey);
    if (!text) return Json();
    return parseJson(*text).value_or(Json("unreadable"));
}

// A null tenant leaves the key out, giving a cart without an owner; otherwise the value keeps its
// type, since an owner may be stored as text or as a number. The single line has quantity 1 at the
// price `total`, so lines and total agree.
Json deviceCart(const char* localId, Json tenant, double total = 100) {
    Json c = {{"local_id", localId},
              {"label", nullptr},
              {"customer_id", nullptr},
              {"customer_name", nullptr},
              {"items", {{{"product_id", 1}, {"name", "A"}, {"price", total}, {"qty", 1}}}},
              {"total", total},
              {"created_at", "2026-03-10T09:30:00.000"}};
    if (!tenant.is_null()) c["tenant_id"] = std::move(tenant);
    return c;
}

// Keeps the order of the carts, because the tests check the order of the list as well as its
// content.
std::vector<QString> localIds(const std::vector<HeldCart>& carts) {
    std::vector<QString> ids;
    for (const HeldCart& c : carts) ids.push_back(c.localId);
    return ids;
}

class HeldCartsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // With a wait of 300 ms, the answers delayed by 700 or 900 ms below arrive after the till
        // has given up, without slowing the tests much.
        ApiService::limitOverride = std::chrono::milliseconds(300);
    }
    // A signed-in user of business `tenant` (none: a record without one).
    void signInTo(Json tenant) {
        // Can be called again within a test to change the business; the stored carts are left as
        // they are.
        awaitTask(ApiService::setToken(QStringLiteral("tok-held")));
        Json user = {{"id", 4}, {"name", "Neema"}};
        if (!tenant.is_null()) user["tenant_id"] = std::move(tenant);
        awaitTask(Session::save(std::move(user)));
    }
    void store(const Json& list) {
        // Replaces the whole list without going through HeldCarts, so a test can plant foreign or
        // unreadable entries.
        ASSERT_TRUE(Prefs::setString(HeldCarts::kLocalKey, toJsonString(list)));
    }
};

// --- holding ---

TEST_F(HeldCartsTest, HoldSendsTheLinesAndKeepsNothingOnTheDevice) {
    signInTo(3);
    backend.answerJson("POST", "/pos/carts/hold", 201, {{"message", "Cart held"}});

    // True means the back-end has the cart; false, in the offline tests below, means it was kept
    // on the device.
    EXPECT_TRUE(awaitTask(HeldCarts::hold(twoLines(), 2)));

    const auto sent = backend.requestsTo("POST", "/pos/carts/hold");
    ASSERT_EQ(sent.size(), 1u);
    // The comparison is exact: list price and rules are not sent, and the line without a unit has
    // no unit keys at all rather than null ones.
    const Json expected = {{"items",
                            {{{"product_id", 1},
                              {"qty", 2},
                              {"price", 3500},
                              {"name", "Sukari 1kg"},
                              {"uom_id", 1},
                              {"uom_name", "Pcs"}},
                             {{"product_id", 5}, {"qty", 1}, {"price", 1200}, {"name", "Sabuni"}}}},
                           {"customer_id", 2}};
    EXPECT_EQ(sent[0].json(), expected);
    // The key itself must be absent; an empty list would mean that the cart had passed through the
    // device store.
    EXPECT_FALSE(Prefs::contains(HeldCarts::kLocalKey));

    // Without a customer the field is left out of the request, not sent as null.
    awaitTask(HeldCarts::hold(twoLines(), std::nullopt));
    EXPECT_FALSE(backend.requestsTo("POST", "/pos/carts/hold")[1].json().contains("customer_id"));
}

// The name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores, hence the underscores in the values below.
struct OfflineCase {
    const char* name;
    Answer answer;
};

class HoldOfflineTest : public HeldCartsTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(HoldOfflineTest, KeepsTheCartFirstOnTheDevice) {
    signInTo(3);
    // A cart already in the list shows that the new one goes in front of it and that the old one
    // survives the rewrite.
    store(Json::array({deviceCart("local-1", "3")}));
    backend.answer("POST", "/pos/carts/hold", GetParam().answer);

    EXPECT_FALSE(awaitTask(HeldCarts::hold(twoLines(), 2)));

    // Read at once, while a late answer is still on its way: a 201 that arrives afterwards would
    // take the device copy out again.
    const Json list = storedList();
    ASSERT_EQ(list.size(), 2u);
    const Json& kept = list[0];
    EXPECT_TRUE(kept["local_id"].get<std::string>().starts_with("local-"));
    // The session holds the number 3, the cart the text "3"; owners are written as text.
    EXPECT_EQ(kept["tenant_id"], "3");
    EXPECT_EQ(kept["customer_id"], 2);
    EXPECT_TRUE(kept["label"].is_null());
    // The lines exactly as they were, list prices and rules included.
    EXPECT_EQ(kept["items"], Json(twoLines()));
    EXPECT_DOUBLE_EQ(kept["total"].get<double>(), 8200);
    EXPECT_EQ(list[1]["local_id"], "local-1");
    // A late answer still arrives; let it, so no exchange outlives the test.
    if (GetParam().answer.delayMs > 0) QTest::qWait(GetParam().answer.delayMs + 500);
}

INSTANTIATE_TEST_SUITE_P(NoAnswer, HoldOfflineTest,
                         ::testing::Values(OfflineCase{"dropped", Answer::dropped()},
                                           OfflineCase{"answered_after_the_limit",
                                                       [] {
                                                           // The delay is set on a finished answer, so a lambda
                                                           // called on the spot builds the value. 900 ms is
                                                           // well past the 300 ms limit.
                                                           Answer late =
                                                               Answer::json(201, Json::object());
                                                           late.delayMs = 900;
                                                           return late;
                                                       }()}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The till stopped waiting and kept the cart on the device; when the
// back-end takes the hold after all, the device copy goes (else the cart is
// held, and can be sold, twice) and the caller is told. A late refusal keeps it.
TEST_F(HeldCartsTest, AHoldTakenAfterTheWaitEndedLeavesNoDeviceCopyAndIsTold) {
    signInTo(3);
    const struct {
        const char* name;
        Answer answer;
        bool taken;
    } cases[] = {
        {"taken", Answer::json(201, {{"message", "Cart held"}}), true},
        {"taken_without_a_body", Answer::text(201, ""), true},
        {"refused", Answer::json(422, {{"message", "Add at least one item."}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the one older cart, because a refused hold leaves its device
        // copy behind for the next pass.
        store(Json::array({deviceCart("local-1", "3")}));
        backend.clearRequests();
        Answer late = c.answer;
        late.delayMs = 700;
        backend.answer("POST", "/pos/carts/hold", late);
        // The callback runs after hold has returned, so it shares ownership of the counter instead
        // of pointing at a local variable.
        auto told = std::make_shared<int>(0);

        EXPECT_FALSE(awaitTask(HeldCarts::hold(twoLines(), std::nullopt, [told] { ++*told; })));
        // At this point the back-end has not answered, so all three cases hold the new cart and
        // the older one.
        ASSERT_EQ(storedList().size(), 2u);
        // The late answer is handled by a task that nobody awaits; it has to finish before the
        // list and the counter mean anything.
        ASSERT_TRUE(testing::drainDetachedTasks(std::chrono::milliseconds(3000)));

        // A single request shows that the till waits for the answer to its first hold and does not
        // send the cart again.
        EXPECT_EQ(backend.requestsTo("POST", "/pos/carts/hold").size(), 1u);
        const Json list = storedList();
        ASSERT_EQ(list.size(), c.taken ? 1u : 2u);
        // New carts go in front, so the older one is last whether or not the copy was removed.
        // This shows that the right entry went.
        EXPECT_EQ(list.back()["local_id"], "local-1");
        EXPECT_EQ(*told, c.taken ? 1 : 0);
    }
}

TEST_F(HeldCartsTest, AHoldAnsweredWithoutABodyIsTakenAndNotKeptOnTheDevice) {
    signInTo(3);
    // The status alone decides. If an empty body counted as a failure, the cart would be held on
    // the back-end and kept here too.
    for (const int status : {200, 201, 204}) {
        SCOPED_TRACE(status);
        backend.answer("POST", "/pos/carts/hold", Answer::text(status, ""));
        EXPECT_TRUE(awaitTask(HeldCarts::hold(twoLines(), std::nullopt)));
        EXPECT_FALSE(Prefs::contains(HeldCarts::kLocalKey));
    }
}

TEST_F(HeldCartsTest, ARefusalIsRaisedAndNothingIsKept) {
    signInTo(3);
    // A 422 is an answer, so the cart must not fall back to the device as it does without a
    // connection; the cashier gets the back-end's message instead.
    backend.answerJson("POST", "/pos/carts/hold", 422, {{"message", "Cart is empty"}});
    try {
        awaitTask(HeldCarts::hold(twoLines(), std::nullopt));
        // Without this line a hold that returned normally would skip the catch block and pass
        // unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cart is empty"));
    }
    EXPECT_FALSE(Prefs::contains(HeldCarts::kLocalKey));
}

TEST_F(HeldCartsTest, AnOfflineHoldThatCannotBeStoredFails) {
    signInTo(3);
    // The back-end is out of reach, which leaves the device as the last place for the cart.
    backend.answer("POST", "/pos/carts/hold", Answer::dropped());
    // The store's folder is a plain file: nothing can be written.
    const QString blocker = QDir(supportDir()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The path runs through a plain file as if it were a folder, so the preference file cannot be
    // created there.
    Prefs::useFile(QDir(blocker).filePath(QStringLiteral("preferences.ini")));

    // Returning false would tell the caller that the cart is on the device, though neither side
    // has it; the failure has to be raised.
    EXPECT_THROW(awaitTask(HeldCarts::hold(twoLines(), std::nullopt)), HeldCartStoreError);
}

TEST(HeldCartsOffline, TellsNoConnectionFromRefusals) {
    EXPECT_TRUE(HeldCarts::isOffline(NetworkUnavailable()));
    EXPECT_TRUE(HeldCarts::isOffline(
        TransportFailure(QStringLiteral("refused"), QNetworkReply::ConnectionRefusedError)));
    // A general exception is judged by its text: a socket error counts as no connection, while
    // "disk full" below does not.
    EXPECT_TRUE(HeldCarts::isOffline(std::runtime_error("SocketException: reset")));
    EXPECT_FALSE(HeldCarts::isOffline(ApiException(QStringLiteral("No"), 422)));
    EXPECT_FALSE(HeldCarts::isOffline(
        ApiException(QStringLiteral("Not signed in"), 401, std::nullopt, false)));
    EXPECT_FALSE(HeldCarts::isOffline(std::runtime_error("disk full")));
}

// --- listing ---

TEST_F(HeldCartsTest, ListsDeviceCartsFirstThenTheBackEndsInItsOrder) {
    signInTo(3);
    store(Json::array({deviceCart("local-2", "3"), deviceCart("local-1", "3")}));
    // The first cart mixes the forms a reply may take: a null name, a price as text, a missing
    // quantity, a null unit and no total. The second has no lines.
    backend.answerJson("GET", "/pos/carts/held", 200,
                       {{"carts",
                         {{{"id", 12},
                           {"label", "Table 4"},
                           {"customer_id", 2},
                           {"customer_name", "Baraka Traders"},
                           {"user_name", "Neema"},
                           {"items",
                            {{{"product_id", 1},
                              {"name", nullptr},
                              {"price", 3500},
                              {"qty", 3},
                              {"uom_id", nullptr}},
                             {{"product_id", 3},
                              {"name", "Maji"},
                              {"price", "500"},
                              {"uom_id", 5},
                              {"uom_name", "Crate (24)"}}}},
                           {"created_at", "2026-03-10T06:15:00.123456Z"}},
                          {{"id", 9}, {"items", Json::array()}, {"total", 0}}}}});

    const HeldCartList list = awaitTask(HeldCarts::all());
    EXPECT_TRUE(list.serverReached);
    EXPECT_EQ(localIds(list.carts),
              (std::vector<QString>{"local-2", "local-1", "server-12", "server-9"}));
    // Index 2 is the first back-end cart, after the two from the device.
    const HeldCart& c = list.carts[2];
    EXPECT_EQ(c.id, 12);
    EXPECT_EQ(c.label, QStringLiteral("Table 4"));
    EXPECT_EQ(c.customerId, 2);
    EXPECT_EQ(c.userName, QStringLiteral("Neema"));
    // No total: the sum of the lines.
    EXPECT_DOUBLE_EQ(c.total, 3 * 3500 + 500);
    ASSERT_EQ(c.items.size(), 2u);
    // A null name becomes "Product", and a null unit is dropped rather than carried along as null.
    EXPECT_EQ(c.items[0],
              (Json{{"product_id", 1}, {"name", "Product"}, {"price", 3500.0}, {"qty", 3.0}}));
    EXPECT_EQ(c.items[1]["qty"], 1.0);
    EXPECT_EQ(c.items[1]["uom_name"], "Crate (24)");
    // The back-end sends no list price; all() does not make one up, and recall fills it in when it
    // is given a product lookup.
    EXPECT_FALSE(c.items[1].contains("retail"));
    // The back-end's time is in UTC with microseconds, and the digits past the milliseconds are
    // cut off. The device's time below has no zone and is read as local time.
    EXPECT_EQ(c.createdAt.toUTC(),
              QDateTime::fromString("2026-03-10T06:15:00.123Z", Qt::ISODateWithMs));
    EXPECT_EQ(list.carts[0].createdAt,
              QDateTime::fromString("2026-03-10T09:30:00.000", Qt::ISODateWithMs));
}

TEST_F(HeldCartsTest, WithoutTheBackEndOnlyTheDeviceCarts) {
    signInTo(3);
    store(Json::array({deviceCart("local-1", "3")}));
    // A dropped connection, a server error and a 200 whose cart has an unusable id are treated
    // alike: the device carts are still shown, and serverReached tells the caller that the list is
    // incomplete.
    for (const Answer& a : {Answer::dropped(), Answer::json(500, {{"message", "down"}}),
                            Answer::json(200, {{"carts", {{{"id", "x"}}}}})}) {
        backend.answer("GET", "/pos/carts/held", a);
        const HeldCartList list = awaitTask(HeldCarts::all());
        EXPECT_FALSE(list.serverReached);
        EXPECT_EQ(localIds(list.carts), std::vector<QString>{"local-1"});
    }
}

// --- the device list: businesses and unreadable entries ---

TEST_F(HeldCartsTest, EachBusinessSeesOnlyItsOwnDeviceCarts) {
    // Business 1 appears once as text and once as a number, and one cart has no owner. The owner
    // is compared by value, not by type, and the cart without one shows up for each sign-in below.
    store(Json::array({deviceCart("local-4", "2"), deviceCart("local-3", "1"),
                       deviceCart("local-2", nullptr), deviceCart("local-1", 1)}));
    signInTo(1);
    EXPECT_EQ(localIds(awaitTask(HeldCarts::local())),
              (std::vector<QString>{"local-3", "local-2", "local-1"}));
    signInTo("2");
    EXPECT_EQ(localIds(awaitTask(HeldCarts::local())),
              (std::vector<QString>{"local-4", "local-2"}));
    // A user without a business sees the cart without an owner and none of the others.
    signInTo(nullptr);
    EXPECT_EQ(localIds(awaitTask(HeldCarts::local())), std::vector<QString>{"local-2"});

    // Business 2 can neither recall nor remove business 1's cart.
    signInTo(2);
    // The id exists but belongs to business 1, so for business 2 the call finds nothing to remove
    // and does so without an error.
    awaitTask(HeldCarts::removeLocal(QStringLiteral("local-3")));
    HeldCart other = HeldCart::fromLocal(deviceCart("local-3", "1"));
    awaitTask(HeldCarts::discard(other));
    // Counted in the raw list, since local() would hide the other business's carts in any case.
    EXPECT_EQ(storedList().size(), 4u);

    HeldCart mine = HeldCart::fromLocal(deviceCart("local-9", nullptr));
    // Saving a cart without an owner gives it the business signed in, here "2".
    mine.tenantId.reset();
    awaitTask(HeldCarts::saveLocal(mine));
    const Json list = storedList();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0]["local_id"], "local-9");
    EXPECT_EQ(list[0]["tenant_id"], "2");
    // Rewriting the list for business 2 has to carry the hidden cart of business 1 through
    // unchanged; with the new cart in front it moves from index 1 to 2.
    EXPECT_EQ(list[2], deviceCart("local-3", "1"));
}

TEST_F(HeldCartsTest, UnreadableDeviceCartsAreLeftOutButNeverWrittenOver) {
    signInTo(3);
    // Two entries are objects with one field of the wrong type; the 1 and "text" further down are
    // not objects at all.
    Json badCustomer = deviceCart("local-8", "3");
    badCustomer["customer_id"] = "Amina";
    Json badTotal = deviceCart("local-7", "3");
    badTotal["total"] = "much";
    const Json stored = Json::array({1, badCustomer, deviceCart("local-6", "3"), badTotal, "text"});
    store(stored);

    EXPECT_EQ(localIds(awaitTask(HeldCarts::local())), std::vector<QString>{"local-6"});

    awaitTask(HeldCarts::removeLocal(QStringLiteral("local-6")));
    // The readable cart goes, and the other four keep their content and their order.
    EXPECT_EQ(storedList(), Json::array({1, badCustomer, badTotal, "text"}));

    HeldCart cart = HeldCart::fromLocal(deviceCart("local-5", "3"));
    // write takes the complete list of readable carts, yet the entries it cannot read are put back
    // behind them instead of being lost.
    awaitTask(HeldCarts::write({cart}));
    EXPECT_EQ(storedList(),
              Json::array({deviceCart("local-5", "3"), 1, badCustomer, badTotal, "text"}));
}

TEST_F(HeldCartsTest, ADamagedListIsKeptAsideBeforeItIsReplaced) {
    signInTo(3);
    // The first text is not JSON; the second parses but is an object where a list is expected.
    // Both count as a damaged list.
    for (const char* damaged : {"{not json", "{\"carts\": []}"}) {
        ASSERT_TRUE(Prefs::setString(HeldCarts::kLocalKey, QString::fromUtf8(damaged)));
        EXPECT_TRUE(awaitTask(HeldCarts::local()).empty());
        // Reading changes nothing.
        EXPECT_EQ(Prefs::getString(HeldCarts::kLocalKey), QString::fromUtf8(damaged));

        awaitTask(HeldCarts::saveLocal(HeldCart::fromLocal(deviceCart("local-1", "3"))));
        // The raw text is copied to a second key, because saving the new cart would otherwise
        // destroy the last trace of the old list.
        EXPECT_EQ(Prefs::getString(HeldCarts::kUnreadableKey), QString::fromUtf8(damaged));
        EXPECT_EQ(storedList(), Json::array({deviceCart("local-1", "3")}));
    }
    // A proper list with an unreadable entry is not damaged as a whole; it simply has no cart to
    // show.
    ASSERT_TRUE(Prefs::setString(HeldCarts::kLocalKey, QStringLiteral("[1]")));
    EXPECT_TRUE(awaitTask(HeldCarts::local()).empty());
}

// --- recalling and removing ---

TEST_F(HeldCartsTest, RecallingADeviceCartTakesItOutWithItsListPrices) {
    signInTo(3);
    // The dropped hold puts the cart on the device, where its lines are stored complete.
    backend.answer("POST", "/pos/carts/hold", Answer::dropped());
    ASSERT_FALSE(awaitTask(HeldCarts::hold(twoLines(), 2)));
    const std::vector<HeldCart> held = awaitTask(HeldCarts::local());
    ASSERT_EQ(held.size(), 1u);

    const HeldCart back = awaitTask(HeldCarts::recall(held[0]));
    // No product lookup is passed, so the list prices and rules can come only from the stored
    // lines.
    EXPECT_EQ(back.items, twoLines());
    EXPECT_EQ(back.customerId, 2);
    // Taking out the last cart leaves an empty list under the key, not a missing key.
    EXPECT_EQ(storedList(), Json::array());
    // Nothing asked of the back-end but the hold (which Qt may resend once).
    for (const RecordedRequest& r : backend.requests()) EXPECT_EQ(r.path, "/pos/carts/hold");
}

TEST_F(HeldCartsTest, AFailedRecallOrRemovalOnTheBackEndIsRaised) {
    signInTo(3);
    store(Json::array({deviceCart("local-1", "3")}));
    backend.answerJson("POST", "/pos/carts/12/recall", 404, {{"message", "Held cart not found."}});
    backend.answerJson("DELETE", "/pos/carts/12", 500, {{"message", "Server error"}});
    // A cart with an id lives on the back-end, so recall and discard ask there and leave the
    // device list alone.
    HeldCart remote;
    remote.id = 12;
    remote.localId = QStringLiteral("server-12");
    EXPECT_THROW(awaitTask(HeldCarts::recall(remote)), ApiException);
    EXPECT_THROW(awaitTask(HeldCarts::discard(remote)), ApiException);
    // The unrelated device cart is still there after both failures.
    EXPECT_EQ(storedList().size(), 1u);
}

TEST_F(HeldCartsTest, ASlowRecallOrRemovalEndsAsNoConnectionAndALateRecallIsKept) {
    signInTo(3);
    const Json cart = {{"id", 12},
                       {"label", "Table 4"},
                       {"customer_id", nullptr},
                       {"items", {{{"product_id", 1}, {"name", "A"}, {"price", 500}, {"qty", 2}}}},
                       {"total", 1000},
                       {"created_at", "2026-03-10T09:30:00Z"}};
    Answer late = Answer::json(200, Json{{"cart", cart}});
    // 700 ms against a limit of 300 ms: the request reaches the back-end, but the caller has
    // stopped waiting by the time the answer comes.
    late.delayMs = 700;
    backend.answer("POST", "/pos/carts/12/recall", late);
    Answer slowDelete = Answer::json(200, Json{{"message", "Removed"}});
    slowDelete.delayMs = 700;
    backend.answer("DELETE", "/pos/carts/12", slowDelete);
    HeldCart remote;
    remote.id = 12;
    remote.localId = QStringLiteral("server-12");

    // The caller sees the same failure as with no connection, although the back-end may already
    // have given the cart up.
    EXPECT_THROW(awaitTask(HeldCarts::recall(remote)), NetworkUnavailable);
    EXPECT_THROW(awaitTask(HeldCarts::discard(remote)), NetworkUnavailable);
    // The back-end handed the cart over after the till stopped waiting: it
    // is kept on this phone, not lost.
    std::vector<HeldCart> kept;
    // The cart is saved some time after the exception, so the list is read again and again for up
    // to three seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            kept = awaitTask(HeldCarts::local());
            return kept.size() == 1;
        },
        3000));
    // The back-end no longer holds number 12, so the cart becomes a device cart with a new local
    // id; keeping the old number would send the next recall to the back-end.
    EXPECT_FALSE(kept[0].id.has_value());
    EXPECT_TRUE(kept[0].localId.startsWith(QStringLiteral("local-")));
    EXPECT_EQ(kept[0].label, QStringLiteral("Table 4"));
    // The reply names no business; the cart gets the one signed in.
    EXPECT_EQ(kept[0].tenantId, QStringLiteral("3"));
    EXPECT_EQ(Json(kept[0].items),
              Json::array({{{"product_id", 1}, {"name", "A"}, {"price", 500.0}, {"qty", 2.0}}}));
}

TEST(HeldCartRecords, DeviceCartsRoundTrip) {
    HeldCart cart;
    cart.localId = QStringLiteral("local-1741591800000000");
    cart.label = QStringLiteral("Mama Neema");
    cart.customerId = 2;
    cart.customerName = QStringLiteral("Baraka");
    cart.items = twoLines();
    cart.total = HeldCart::totalOf(cart.items);
    cart.createdAt = QDateTime::fromString("2026-03-10T09:30:15.250", Qt::ISODateWithMs);
    cart.tenantId = QStringLiteral("3");

    const Json stored = cart.toLocalJson();
    // Written as local time with milliseconds and without a zone, the same form that the device
    // carts above are read from.
    EXPECT_EQ(stored["created_at"], "2026-03-10T09:30:15.250");
    EXPECT_DOUBLE_EQ(stored["total"].get<double>(), 8200);
    const HeldCart back = HeldCart::fromLocal(stored);
    // Compared through the stored form, which covers each field that reaches the device.
    EXPECT_EQ(back.toLocalJson(), stored);
    EXPECT_EQ(back.id, std::nullopt);
    EXPECT_EQ(back.userName, std::nullopt);

    // A record without a total gets the sum of its lines: 2 x 3500 + 1200 = 8200.
    Json noTotal = stored;
    noTotal.erase("total");
    EXPECT_DOUBLE_EQ(HeldCart::fromLocal(noTotal).total, 8200);
    // A fractional id and a line that is not an object are rejected as a format error, not rounded
    // or skipped.
    EXPECT_THROW(HeldCart::fromServer(Json{{"id", 1.5}}), HeldCartFormatError);
    EXPECT_THROW(HeldCart::fromServer(Json{{"id", 1}, {"items", {3}}}), HeldCartFormatError);
}

// --- against the demo shop ---

class DemoHeldCartsTest : public HeldCartsTest {
  protected:
    void SetUp() override {
        HeldCartsTest::SetUp();
        // The shop has to be mounted before the login, because it is the shop that answers it.
        shop.mount(backend);
        const Json answer = awaitTask(ApiService::login(QString::fromUtf8(DemoShop::kCashierEmail),
                                                        QString::fromStdString(demoPassword())));
        ASSERT_TRUE(answer["token"].is_string()) << answer;
        // The login is followed by a request for the settings. Waiting for it here, with a short
        // pause for its answer, keeps it from running into the test's own requests.
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
        QTest::qWait(50);
    }
    // The product records as the till loaded them.
    ProductLookup catalogue() {
        const Json products = shop.products();
        // The products are copied into the lambda, so the lookup stays valid after this function
        // returns, while a recall is still running.
        return [products](const Json& id) -> std::optional<Json> {
            for (const Json& p : products)
                if (p["id"] == id) return p;
            return std::nullopt;
        };
    }
    DemoShop shop;
};

TEST_F(DemoHeldCartsTest, ARecalledBackEndCartIsPricedByItsUnits) {
    // Three ways to price a recalled line: by its unit and rules, by a product with a single unit,
    // and by nothing but the price it was held at.
    const CartLines lines = {
        {{"product_id", 1},
         {"name", "Sukari 1kg"},
         {"price", 3500},
         {"retail", 3500},
         {"rules", kBreaks},
         {"qty", 4},
         {"uom_id", 1},
         {"uom_name", "Pcs"}},
        // A product with one unit carries no unit on its line.
        {{"product_id", 5}, {"name", "Sabuni ya kufulia"}, {"price", 1100}, {"qty", 1}},
        // Gone from the catalogue: the held price stays.
        {{"product_id", 77}, {"name", "Old stock"}, {"price", 999}, {"qty", 1}}};
    ASSERT_TRUE(awaitTask(HeldCarts::hold(lines, 2)));
    ASSERT_EQ(shop.heldCount(1), 1u);

    const HeldCartList list = awaitTask(HeldCarts::all());
    ASSERT_TRUE(list.serverReached);
    ASSERT_EQ(list.carts.size(), 1u);
    const HeldCart& held = list.carts[0];
    EXPECT_EQ(held.customerName, QStringLiteral("Baraka Traders"));
    EXPECT_EQ(held.userName, QStringLiteral("Demo Cashier"));
    // 14000 + 1100 + 999 = 16099, from the prices held and not from the catalogue, where the soap
    // costs 1200.
    EXPECT_DOUBLE_EQ(held.total, 4 * 3500 + 1100 + 999);

    // The hold did not send list prices and rules, so the lookup is needed to put them back on the
    // lines.
    HeldCart back = awaitTask(HeldCarts::recall(held, catalogue()));
    EXPECT_EQ(shop.heldCount(1), 0u);
    ASSERT_EQ(back.items.size(), 3u);
    EXPECT_EQ(back.items[0]["retail"], 3500);
    EXPECT_EQ(back.items[0]["rules"], kBreaks);
    EXPECT_EQ(back.items[1]["retail"], 1200);
    EXPECT_FALSE(back.items[2].contains("retail"));

    // From here the lines are priced like any other: ten packets take the break,
    // the soap goes back to its list price, the old stock keeps its price.
    back.items[0]["qty"] = 10;
    // True reports that a price changed: the sugar falls from 3500 to 3300 and the soap rises from
    // 1100 to 1200.
    EXPECT_TRUE(reprice(back.items));
    EXPECT_DOUBLE_EQ(back.items[0]["price"].get<double>(), 3300);
    EXPECT_DOUBLE_EQ(back.items[1]["price"].get<double>(), 1200);
    EXPECT_EQ(back.items[2]["price"], 999.0);
}

TEST_F(DemoHeldCartsTest, RemovingABackEndCart) {
    ASSERT_TRUE(awaitTask(HeldCarts::hold(twoLines(), std::nullopt)));
    const HeldCartList list = awaitTask(HeldCarts::all());
    ASSERT_EQ(list.carts.size(), 1u);
    awaitTask(HeldCarts::discard(list.carts[0]));
    EXPECT_EQ(shop.heldCount(1), 0u);
    EXPECT_TRUE(awaitTask(HeldCarts::all()).carts.empty());
    // The cart is already gone, so the back-end refuses the second removal and the caller is told.
    EXPECT_THROW(awaitTask(HeldCarts::discard(list.carts[0])), ApiException);
}

// --- the live cart and the tenant guard ---

TEST_F(HeldCartsTest, AnotherBusinessSigningInEmptiesTheLiveCart) {
    const auto fill = [] {
        CartStore::items() = twoLines();
        CartStore::quoteId() = 41;
        CartStore::customerId() = 2;
    };
    // The remembered business is set first, so that the next switch to 1 counts as the same
    // business signing in again.
    ASSERT_TRUE(Prefs::setInt(QStringLiteral("cache_tenant_id"), 1));
    fill();
    awaitTask(TenantCache::switchTo(1));
    // Signing in again to the same business must not cost the cashier a cart in progress.
    EXPECT_EQ(CartStore::items().size(), 2u);
    EXPECT_EQ(CartStore::quoteId(), 41);

    awaitTask(TenantCache::switchTo(2));
    // Lines, quote and customer go together: their ids belong to business 1 and would point at
    // other records, or none, in business 2.
    EXPECT_TRUE(CartStore::items().empty());
    EXPECT_EQ(CartStore::quoteId(), std::nullopt);
    EXPECT_EQ(CartStore::customerId(), std::nullopt);
}

}  // namespace
}  // namespace norix
