// The sale queue against the test back-end: upload runs and their outcomes,
// the old shared key, unreadable stores, and changes made while a run waits
// on the network.
#include "app/services/offline/offline_sales.h"

#include <gtest/gtest.h>

#include <QTest>
#include <set>
#include <string>

#include "app/services/secure_store.h"
#include "app/services/tasks.h"
#include "tests/unit/offline/offline_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::numberedSale;

// The body of an accepted sale, shared by the tests. Its content does not matter to the checks
// here, which look at the status and at what stays queued.
const Json kBooked = {{"invoice", {{"id", 1}, {"invoice_no", "INV-1"}}}};

// Starts each test signed in to business 7. The key is a fixed text and does not follow the
// session, so a test can still look at this business's queue after switching to another.
class SaleQueueTest : public testing::OfflineFixture {
  protected:
    void SetUp() override {
        OfflineFixture::SetUp();
        signInBusiness();
    }
    const QString key = QStringLiteral("offline_sales:7");
};

// The tenant id goes into the key as it stands, number or text. A record without one gives 0, so
// such a session has a key of its own and does not touch the queue of a real business.
TEST_F(SaleQueueTest, KeyFollowsTheTenantAsTheRecordHoldsIt) {
    EXPECT_EQ(OfflineSales::key(), key);
    awaitTask(Session::save(Json{{"id", 1}, {"tenant_id", "12"}}));
    EXPECT_EQ(OfflineSales::key(), QStringLiteral("offline_sales:12"));
    awaitTask(Session::save(Json{{"id", 1}}));
    EXPECT_EQ(OfflineSales::key(), QStringLiteral("offline_sales:0"));
}

TEST_F(SaleQueueTest, RunPostsEachSaleWithItsReferenceAndTimeAndKeepsTheRefusedOne) {
    // Stored as 3, 1, 2, so posting in stored order would put ref-0003 first.
    putSales({numberedSale(3), numberedSale(1), numberedSale(2)});
    // Answers are handed out in the order of the posts. Sorted by sale time, the second post is
    // ref-0002, and that is the one refused.
    backend.answerSequence(
        "POST", "/pos/invoices",
        {Answer::json(201, kBooked),
         Answer::json(422, Json{{"message", "Needs a supervisor"}, {"needs_approval", "discount"}}),
         Answer::json(201, kBooked)});

    const SyncResult r = awaitTask(OfflineSales::sync());

    // The values are sales accepted, sales refused, and whether the run stopped for want of a
    // connection.
    EXPECT_EQ(r, (SyncResult{2, 1, false}));
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_EQ(posts.size(), 3u);
    // Oldest first, each with its own reference and sale time.
    EXPECT_EQ(posts[0].json()["client_ref"], "ref-0001");
    // numberedSale(1) lies one second after the fixed start, 08:00:00. The time posted is that of
    // the sale, not of the upload.
    EXPECT_EQ(posts[0].json()["sold_at"], "2026-12-01T08:00:01Z");
    EXPECT_EQ(posts[0].json()["items"], testing::saleBody()["items"]);
    EXPECT_EQ(posts[1].json()["client_ref"], "ref-0002");
    EXPECT_EQ(posts[2].json()["client_ref"], "ref-0003");

    const Json left = stored(key);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["client_ref"], "ref-0002");
    EXPECT_EQ(left[0]["status"], "failed");
    EXPECT_EQ(left[0]["error"], "Needs a supervisor");
    // A refusal that asks for approval does not count as an attempt. The plain refusal in the
    // table further down does, and ends with 1.
    EXPECT_EQ(left[0]["attempts"], 0);
    // A refused sale counts in both numbers: pending covers all that is still stored, failed just
    // the refused part of it.
    EXPECT_EQ(OfflineSales::pending().value(), 1);
    EXPECT_EQ(OfflineSales::failed().value(), 1);
    // A run that reached the back-end sets the time even though one of its sales was refused.
    EXPECT_TRUE(OfflineSales::lastSynced().value().has_value());
    EXPECT_FALSE(OfflineSales::syncing().value());
    EXPECT_FALSE(OfflineSales::running);
}

// One kind of answer to the first of two sales, with the outcome of the run and the state the
// first sale is left in.
struct FirstAnswerCase {
    const char* name;
    Answer answer;
    SyncResult result;
    int posts;                // sales posted in the run
    const char* firstStatus;  // of the first sale afterwards
    int firstAttempts;
};

// SaleQueueTest is already a test class, so the parameter comes in through the interface instead
// of a second test base.
class SaleQueueFirstAnswer : public SaleQueueTest,
                             public ::testing::WithParamInterface<FirstAnswerCase> {};

TEST_P(SaleQueueFirstAnswer, DecidesWhetherTheRunGoesOn) {
    const auto& c = GetParam();
    // The second sale is there to show whether the run went on after the first answer.
    putSales({numberedSale(1), numberedSale(2)});
    // A drop repeats (the network layer resends once or twice on its own).
    if (c.answer.dropConnection)
        backend.answer("POST", "/pos/invoices", c.answer);
    else
        backend.answerSequence("POST", "/pos/invoices", {c.answer, Answer::json(201, kBooked)});

    const SyncResult r = awaitTask(OfflineSales::sync());

    EXPECT_EQ(r, c.result);
    // Counts distinct references and not requests, because a dropped post is sent again by the
    // network layer and would otherwise count more than once.
    std::set<std::string> posted;
    for (const auto& req : backend.requestsTo("POST", "/pos/invoices"))
        posted.insert(req.json()["client_ref"].get<std::string>());
    EXPECT_EQ(posted.size(), static_cast<size_t>(c.posts));
    const Json left = stored(key);
    // The first sale is accepted in none of the cases, so it must still be stored after each.
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0]["client_ref"], "ref-0001");
    EXPECT_EQ(left[0]["status"], c.firstStatus);
    EXPECT_EQ(left[0]["attempts"], c.firstAttempts);
    // A run that ended offline must not leave a time of last upload behind; after any other run
    // either value is allowed.
    EXPECT_FALSE(OfflineSales::lastSynced().value().has_value() && r.offline);
    EXPECT_FALSE(OfflineSales::running);
    EXPECT_FALSE(OfflineSales::syncing().value());
}

// A dropped connection and a 503 are treated alike: the run stops, the sale stays queued and its
// attempts go from 0 to 1. A 422 marks that sale failed and the run goes on, so the second sale is
// accepted and the result is 1, 1, false. A 401 stops the run without calling it offline and
// without counting an attempt, as the sale itself was not judged.
INSTANTIATE_TEST_SUITE_P(
    Answers, SaleQueueFirstAnswer,
    ::testing::Values(
        FirstAnswerCase{"LostConnection", Answer::dropped(), {0, 0, true}, 1, "queued", 1},
        FirstAnswerCase{"ServerError",
                        Answer::json(503, Json{{"message", "Down"}}),
                        {0, 0, true},
                        1,
                        "queued",
                        1},
        FirstAnswerCase{"Refused",
                        Answer::json(422, Json{{"message", "Stock too low"}}),
                        {1, 1, false},
                        2,
                        "failed",
                        1},
        FirstAnswerCase{"SessionEnded",
                        Answer::json(401, Json{{"message", "Unauthenticated."}}),
                        {0, 0, false},
                        1,
                        "queued",
                        0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SaleQueueTest, AnEmptySuccessAnswerCountsAsAccepted) {
    putSales({numberedSale(1)});
    // There is no invoice to read in this answer, so acceptance has to rest on the status alone.
    backend.answer("POST", "/pos/invoices", Answer::text(204, ""));
    EXPECT_EQ(awaitTask(OfflineSales::sync()), (SyncResult{1, 0, false}));
    // An emptied queue is stored as an empty list. stored() would give null if the key had been
    // removed.
    EXPECT_EQ(stored(key), Json::array());
}

TEST_F(SaleQueueTest, OnlyRefusedSalesSendNothing) {
    // A refused sale waits for the user to retry or discard it. Sending it on each run would bring
    // the same refusal again.
    QueuedSale refused = numberedSale(1);
    refused.status = QStringLiteral("failed");
    refused.error = QStringLiteral("No");
    putSales({refused});
    EXPECT_EQ(awaitTask(OfflineSales::sync()), (SyncResult{0, 0, false}));
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_EQ(stored(key)[0], refused.toJson());
}

TEST_F(SaleQueueTest, EnqueueIgnoresAReferenceAlreadyStoredRetryAndDiscardChangeIt) {
    QueuedSale refused = numberedSale(1);
    refused.status = QStringLiteral("failed");
    refused.error = QStringLiteral("No");
    refused.attempts = 2;
    putSales({refused});

    // The sale passed in is a fresh one, queued and with no attempts. Taking it would wipe out the
    // stored refusal and its error.
    awaitTask(OfflineSales::enqueue(numberedSale(1)));
    EXPECT_EQ(stored(key)[0], refused.toJson());

    awaitTask(OfflineSales::enqueue(numberedSale(2)));
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0001", "ref-0002"}));
    EXPECT_EQ(OfflineSales::pending().value(), 2);
    EXPECT_EQ(OfflineSales::failed().value(), 1);

    // Retry puts the sale back in line and removes the error, but keeps the two attempts already
    // counted.
    awaitTask(OfflineSales::retry(QStringLiteral("ref-0001")));
    EXPECT_EQ(stored(key)[0]["status"], "queued");
    EXPECT_TRUE(stored(key)[0]["error"].is_null());
    EXPECT_EQ(stored(key)[0]["attempts"], 2);
    EXPECT_EQ(OfflineSales::failed().value(), 0);

    awaitTask(OfflineSales::discard(QStringLiteral("ref-0001")));
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0002"}));
    EXPECT_EQ(OfflineSales::pending().value(), 1);
}

TEST_F(SaleQueueTest, AQueueUnderTheOldKeyMovesToTheBusinessOnce) {
    Json old = Json::array({numberedSale(1).toJson()});
    put(QString::fromUtf8(OfflineSales::kOldKey), old);

    // Reading is enough to trigger the move; no change to the queue is needed.
    const auto sales = awaitTask(OfflineSales::all());

    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales[0].clientRef, "ref-0001");
    EXPECT_EQ(stored(key), old);
    // The old key has to go once the sales are copied, or the next business to sign in on this
    // device would take them over as well.
    EXPECT_FALSE(secure->values().contains(QString::fromUtf8(OfflineSales::kOldKey)));
}

TEST_F(SaleQueueTest, WithoutATenantTheOldQueueStaysUnread) {
    // Without a tenant nobody can say whose sales these are, so they are neither listed nor moved
    // until a business is known.
    awaitTask(Session::save(Json{{"id", 1}}));
    put(QString::fromUtf8(OfflineSales::kOldKey), Json::array({numberedSale(1).toJson()}));
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
    EXPECT_TRUE(secure->values().contains(QString::fromUtf8(OfflineSales::kOldKey)));
}

TEST_F(SaleQueueTest, UnreadableTextIsKeptAsideAndTheReadableEntriesGoOn) {
    // The second entry has a number as its reference and cannot be read as a sale. It must not
    // take the good entry beside it down.
    Json mixed = Json::array({numberedSale(1).toJson(), Json{{"client_ref", 5}}});
    put(key, mixed);
    const auto sales = awaitTask(OfflineSales::all());
    ASSERT_EQ(sales.size(), 1);

    // The next write replaces the stored text, so this is the moment at which the unreadable entry
    // has to be put aside or be lost.
    awaitTask(OfflineSales::enqueue(numberedSale(2)));
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0001", "ref-0002"}));
    EXPECT_EQ(stored(key + ":unreadable"), Json::array({R"({"client_ref":5})"}));

    // Text that is no queue at all is kept whole, beside what was kept before.
    awaitTask(secure->write(key, QStringLiteral("{not json")));
    awaitTask(OfflineSales::enqueue(numberedSale(3)));
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0003"}));
    // The new text is added behind the earlier one, each kept as a string.
    EXPECT_EQ(stored(key + ":unreadable"), Json::array({R"({"client_ref":5})", "{not json"}));
}

TEST_F(SaleQueueTest, AStoreThatCannotBeReadFailsEveryOperationAndWritesNothing) {
    putSales({numberedSale(1)});
    // Sets the pending count to 1 while reads still work, so that the end of the test can show it
    // unchanged.
    awaitTask(OfflineSales::refreshCount());
    const auto before = secure->values();
    secure->setRefuseReads(true);

    // A store that refuses to be read is not the same as an empty one. Taken for empty, the next
    // enqueue would overwrite the sales in it.
    EXPECT_THROW(awaitTask(OfflineSales::all()), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(OfflineSales::enqueue(numberedSale(2))), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(OfflineSales::retry(QStringLiteral("ref-0001"))), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(OfflineSales::discard(QStringLiteral("ref-0001"))),
                 SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(OfflineSales::refreshCount()), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(OfflineSales::sync()), SecureStoreUnreadable);

    secure->setRefuseReads(false);
    EXPECT_EQ(secure->values(), before);
    EXPECT_EQ(backend.requestCount(), 0u);
    // The last known count stays; falling to 0 would tell the user that nothing is waiting.
    EXPECT_EQ(OfflineSales::pending().value(), 1);
    EXPECT_FALSE(OfflineSales::running);
    EXPECT_FALSE(OfflineSales::syncing().value());
}

TEST_F(SaleQueueTest, ARefusedWriteBackEndsTheRun) {
    QList<QueuedSale> sales;
    QStringList refs;
    // More than the 25 acceptances that may be held back, so a write is due before the list is
    // through.
    for (int i = 1; i <= 30; ++i) {
        sales << numberedSale(i);
        refs << sales.back().clientRef;
    }
    putSales(sales);
    backend.answerJson("POST", "/pos/invoices", 201, kBooked);
    // Set after putSales, which needs the store itself.
    secure->setRefuseWrites(true);

    EXPECT_ANY_THROW(awaitTask(OfflineSales::sync()));

    // Acceptances are written back at the latest after 25 of them; the first
    // refused write-back is the last step of the run.
    const auto posted = backend.requestsTo("POST", "/pos/invoices").size();
    // The write-back follows an acceptance, so at least one sale has been posted by the time it
    // fails.
    EXPECT_GE(posted, 1u);
    EXPECT_LE(posted, 25u);
    EXPECT_FALSE(OfflineSales::running);
    EXPECT_FALSE(OfflineSales::syncing().value());
    secure->setRefuseWrites(false);
    // All thirty are still stored, the accepted ones too, because their removal never reached the
    // store.
    EXPECT_EQ(storedRefs(key), refs);
    // What was accepted in memory is not taken for stored: the next run
    // starts from the store and sends the accepted ones again, with their
    // references.
    EXPECT_EQ(awaitTask(OfflineSales::all()).size(), 30);
}

TEST_F(SaleQueueTest, AfterARefusedWriteTheQueueIsReadAgainFromTheStore) {
    putSales({numberedSale(1)});
    awaitTask(OfflineSales::refreshCount());
    secure->setRefuseWrites(true);
    // The sale is added in memory before the write fails, so the copy in memory and the store now
    // differ, and the store has to win.
    EXPECT_ANY_THROW(awaitTask(OfflineSales::enqueue(numberedSale(2))));
    secure->setRefuseWrites(false);

    // The sale whose enqueue failed is not listed, nor written by the next
    // change, and what the store holds now is what the next change builds on.
    EXPECT_EQ(awaitTask(OfflineSales::all()).size(), 1);
    EXPECT_EQ(OfflineSales::pending().value(), 1);
    secure->setRefuseWrites(true);
    EXPECT_ANY_THROW(awaitTask(OfflineSales::discard(QStringLiteral("ref-0001"))));
    secure->setRefuseWrites(false);
    // Written meanwhile by another session.
    putSales({numberedSale(1), numberedSale(4)});
    // ref-0001 is still there because its discard was not written, ref-0004 is picked up from the
    // store, and ref-0002 does not come back.
    awaitTask(OfflineSales::enqueue(numberedSale(5)));
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0001", "ref-0004", "ref-0005"}));
}

TEST_F(SaleQueueTest, ASwitchOfUserOrBusinessReadsWhatIsStoredForIt) {
    putSales({numberedSale(1)});
    // After this call the queue is held in memory, which is what the switches below have to undo.
    ASSERT_EQ(awaitTask(OfflineSales::all()).size(), 1);

    // Changed by another session while this one held the queue.
    putSales({numberedSale(2)});
    // Another user of the same business has the same key, so comparing keys would not notice the
    // change. The held queue must be dropped all the same.
    awaitTask(Session::save(Json{{"id", 2}, {"tenant_id", 7}}));
    auto sales = awaitTask(OfflineSales::all());
    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales[0].clientRef, "ref-0002");

    // Another business writes its own key only, with its own sales.
    putSales({numberedSale(3)});
    awaitTask(Session::save(Json{{"id", 2}, {"tenant_id", 8}}));
    awaitTask(OfflineSales::enqueue(numberedSale(5)));
    EXPECT_EQ(storedRefs(QStringLiteral("offline_sales:8")), (QStringList{"ref-0005"}));
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0003"}));

    // Coming back to the first business must list ref-0003 from the store and not ref-0002, which
    // was held when it was last in use.
    awaitTask(Session::save(Json{{"id", 2}, {"tenant_id", 7}}));
    sales = awaitTask(OfflineSales::all());
    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales[0].clientRef, "ref-0003");
}

TEST_F(SaleQueueTest, AFailureOtherThanTheBackEndsEndsTheRunAndClearsTheFlags) {
    putSales({numberedSale(1)});
    awaitTask(ApiService::clearToken());
    // The user record is saved once more after the token is gone, so the queue is still that of
    // business 7 and the run has a sale to send but no token to send it with.
    awaitTask(Session::save(Json{{"id", 1}, {"tenant_id", 7}}));
    EXPECT_THROW(awaitTask(OfflineSales::sync()), PlainFailure);
    EXPECT_FALSE(OfflineSales::running);
    EXPECT_FALSE(OfflineSales::syncing().value());
    // The sale was not judged by the back-end, so it stays in the queue for a later run.
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0001"}));
}

// A run whose first post the back-end holds for a while, so the test can
// change the queue while the run waits on the network.
class SaleQueueDuringRun : public SaleQueueTest {
  protected:
    // Returns once the first post has reached the back-end and the run is waiting for its answer.
    // The delay of 400 ms is the time a test has for its changes.
    void startRun() {
        Answer slow = Answer::json(201, kBooked);
        slow.delayMs = 400;
        backend.answer("POST", "/pos/invoices", slow);
        runDone = false;
        // Started without waiting, as awaiting the run here would leave no moment in which to
        // change the queue.
        startDetached(run(), QStringLiteral("test run"));
        ASSERT_TRUE(backend.waitForRequestsTo("POST", "/pos/invoices", 1));
        ASSERT_TRUE(OfflineSales::syncing().value());
    }
    // Writes into the fixture when it resumes, so a test must call waitForRun before it ends. The
    // result is stored before the flag, and so is complete once runDone is seen.
    QCoro::Task<> run() {
        result = co_await OfflineSales::sync();
        runDone = true;
    }
    void waitForRun() {
        // Up to 200 waits of 25 ms, five seconds in all. qWait keeps the event loop going, without
        // which the run could not resume.
        for (int i = 0; i < 200 && !runDone; ++i) QTest::qWait(25);
        ASSERT_TRUE(runDone);
    }
    bool runDone = false;
    SyncResult result;
};

TEST_F(SaleQueueDuringRun, EnqueueRetryAndDiscardMadeDuringARunSurviveIt) {
    QueuedSale refused = numberedSale(4);
    refused.status = QStringLiteral("failed");
    putSales({numberedSale(1), numberedSale(2), numberedSale(3), refused});
    startRun();

    // Three changes while ref-0001 is in flight. The run must apply its outcome to the queue as it
    // is afterwards, since writing back the list it started with would undo them.
    awaitTask(OfflineSales::enqueue(numberedSale(9)));
    awaitTask(OfflineSales::discard(QStringLiteral("ref-0002")));
    awaitTask(OfflineSales::retry(QStringLiteral("ref-0004")));
    // A second run while one is under way does nothing.
    EXPECT_EQ(awaitTask(OfflineSales::sync()), SyncResult{});
    waitForRun();

    // ref-0002 was discarded before its turn and never posted; the sale added
    // and the one retried during the run are still waiting.
    QStringList posted;
    for (const auto& r : backend.requestsTo("POST", "/pos/invoices"))
        posted << QString::fromStdString(r.json()["client_ref"].get<std::string>());
    // The run sends what was waiting when it began and is still waiting when its turn comes:
    // ref-0002 has gone, while ref-0004 and ref-0009 became due after the start.
    EXPECT_EQ(posted, (QStringList{"ref-0001", "ref-0003"}));
    EXPECT_EQ(result, (SyncResult{2, 0, false}));
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0004", "ref-0009"}));
    EXPECT_EQ(stored(key)[0]["status"], "queued");
    EXPECT_EQ(OfflineSales::pending().value(), 2);
}

TEST_F(SaleQueueDuringRun, AcceptancesNotYetWrittenSurviveARefusedWriteByAnotherChange) {
    putSales({numberedSale(1), numberedSale(2), numberedSale(3)});
    Answer slow = Answer::json(201, kBooked);
    // Long enough for a change to be made while the second sale is in flight, with three such
    // answers still well inside the limit of waitForRun.
    slow.delayMs = 150;
    backend.answer("POST", "/pos/invoices", slow);
    startDetached(run(), QStringLiteral("test run"));
    // The first sale is accepted and held; the second is in flight.
    ASSERT_TRUE(backend.waitForRequestsTo("POST", "/pos/invoices", 2));
    secure->setRefuseWrites(true);
    // The refused write makes the queue be read from the store again, where ref-0001 still stands
    // although it has been accepted.
    EXPECT_ANY_THROW(awaitTask(OfflineSales::enqueue(numberedSale(9))));
    secure->setRefuseWrites(false);
    waitForRun();

    // The run read the store again and still took its first acceptance out.
    EXPECT_EQ(result, (SyncResult{3, 0, false}));
    // Exactly three: the sale that reappeared with the fresh read was not posted a second time.
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 3u);
    // Empty also of ref-0009, whose enqueue failed and which must not slip in with a later write.
    EXPECT_EQ(stored(key), Json::array());
    EXPECT_EQ(OfflineSales::pending().value(), 0);
}

TEST_F(SaleQueueDuringRun, ASaleChangedDuringTheRunIsNotPostedAsItWas) {
    putSales({numberedSale(1), numberedSale(2)});
    startRun();
    // Replaced while the run waits, by one that is no longer waiting: the run
    // must not post it.
    QueuedSale changed = numberedSale(2);
    changed.status = QStringLiteral("failed");
    // Discard has to come first, because enqueue ignores a reference that is already stored and
    // the refused form would not get in.
    awaitTask(OfflineSales::discard(changed.clientRef));
    awaitTask(OfflineSales::enqueue(changed));
    waitForRun();
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 1u);
    // ref-0001 was accepted and taken out; the replaced sale stays as the user left it.
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0002"}));
}

TEST_F(SaleQueueDuringRun, ASwitchOfBusinessStopsTheRun) {
    putSales({numberedSale(1), numberedSale(2)});
    startRun();
    // The switch comes while the first post is in flight. Going on would send the second sale of
    // business 7 within a session of business 8.
    awaitTask(Session::save(Json{{"id", 1}, {"tenant_id", 8}}));
    waitForRun();
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 1u);
    // The first business's queue took the outcome of the post in flight.
    EXPECT_EQ(storedRefs(key), (QStringList{"ref-0002"}));
    EXPECT_FALSE(OfflineSales::syncing().value());
}

}  // namespace
}  // namespace norix
