// The sync status: the health check, the one-at-a-time checks, the watch the
// shell starts and stops, when a check goes on into the whole sync, and the
// order of that sync.
#include "app/services/offline/sync_status.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <string>
#include <vector>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/session.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Exercises SyncStatus against a scripted back-end: the ping, the check built on it, the whole
// sync that a check or syncNow() may start, the watch by timer and network events, and the
// catalogue refresh. Most tests set the answers, put sales or changes in the queues, run one step
// and compare the recorded requests in order. The queue counters and the reachable flag are static
// and shared, so the fixture zeroes the counters before and after each test and resets SyncStatus
// at the end. Delayed answers and shortened limits take the place of slow networks.
void zeroCounters() {
    OfflineSales::pending().set(0);
    OfflineSales::failed().set(0);
    OfflineSales::syncing().set(false);
    OfflineActions::pending().set(0);
    OfflineActions::failed().set(0);
}

class SyncStatusTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        fakes::installFakePlatform();
        // Set after installFakePlatform(), so that the store the tests steer with setRefuseReads()
        // and clear() is the one registered last.
        platform::Registry::set<platform::SecureStorage>(secure);
        OfflineSales::resetForTests();
        OfflineActions::resetForTests();
        zeroCounters();
        // Good answers for the paths the sync uses, so a test replaces only the answer it is
        // about.
        backend.answerJson("GET", "/health", 200, {{"status", "ok"}});
        backend.answerJson("GET", "/products", 200, {{"data", Json::array()}, {"last_page", 1}});
        backend.answerJson("GET", "/customers", 200, {{"data", Json::array()}});
        backend.answerJson("GET", "/auth/user", 200, {{"id", 1}});
        backend.answerJson("POST", "/pos/invoices", 201, {{"id", 900}});
        backend.answerJson("POST", "/expenses", 201, {{"id", 11}});
    }
    void TearDown() override {
        // Comes first because a test may end with its watch still started, as
        // WithoutNetworkEventsTheTimerStillRuns does.
        SyncStatus::resetForTests();
        zeroCounters();
        ApiFixture::TearDown();
    }

    // The paths asked for, in order, without the "/api" prefix.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        // Each entry is a method and a path without the query, so a product page request reads
        // "GET /products" whatever page it asks for.
        for (const auto& r : backend.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    // A whole sync pings again on its own, so a single check can add two requests to this count.
    std::size_t healthRequests() const { return backend.requestsTo("GET", "/health").size(); }
};

// --- The health check ---

struct PingCase {
    const char* name;
    Answer answer;
    bool reachable;
};

// gtest finds this through argument-dependent lookup and prints the name in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const PingCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class PingTest : public SyncStatusTest, public ::testing::WithParamInterface<PingCase> {};

TEST_P(PingTest, ReachableForAStatusBelow500Only) {
    // The limit is low enough for the 1500 ms answer to miss it, while the other answers carry no
    // delay.
    ApiService::limitOverride = 300ms;
    backend.answer("GET", "/health", GetParam().answer);
    EXPECT_EQ(awaitTask(SyncStatus::ping()), GetParam().reachable);
}

// The answer itself is healthy, so only the wait for it can make a ping fail.
Answer delayed(int ms) {
    Answer a = Answer::json(200, {{"status", "ok"}});
    a.delayMs = ms;
    return a;
}

// 499 and 500 lie on the two sides of the border. A dropped connection and a late answer give no
// status in time and count as unreachable.
INSTANTIATE_TEST_SUITE_P(
    Answers, PingTest,
    ::testing::Values(PingCase{"ok", Answer::json(200, {{"status", "ok"}}), true},
                      PingCase{"not found", Answer::json(404, {{"message", "Not found"}}), true},
                      PingCase{"refused 499", Answer::text(499, ""), true},
                      PingCase{"server error", Answer::text(500, "<html></html>"), false},
                      PingCase{"unavailable", Answer::text(503, ""), false},
                      PingCase{"dropped", Answer::dropped(), false},
                      PingCase{"past the limit", delayed(1500), false}),
    [](const ::testing::TestParamInfo<PingCase>& c) {
        // gtest takes only letters, digits and underscores in the name of a parameterised test, so
        // "not found" becomes "not_found".
        std::string n = c.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST_F(SyncStatusTest, TheHealthCheckCarriesNoClientHeader) {
    // Signed in and with a device id set, there is something that could be sent; without them the
    // missing headers would prove little.
    signIn();
    DevicePolicy::deviceId = QStringLiteral("dev-0123456789abcdef");
    ASSERT_TRUE(awaitTask(SyncStatus::ping()));

    const auto sent = backend.requestsTo("GET", "/health");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().target, "/api/health");
    for (const char* name : {"Authorization", "X-Device-Id", "X-Locale", "Accept", "Content-Type"})
        EXPECT_FALSE(sent.front().hasHeader(name)) << name;
}

TEST_F(SyncStatusTest, TheHealthCheckGivesUpAtItsLimit) {
    // 300 ms stands for the 5 seconds.
    ApiService::limitOverride = 300ms;
    // The answer needs 3000 ms and the limit is 300 ms, so ending within 2000 ms shows that the
    // limit cut the wait short, with room left for a slow machine.
    backend.answer("GET", "/health", delayed(3000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(awaitTask(SyncStatus::ping()));
    EXPECT_LT(clock.elapsed(), 2000);
}

// --- Checks ---

TEST_F(SyncStatusTest, ChecksRunOneAtATime) {
    backend.answer("GET", "/health", delayed(300));
    // Starting as unreachable turns this check into a reconnect, which carries it on into the
    // whole sync.
    SyncStatus::reachable().set(false);
    signIn();

    bool firstDone = false;
    auto first = [](bool& done) -> QCoro::Task<> {
        co_await SyncStatus::check();
        done = true;
    };
    // The coroutine runs up to its first wait inside this call, so the checking flag is already
    // set on the next line. The 300 ms answer keeps it set during the two calls that follow.
    auto running = first(firstDone);
    EXPECT_TRUE(SyncStatus::checking());
    // Ticks and change events that come during a check return at once.
    awaitTask(SyncStatus::check());
    awaitTask(SyncStatus::check());
    // Had either call waited for the first check, that check would be done by now.
    EXPECT_FALSE(firstDone);

    QTRY_VERIFY_WITH_TIMEOUT(firstDone, 5000);
    EXPECT_FALSE(SyncStatus::checking());
    // One check's health request, and the sync after the reconnect has one
    // of its own.
    EXPECT_EQ(healthRequests(), 2u);
}

TEST_F(SyncStatusTest, ReachableWithNothingWaitingSendsOnlyTheHealthRequest) {
    signIn();
    // The state was reachable before and both queues are empty, so the check has no reason to go
    // on after its ping.
    awaitTask(SyncStatus::check());
    EXPECT_TRUE(SyncStatus::reachable().value());
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /health"}));
}

TEST_F(SyncStatusTest, AnUnreachableBackEndIsAStateNotAFailure) {
    signIn();
    backend.answer("GET", "/health", Answer::text(503, ""));
    EXPECT_NO_THROW(awaitTask(SyncStatus::check()));
    EXPECT_FALSE(SyncStatus::reachable().value());
    EXPECT_EQ(SyncStatus::state(), SyncState::offline);
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /health"}));
}

// Tests choose only the reference and the status. The empty item list is enough because the
// scripted back-end answers 201 whatever is posted.
QueuedSale saleWith(const QString& ref, const QString& status) {
    QueuedSale s;
    s.clientRef = ref;
    s.soldAt = QStringLiteral("2025-05-01T07:03:00Z");
    s.body = Json{{"items", Json::array()}};
    s.total = 1000;
    s.summary = QStringLiteral("Soda");
    s.status = status;
    return s;
}

// The upload posts to the path given here, which is why these entries show up as "POST /expenses"
// in the recorded requests. The reference is repeated inside the body as client_ref.
QueuedAction expenseWith(const QString& ref, const QString& status) {
    QueuedAction a;
    a.clientRef = ref;
    a.kind = QStringLiteral("expense");
    a.path = QStringLiteral("/expenses");
    a.body = Json{{"client_ref", ref.toStdString()}, {"amount", 5000}};
    a.summary = QStringLiteral("Transport");
    a.savedAt = QStringLiteral("2025-05-01T08:00:00Z");
    a.status = status;
    return a;
}

TEST_F(SyncStatusTest, RefusedEntriesAloneStartNoSync) {
    signIn();
    awaitTask(OfflineSales::enqueue(saleWith("r-1", "failed")));
    awaitTask(OfflineActions::enqueue(expenseWith("c-1", "failed")));
    // Without this the test could pass for the wrong reason: an entry that was never counted would
    // cause no upload either.
    ASSERT_EQ(OfflineSales::failed().value(), 1);
    // Forgets whatever signing in and queueing may have sent, so that paths() lists the two checks
    // alone.
    backend.clearRequests();

    // Every 20-second check while only refused entries wait: one health request.
    awaitTask(SyncStatus::check());
    awaitTask(SyncStatus::check());
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /health", "GET /health"}));
    // The back-end is reachable, yet the refused sale decides the state.
    EXPECT_EQ(SyncStatus::state(), SyncState::failed);
}

TEST_F(SyncStatusTest, AnEntryStillQueuedStartsTheWholeSync) {
    struct Case {
        const char* name;
        const char* saleStatus;
        const char* changeStatus;
        std::vector<std::string> expected;
    };
    // Each case pairs one queued entry with a refused one in the other queue, so the expected list
    // also proves that the refused entry is not posted. The second "GET /health" is the ping of
    // the sync itself, after the one of the check.
    const Case cases[] = {
        {"a queued sale",
         "queued",
         "failed",
         {"GET /health", "GET /health", "POST /pos/invoices", "GET /products", "GET /customers"}},
        {"a queued change",
         "failed",
         "queued",
         {"GET /health", "GET /health", "POST /expenses", "GET /products", "GET /customers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        // Both cases use the references r-1 and c-1, so the entries of the case before must be
        // gone from the store.
        secure->clear();
        awaitTask(OfflineSales::enqueue(saleWith("r-1", c.saleStatus)));
        awaitTask(OfflineActions::enqueue(expenseWith("c-1", c.changeStatus)));
        backend.clearRequests();
        awaitTask(SyncStatus::check());
        // Reachable before: no revalidation, but the catalogue is refreshed.
        EXPECT_EQ(paths(), c.expected);
    }
}

TEST_F(SyncStatusTest, AReconnectRunsTheWholeSyncInOrder) {
    signIn();
    awaitTask(OfflineSales::enqueue(saleWith("r-1", "queued")));
    awaitTask(OfflineActions::enqueue(expenseWith("c-1", "queued")));
    // A check has to fail first, because only a success that follows an unreachable state counts
    // as a reconnect.
    backend.answer("GET", "/health", Answer::text(503, ""));
    awaitTask(SyncStatus::check());
    ASSERT_FALSE(SyncStatus::reachable().value());
    EXPECT_TRUE(backend.requestsTo("POST", "/pos/invoices").empty());

    backend.clearRequests();
    backend.answerJson("GET", "/health", 200, {{"status", "ok"}});
    awaitTask(SyncStatus::check());
    // The session is read again before anything is uploaded, sales go ahead of changes, and the
    // catalogue is fetched once both queues have been sent.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /health", "GET /health", "GET /auth/user",
                                                 "POST /pos/invoices", "POST /expenses",
                                                 "GET /products", "GET /customers"}));
    // Both posts were answered with 201, so neither entry is left waiting.
    EXPECT_EQ(OfflineSales::pending().value(), 0);
    EXPECT_EQ(OfflineActions::pending().value(), 0);
}

TEST_F(SyncStatusTest, AFailedUploadPassesOutOfTheCheckAndClearsItsFlag) {
    signIn();
    awaitTask(OfflineSales::enqueue(saleWith("r-1", "queued")));
    // Reads are refused only once the sale is queued. The check therefore finds something to send,
    // goes on into the sync and fails there when it needs the stored queue.
    secure->setRefuseReads(true);
    EXPECT_ANY_THROW(awaitTask(SyncStatus::check()));
    // A flag left set would make each later check return at once, and nothing more would be
    // synced.
    EXPECT_FALSE(SyncStatus::checking());
    EXPECT_TRUE(backend.requestsTo("POST", "/pos/invoices").empty());
}

TEST_F(SyncStatusTest, FailuresOfTimerStartedChecksAreCaughtAndTheWatchGoesOn) {
    signIn();
    awaitTask(OfflineSales::enqueue(saleWith("r-1", "queued")));
    secure->setRefuseReads(true);
    // A check sends up to two health requests, one of its own and one from the sync. Five of them
    // need at least three checks, so the timer has outlived two failures by then.
    SyncStatus::checkPeriod = 150ms;
    SyncStatus::start();
    // Each check fails in the sale upload; the next tick checks again.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/health", 5, 4000));
    SyncStatus::stop();
    // stop() can come in the middle of a check, so that check is given time to end before the
    // uploads are counted.
    QTRY_VERIFY(!SyncStatus::checking());
    EXPECT_TRUE(backend.requestsTo("POST", "/pos/invoices").empty());
}

// --- Sync now ---

TEST_F(SyncStatusTest, SyncNowWhileOfflineReturnsAtOnceWithOffline) {
    signIn();
    backend.answer("GET", "/health", Answer::text(502, ""));
    // The failed ping ends the call before any upload or catalogue request, as the single recorded
    // path shows.
    const SyncResult r = awaitTask(SyncStatus::syncNow());
    EXPECT_EQ(r, (SyncResult{0, 0, true}));
    EXPECT_FALSE(SyncStatus::reachable().value());
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /health"}));
}

TEST_F(SyncStatusTest, SyncNowRevalidatesOnlyAfterAReconnect) {
    signIn();
    awaitTask(SyncStatus::syncNow());
    EXPECT_TRUE(backend.requestsTo("GET", "/auth/user").empty());
    // The argument tells syncNow() to act as after a reconnect, which adds the session re-read
    // that the first call left out.
    awaitTask(SyncStatus::syncNow(true));
    EXPECT_EQ(backend.requestsTo("GET", "/auth/user").size(), 1u);
}

// --- The watch ---

TEST_F(SyncStatusTest, StartChecksAtOnceAndOnEveryNetworkChange) {
    auto& net = fakes::fake<fakes::FakeConnectivity>();
    SyncStatus::start();
    SyncStatus::start();  // starting twice leaves one timer and one subscription
    EXPECT_TRUE(SyncStatus::started());
    EXPECT_EQ(net.listenerCount(), 1);
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/health", 1));
    // The check must be over before the next event, since a check asked for while another runs
    // returns without a request.
    QTRY_VERIFY(!SyncStatus::checking());

    // Even news of a lost network starts a check: the ping decides what is reachable, not the
    // status the platform reports.
    net.change(platform::NetworkStatus::Disconnected);
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/health", 2));
    QTRY_VERIFY(!SyncStatus::checking());

    SyncStatus::stop();
    EXPECT_FALSE(SyncStatus::started());
    EXPECT_EQ(net.listenerCount(), 0);
    const std::size_t before = healthRequests();
    net.change(platform::NetworkStatus::Online);
    // Gives an event that still got through 200 ms to show up as a request before the counts are
    // compared.
    QTest::qWait(200);
    EXPECT_EQ(healthRequests(), before);
}

TEST_F(SyncStatusTest, TheTimerChecksAgainUntilStopped) {
    SyncStatus::checkPeriod = 150ms;
    SyncStatus::start();
    // The first request comes from start() itself and the other two from ticks 150 ms apart.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/health", 3, 3000));
    SyncStatus::stop();
    QTRY_VERIFY(!SyncStatus::checking());
    const std::size_t before = healthRequests();
    // The wait spans two periods of 150 ms, so a timer that was still alive would add to the
    // count.
    QTest::qWait(400);
    EXPECT_EQ(healthRequests(), before);
}

TEST_F(SyncStatusTest, WithoutNetworkEventsTheTimerStillRuns) {
    // The reset takes the connectivity fake away together with everything else, so the secure
    // store has to be registered again.
    platform::Registry::reset();
    platform::Registry::set<platform::SecureStorage>(secure);
    SyncStatus::checkPeriod = 150ms;
    SyncStatus::start();
    EXPECT_TRUE(SyncStatus::started());
    EXPECT_TRUE(backend.waitForRequestsTo("GET", "/health", 2, 3000));
}

// --- State ---

TEST_F(SyncStatusTest, StateCombinesTheSaleQueueAndReachability) {
    struct Case {
        int salesFailed;
        bool syncing;
        bool reachable;
        int actionsFailed;
        SyncState expected;
    };
    // The rows fix the order of precedence. A refused sale outranks a running sync and a lost
    // connection, and a running sync outranks being offline. The last row shows that three refused
    // changes leave the state online, as only the sale queue counts here.
    const Case cases[] = {
        {0, false, true, 0, SyncState::online},  {0, false, false, 0, SyncState::offline},
        {0, true, false, 0, SyncState::syncing}, {1, true, true, 0, SyncState::failed},
        {1, false, false, 0, SyncState::failed}, {0, false, true, 3, SyncState::online},
    };
    for (const Case& c : cases) {
        OfflineSales::failed().set(c.salesFailed);
        OfflineSales::pending().set(c.salesFailed);
        OfflineSales::syncing().set(c.syncing);
        SyncStatus::reachable().set(c.reachable);
        OfflineActions::failed().set(c.actionsFailed);
        OfflineActions::pending().set(c.actionsFailed);
        EXPECT_EQ(SyncStatus::state(), c.expected)
            << c.salesFailed << c.syncing << c.reachable << c.actionsFailed;
    }
}

TEST_F(SyncStatusTest, ChangesFireForEveryWatchedValue) {
    int fired = 0;
    Subscription sub = SyncStatus::changes().listen([&] { ++fired; });
    SyncStatus::reachable().set(false);
    OfflineSales::pending().set(1);
    OfflineSales::failed().set(1);
    OfflineSales::syncing().set(true);
    OfflineSales::lastSynced().set(QDateTime::currentDateTime());
    OfflineActions::pending().set(1);
    OfflineActions::failed().set(1);
    // Seven values were set once each. A lower count would mean that one of them is not watched, a
    // higher one that a single change fires twice.
    EXPECT_EQ(fired, 7);
}

// --- The catalogue refresh and its stalls ---

TEST_F(SyncStatusTest, AStalledProductPageOrCustomerListEndsTheRefresh) {
    signIn();
    // 300 ms stands for the 30 seconds without a byte.
    ApiService::setStallLimitForTests(300ms);
    Answer stalled = Answer::json(200, {{"data", Json::array()}});
    // The answer stays silent for 5000 ms, far beyond the 300 ms allowed without a byte.
    stalled.delayMs = 5000;
    backend.answer("GET", "/products", stalled);
    backend.answer("GET", "/customers", stalled);

    QElapsedTimer clock;
    clock.start();
    awaitTask(SyncStatus::refreshCatalogue());
    // Two stalls of 300 ms fit well below this bound, while waiting for a single answer would take
    // 5000 ms.
    EXPECT_LT(clock.elapsed(), 3000);
    // The customers are asked for even though the product page stalled.
    EXPECT_EQ(backend.requestsTo("GET", "/customers").size(), 1u);

    // Called directly, the same stall comes out as an exception; refreshCatalogue() above returned
    // without throwing.
    EXPECT_THROW(awaitTask(ApiService::getCustomers()), TransportFailure);
    EXPECT_THROW(awaitTask(ApiService::getProducts()), TransportFailure);
}

TEST_F(SyncStatusTest, AStalledRevalidationStillClearsTheCheck) {
    signIn();
    // Makes the check a reconnect, since only then is the session read again.
    SyncStatus::reachable().set(false);
    ApiService::limitOverride = 300ms;
    Answer stalled = Answer::json(200, {{"id", 1}});
    stalled.delayMs = 5000;
    backend.answer("GET", "/auth/user", stalled);

    QElapsedTimer clock;
    clock.start();
    awaitTask(SyncStatus::check());
    // The answer to the re-read takes 5000 ms, so the check must have stopped waiting for it.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(SyncStatus::checking());
    // Giving up on the re-read does not end the sync: it still reaches the catalogue.
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 1u);
    // The abandoned re-read still ends on its own when the answer comes.
    EXPECT_TRUE(testing::drainDetachedTasks(std::chrono::seconds(15)));
}

TEST_F(SyncStatusTest, OneCatalogueRefreshAtATime) {
    signIn();
    Answer slow = Answer::json(200, {{"data", Json::array()}, {"last_page", 1}});
    slow.delayMs = 300;
    backend.answer("GET", "/products", slow);

    bool done = false;
    auto first = [](bool& d) -> QCoro::Task<> {
        co_await SyncStatus::refreshCatalogue();
        d = true;
    };
    auto running = first(done);
    // Returns without a request because the first refresh is still waiting for its products. Had
    // it waited for that one or started its own, `done` would be true or the counts below would be
    // two.
    awaitTask(SyncStatus::refreshCatalogue());
    EXPECT_FALSE(done);
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 1u);
    EXPECT_EQ(backend.requestsTo("GET", "/customers").size(), 1u);

    // Once it has ended, the next refresh runs.
    awaitTask(SyncStatus::refreshCatalogue());
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 2u);
}

}  // namespace
}  // namespace norix
