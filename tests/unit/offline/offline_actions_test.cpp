// The queue of other changes: sending now or keeping for later, and upload
// runs, against the test back-end and the demo shop's record routes.
#include "app/services/offline/offline_actions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>

#include "app/services/secure_store.h"
#include "app/services/tasks.h"
#include "tests/backend/demo_shop.h"
#include "tests/unit/offline/offline_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::numberedSale;

// It brings its own client_ref, so the tests know in advance which reference must turn up in the
// queue.
const Json kExpense = {{"amount", 12000}, {"category", "Transport"}, {"client_ref", "exp-1"}};

class ActionQueueTest : public testing::OfflineFixture {
  protected:
    void SetUp() override {
        OfflineFixture::SetUp();
        signInBusiness();
    }
    // The reference goes into both the record and its body, as in a real queued change. savedAt is
    // free text from the caller, which lets a test choose an upload order that differs from the
    // order of queueing.
    QueuedAction action(const QString& ref, const QString& savedAt) {
        QueuedAction a;
        a.clientRef = ref;
        a.kind = QStringLiteral("expense");
        a.path = QStringLiteral("/expenses");
        a.body = Json{{"amount", 500}, {"client_ref", ref.toStdString()}};
        a.summary = QStringLiteral("Transport");
        a.savedAt = savedAt;
        return a;
    }
    // The tests look for the queue under this key after signInBusiness(), so the 7 has to agree
    // with the sign-in that helper makes.
    const QString key = QStringLiteral("offline_actions:7");
};

TEST_F(ActionQueueTest, ARefusalBelow500ReachesTheFormAndNothingIsQueued) {
    backend.answerJson("POST", "/expenses", 422,
                       Json{{"message", "Invalid"}, {"errors", {{"amount", {"Too large"}}}}});
    try {
        awaitTask(OfflineActions::sendOrQueue(kExpense, "expense", "/expenses", "Transport"));
        // Without this line the test would pass silently if sendOrQueue threw nothing.
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 422);
        // The message of the field wins over the general "Invalid", so the form can show what is
        // actually wrong.
        EXPECT_EQ(e.message(), "Too large");
    }
    EXPECT_FALSE(secure->values().contains(key));
    EXPECT_EQ(OfflineActions::pending().value(), 0);
}

struct UnreachableCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    Answer answer;
};

class ActionQueueUnreachable : public ActionQueueTest,
                               public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(ActionQueueUnreachable, QueuesTheRecordWithItsReference) {
    backend.answer("POST", "/expenses", GetParam().answer);
    // Ends the wait well before the 3000 ms of the stalled answer; the other two cases are over
    // sooner.
    ApiService::limitOverride = std::chrono::milliseconds(300);

    // False means kept for later and is no error; true means the back-end has taken the record.
    EXPECT_FALSE(
        awaitTask(OfflineActions::sendOrQueue(kExpense, "expense", "/expenses", "Transport")));

    const Json q = stored(key);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]["client_ref"], "exp-1");
    EXPECT_EQ(q[0]["kind"], "expense");
    EXPECT_EQ(q[0]["path"], "/expenses");
    EXPECT_EQ(q[0]["body"], kExpense);
    EXPECT_EQ(q[0]["status"], "queued");
    EXPECT_EQ(OfflineActions::pending().value(), 1);
}

// A success that comes too late. The sender cannot know that the record was accepted and queues it
// all the same, so it is the client_ref that lets the back-end recognise the second copy.
Answer stalled() {
    Answer a = Answer::json(201, Json{{"ok", true}});
    a.delayMs = 3000;
    return a;
}

INSTANTIATE_TEST_SUITE_P(Answers, ActionQueueUnreachable,
                         ::testing::Values(UnreachableCase{"ServerError",
                                                           Answer::json(503, Json::object())},
                                           UnreachableCase{"LostConnection", Answer::dropped()},
                                           UnreachableCase{"NoAnswerInTime", stalled()}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ActionQueueTest, ABodyWithoutAReferenceGetsOneInThePostAndTheQueue) {
    backend.answer("POST", "/customers/4/payments", Answer::json(503, Json::object()));
    const Json payment = {{"amount", 2000}};
    EXPECT_FALSE(awaitTask(
        OfflineActions::sendOrQueue(payment, "debt_payment", "/customers/4/payments", "Asha")));
    const std::string ref = backend.requestsTo("POST", "/customers/4/payments")[0]
                                .json()["client_ref"]
                                .get<std::string>();
    // The made-up reference has a part of lower-case letters and digits, a hyphen and 32 hex
    // digits, that is 128 bits.
    EXPECT_TRUE(QRegularExpression("^[0-9a-z]+-[0-9a-f]{32}$")
                    .match(QString::fromStdString(ref))
                    .hasMatch());
    // The post, the queue entry and the queued body must carry the same reference. If the queue
    // made a new one, a payment that got through despite the 503 would be recorded twice on the
    // next upload.
    EXPECT_EQ(stored(key)[0]["client_ref"], ref);
    EXPECT_EQ(stored(key)[0]["body"]["client_ref"], ref);
}

TEST_F(ActionQueueTest, AnEmptySuccessAnswerIsPosted) {
    // A 204 has no body to parse. If that were taken for a failure, an accepted expense would be
    // queued and sent again.
    backend.answer("POST", "/expenses", Answer::text(204, ""));
    EXPECT_TRUE(
        awaitTask(OfflineActions::sendOrQueue(kExpense, "expense", "/expenses", "Transport")));
    EXPECT_FALSE(secure->values().contains(key));
}

TEST_F(ActionQueueTest, ARefusedRecordIsMarkedAndTheNextOneStillPosted) {
    // The later change is queued first, so a-1 going out first shows that savedAt decides the
    // order. The 409 therefore falls to a-1 and the 201 to a-2.
    awaitTask(OfflineActions::enqueue(action("a-2", "2026-12-01T09:00:00Z")));
    awaitTask(OfflineActions::enqueue(action("a-1", "2026-12-01T08:00:00Z")));
    backend.answerSequence(
        "POST", "/expenses",
        {Answer::json(409, Json{{"message", "Duplicate"}}), Answer::json(201, Json{{"ok", true}})});

    EXPECT_EQ(awaitTask(OfflineActions::sync()), 1);

    const auto posts = backend.requestsTo("POST", "/expenses");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].json()["client_ref"], "a-1");  // oldest first
    const Json q = stored(key);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]["client_ref"], "a-1");
    EXPECT_EQ(q[0]["status"], "failed");
    EXPECT_EQ(q[0]["error"], "Duplicate");
    EXPECT_EQ(OfflineActions::failed().value(), 1);

    // Refused ones alone send nothing.
    backend.clearRequests();
    EXPECT_EQ(awaitTask(OfflineActions::sync()), 0);
    EXPECT_EQ(backend.requestCount(), 0u);
    // A refused record stays out of the runs until retry() sets it back to "queued".
    awaitTask(OfflineActions::retry("a-1"));
    EXPECT_EQ(stored(key)[0]["status"], "queued");
    awaitTask(OfflineActions::discard("a-1"));
    // Discarding the last record leaves an empty list in the store; the key itself stays.
    EXPECT_EQ(stored(key), Json::array());
}

TEST_F(ActionQueueTest, ALostConnectionStopsTheRunAndChangesNothing) {
    awaitTask(OfflineActions::enqueue(action("a-1", "2026-12-01T08:00:00Z")));
    awaitTask(OfflineActions::enqueue(action("a-2", "2026-12-01T09:00:00Z")));
    // The whole stored list is compared afterwards, so a changed status, error text or order would
    // show as well. Unlike a refusal, a lost connection says nothing about the record, which is
    // why it is not marked as failed.
    const Json before = stored(key);
    backend.answer("POST", "/expenses", Answer::dropped());
    EXPECT_EQ(awaitTask(OfflineActions::sync()), 0);
    EXPECT_EQ(stored(key), before);
    EXPECT_FALSE(OfflineActions::running);
}

TEST_F(ActionQueueTest, RefreshCountOnlyCountsAndAnUnreadableStoreFails) {
    // The second entry is no record. It is left out of the count, but counting must not tidy it
    // out of the store either.
    put(key, Json::array({action("a-1", "2026-12-01T08:00:00Z").toJson(), Json("junk")}));
    const auto before = secure->values();
    awaitTask(OfflineActions::refreshCount());
    EXPECT_EQ(OfflineActions::pending().value(), 1);
    EXPECT_EQ(secure->values(), before);

    secure->setRefuseReads(true);
    // An unreadable store must not pass for an empty queue: enqueue would then write a list
    // holding only the new record over the ones already there.
    EXPECT_THROW(awaitTask(OfflineActions::sync()), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(OfflineActions::enqueue(action("a-3", "x"))), SecureStoreUnreadable);
    EXPECT_FALSE(OfflineActions::running);
    secure->setRefuseReads(false);
    EXPECT_EQ(secure->values(), before);
}

TEST_F(ActionQueueTest, ARefusedWriteBackFailsTheRunAndTheStoreIsReadAgain) {
    awaitTask(OfflineActions::enqueue(action("a-1", "2026-12-01T08:00:00Z")));
    awaitTask(OfflineActions::enqueue(action("a-2", "2026-12-01T09:00:00Z")));
    const Json before = stored(key);
    backend.answerJson("POST", "/expenses", 201, Json::object());
    secure->setRefuseWrites(true);

    EXPECT_ANY_THROW(awaitTask(OfflineActions::sync()));

    EXPECT_FALSE(OfflineActions::running);
    secure->setRefuseWrites(false);
    EXPECT_EQ(stored(key), before);
    // The acceptances that were never stored are not taken for stored.
    EXPECT_EQ(awaitTask(OfflineActions::all()).size(), 2);
    awaitTask(OfflineActions::enqueue(action("a-3", "2026-12-01T10:00:00Z")));
    EXPECT_EQ(storedRefs(key), (QStringList{"a-1", "a-2", "a-3"}));
}

// A plain function with pointer parameters, since a coroutine made from a capturing lambda would
// lose its captures along with the lambda. Both targets must outlive the detached run, and done is
// set last, so once it is true sent has its value.
QCoro::Task<> runChanges(int* sent, bool* done) {
    *sent = co_await OfflineActions::sync();
    *done = true;
}

TEST_F(ActionQueueTest, AcceptancesNotYetWrittenSurviveARefusedWriteByAnotherChange) {
    for (const char* ref : {"a-1", "a-2", "a-3"})
        awaitTask(OfflineActions::enqueue(action(
            ref, QStringLiteral("2026-12-01T08:00:0%1Z").arg(QString::fromLatin1(ref).back()))));
    Answer slow = Answer::json(201, Json::object());
    // The delay keeps the run going long enough for another change to come in between.
    slow.delayMs = 150;
    backend.answer("POST", "/expenses", slow);
    int sent = -1;
    bool done = false;
    startDetached(runChanges(&sent, &done), QStringLiteral("test run"));
    // The first change is accepted and held; the second is in flight.
    ASSERT_TRUE(backend.waitForRequestsTo("POST", "/expenses", 2));
    secure->setRefuseWrites(true);
    // This failure must not make the run forget that a-1 was accepted. If it did, a-1 would be
    // posted a second time and there would be more than three requests.
    EXPECT_ANY_THROW(awaitTask(OfflineActions::enqueue(action("a-9", "2026-12-01T09:00:00Z"))));
    secure->setRefuseWrites(false);
    // Waits up to 200 * 25 ms, so 5 seconds. qWait keeps the event loop turning, without which the
    // detached run would not get any further.
    for (int i = 0; i < 200 && !done; ++i) QTest::qWait(25);
    ASSERT_TRUE(done);

    EXPECT_EQ(sent, 3);
    EXPECT_EQ(backend.requestsTo("POST", "/expenses").size(), 3u);
    EXPECT_EQ(stored(key), Json::array());
    EXPECT_EQ(OfflineActions::pending().value(), 0);
}

// The demo shop records each change once per reference.
class DemoRecordsTest : public testing::OfflineFixture {
  protected:
    // The shop is mounted before the login, which is itself a request to it and needs the password
    // the shop was made with. Waiting for the settings request lets the traffic that follows a
    // login start before the test sends its own.
    void SetUp() override {
        OfflineFixture::SetUp();
        shop.mount(backend);
        awaitTask(ApiService::login(DemoShop::kOwnerEmail, "pw-records"));
        backend.waitForRequestsTo("GET", "/settings", 1);
    }
    DemoShop shop{"pw-records"};
};

TEST_F(DemoRecordsTest, EachRouteRecordsARepeatedReferenceOnce) {
    const std::pair<const char*, const char*> routes[] = {{"expense", "/expenses"},
                                                          {"debt_payment", "/customers/1/payments"},
                                                          {"stock", "/inventory/bulk-stock"}};
    for (const auto& [kind, path] : routes) {
        // Each route gets its own reference, such as "r-expense", so a repeat can only be
        // recognised within the same route.
        const Json body = {{"amount", 100}, {"client_ref", std::string("r-") + kind}};
        EXPECT_TRUE(awaitTask(OfflineActions::sendOrQueue(body, kind, path, "x"))) << path;
        // The repeat is answered as a success too, so a queue that sends a record twice can let go
        // of it, while the shop still counts one.
        EXPECT_TRUE(awaitTask(OfflineActions::sendOrQueue(body, kind, path, "x"))) << path;
        EXPECT_EQ(shop.recordCount(kind), 1u) << path;
    }
}

}  // namespace
}  // namespace norix
