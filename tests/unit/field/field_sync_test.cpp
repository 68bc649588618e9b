// The field sync run against the field back-end of the test server: batches,
// results, attachments, refusals, edits made while a run waits, and a run
// through random faults.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <map>

#include "app/services/api_service.h"
#include "app/services/field/field_queue.h"
#include "app/services/offline/device_policy.h"
#include "tests/backend/demo_shop_field.h"
#include "tests/backend/faults.h"
#include "tests/unit/field/field_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Each test starts signed in, with the demo back-end's routes mounted on the test server. Tests
// that need a special answer replace a route and often call the demo's own handler inside it, so
// the back-end's records stay true.
class FieldSync : public testing::FieldFixture {
  protected:
    void SetUp() override {
        FieldFixture::SetUp();
        demo.mount(backend);
        signInBusiness();
    }
    void TearDown() override {
        // The handlers use the fixture and its demo back-end, so the routes must be gone, and
        // delayed answers finished, before the base fixture is taken down.
        backend.clearRoutesAndWait();
        FieldFixture::TearDown();
    }
    // A queued entry created `minutes` in, with `files` photos.
    FieldEntry queued(int minutes, int files = 0) {
        FieldEntry e = entry(FieldQueue::newRef(), minutes);
        Json names = Json::array();
        // The clock is shared by the whole program, so it is put back once the files are attached.
        // A clock left fixed would reach into the rest of the test.
        const auto clock = DevicePolicy::clock;
        for (int i = 0; i < files; ++i) {
            // Distinct names: the clock moves between attachments.
            DevicePolicy::clock = [i, minutes] {
                // The hundredfold step keeps entries apart and i keeps one entry's files apart:
                // the second photo of the entry at minute 2 gets 1700000000201.
                return qint64{1700000000000} + minutes * 100 + i;
            };
            FieldFileAdded a = awaitTask(FieldQueue::addFile(
                e, "shelf_photo", QByteArray("photo-") + QByteArray::number(i), "jpg"));
            e = a.entry;
            names.push_back(a.name.toStdString());
        }
        DevicePolicy::clock = clock;
        e.answers = Json{{"qty", minutes}};
        if (files > 0) e.answers["shelf_photo"] = names;
        // The status is set by hand, so the entry skips the checks that submit makes. addFile only
        // returns a changed entry; it is the put that stores it with its files.
        e.status = "queued";
        awaitTask(FieldQueue::put(e));
        return e;
    }
    FieldEntry storedEntry(const QString& ref) {
        for (const FieldEntry& e : awaitTask(FieldQueue::all()))
            if (e.clientRef == ref) return e;
        // A missing entry is recorded as a failure and an empty one is returned, so the test runs
        // on and its later checks can still report.
        ADD_FAILURE() << "not stored: " << ref.toStdString();
        return {};
    }
    static std::string s(const QString& t) { return t.toStdString(); }

    DemoField demo;
};

TEST_F(FieldSync, SendsInBatchesOfTwentyOldestFirst) {
    std::vector<QString> refs;
    for (int i = 0; i < 45; ++i) refs.push_back(queued(45 - i).clientRef);  // newest first
    const FieldSyncResult r = awaitTask(FieldQueue::sync());
    // The four values are sent, failed, offline and message.
    EXPECT_EQ(r, (FieldSyncResult{45, 0, false, std::nullopt}));
    const auto pushes = backend.requestsTo("POST", "/field/sync/push");
    // 45 entries make batches of 20, 20 and 5. They were stored newest first, so the first
    // reference in the first batch shows that the run sorts them by time.
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(pushes[0].json()["submissions"].size(), 20u);
    EXPECT_EQ(pushes[1].json()["submissions"].size(), 20u);
    EXPECT_EQ(pushes[2].json()["submissions"].size(), 5u);
    EXPECT_EQ(pushes[0].json()["submissions"][0]["client_ref"], s(refs.back()));  // the oldest
    const Json first = pushes[0].json()["submissions"][0];
    EXPECT_EQ(first["answers"], Json({{"qty", 1}}));
    EXPECT_EQ(first["location"], nullptr);
    EXPECT_EQ(first["form_id"], 1);
    for (const FieldEntry& e : awaitTask(FieldQueue::all())) {
        EXPECT_EQ(e.status, "sent");
        EXPECT_EQ(e.review, "submitted");
    }
    EXPECT_EQ(FieldQueue::pending().value(), 0);
    // Nothing waits: a second run sends nothing and counts nothing.
    EXPECT_EQ(awaitTask(FieldQueue::sync()), FieldSyncResult{});
}

TEST_F(FieldSync, ResultsByStatus) {
    const FieldEntry ok = queued(1);
    const FieldEntry bad = queued(2);
    const FieldEntry closed = queued(3);
    const FieldEntry silent = queued(4);
    demo.answerInvalid(s(bad.clientRef));
    demo.answerRefused(s(closed.clientRef));
    // The back-end answers for the first three only.
    backend.handle("POST", "/field/sync/push", [this, silent](const RecordedRequest& req) {
        // The demo back-end takes in all four entries, and only then is one result cut from the
        // answer. To the device this looks like an entry whose outcome is unknown, although the
        // back-end already has it.
        Answer a = demo.pushHandler()(req);
        Json body = Json::parse(a.body);
        Json kept = Json::array();
        for (const Json& res : body["results"])
            if (res["client_ref"] != s(silent.clientRef)) kept.push_back(res);
        body["results"] = kept;
        return Answer::json(200, body);
    });
    const FieldSyncResult r = awaitTask(FieldQueue::sync());
    // The invalid and the refused entry both count as failed. The one without a result counts as
    // neither sent nor failed.
    EXPECT_EQ(r, (FieldSyncResult{1, 2, false, std::nullopt}));
    EXPECT_EQ(storedEntry(ok.clientRef).status, "sent");
    const FieldEntry b = storedEntry(bad.clientRef);
    EXPECT_EQ(b.status, "invalid");
    EXPECT_EQ(b.errors, Json({{"qty", "Count the boxes again."}}));
    EXPECT_EQ(b.message, "Some answers are wrong.");
    const FieldEntry c = storedEntry(closed.clientRef);
    EXPECT_EQ(c.status, "refused");
    EXPECT_EQ(c.message, "This form is closed.");
    EXPECT_EQ(storedEntry(silent.clientRef).status, "sending");

    // The one left "sending" goes with the next run; a repeat is a duplicate.
    demo.mount(backend);
    EXPECT_EQ(awaitTask(FieldQueue::sync()).sent, 1);
    EXPECT_EQ(storedEntry(silent.clientRef).status, "sent");
}

TEST_F(FieldSync, AnAnswerWithoutResultsLeavesItsBatchSending) {
    queued(1);
    // The push succeeds but says nothing about the entry. The run ends instead of sending the same
    // batch over and over, and the entry still counts as pending, so a later run takes it.
    backend.answerJson("POST", "/field/sync/push", 200, Json::object());
    EXPECT_EQ(awaitTask(FieldQueue::sync()), FieldSyncResult{});
    EXPECT_EQ(awaitTask(FieldQueue::all())[0].status, "sending");
    EXPECT_EQ(FieldQueue::pending().value(), 1);
}

TEST_F(FieldSync, AttachmentsGoUpOneByOneAndTheFolderGoesAfter) {
    const FieldEntry e = queued(1, 2);
    const FieldSyncResult r = awaitTask(FieldQueue::sync());
    EXPECT_EQ(r.sent, 1);
    const FieldEntry after = storedEntry(e.clientRef);
    // An entry becomes "sent" only after its files have been dealt with, and then its file list
    // and folder are cleared.
    EXPECT_EQ(after.status, "sent");
    EXPECT_TRUE(after.files.empty());
    EXPECT_FALSE(QDir(FieldQueue::folder(e.clientRef)).exists());
    ASSERT_EQ(demo.fileCount(), 2u);
    const auto names = e.answers["shelf_photo"];
    // The files lie sealed on the device, so these plain contents show that they were opened
    // before the upload.
    EXPECT_EQ(demo.fileOf(s(e.clientRef), "shelf_photo", names[0]), "photo-0");
    EXPECT_EQ(demo.fileOf(s(e.clientRef), "shelf_photo", names[1]), "photo-1");
    const auto uploads = backend.requestsTo("POST", "/field/sync/files");
    ASSERT_EQ(uploads.size(), 2u);
    const auto file = std::find_if(uploads[0].parts.begin(), uploads[0].parts.end(),
                                   [](const UploadedPart& p) { return p.name == "file"; });
    ASSERT_NE(file, uploads[0].parts.end());
    EXPECT_EQ(file->filename, names[0].get<std::string>());
    // The opened copies are gone.
    EXPECT_FALSE(QDir(FieldQueue::openedFolder()).exists());
}

TEST_F(FieldSync, ATemporaryFailureOfTheSecondFileEndsTheRunAndTheNextStartsOver) {
    const FieldEntry e = queued(1, 2);
    int calls = 0;
    backend.handle("POST", "/field/sync/files", [this, &calls](const RecordedRequest& req) {
        // The count is not reset between runs. Only the second upload of the first run fails, and
        // both uploads of the next run, calls 3 and 4, go through.
        if (++calls == 2) return Answer::json(503, Json{{"message", "Busy"}});
        return demo.filesHandler()(req);
    });
    const FieldSyncResult r = awaitTask(FieldQueue::sync());
    EXPECT_TRUE(r.offline);
    EXPECT_EQ(r.sent, 0);
    // The answers have been accepted, so the entry waits in "files" and not in "queued". It keeps
    // both files listed, even the one already uploaded, and that is why the next run starts with
    // the first again.
    EXPECT_EQ(storedEntry(e.clientRef).status, "files");
    EXPECT_EQ(storedEntry(e.clientRef).files.size(), 2u);
    EXPECT_FALSE(QDir(FieldQueue::openedFolder()).exists());

    EXPECT_EQ(awaitTask(FieldQueue::sync()).sent, 1);
    const std::string first = e.answers["shelf_photo"][0];
    // The first photo went up twice, yet the back-end holds two files in all, so a repeated upload
    // does not add another.
    EXPECT_EQ(demo.uploadsOf(s(e.clientRef), "shelf_photo", first), 2);
    EXPECT_EQ(demo.fileCount(), 2u);
}

TEST_F(FieldSync, AFileRefusedForGoodKeepsItsMessageAndTheEntryEndsSent) {
    const FieldEntry e = queued(1, 1);
    // Unlike a 503, a 422 will not change on a second try. The run gives the file up, keeps the
    // back-end's message on the entry and finishes it, because waiting would block the entry for
    // good.
    backend.answerJson("POST", "/field/sync/files", 422, Json{{"message", "The file is too big."}});
    const FieldSyncResult r = awaitTask(FieldQueue::sync());
    EXPECT_FALSE(r.offline);
    EXPECT_EQ(r.sent, 1);
    const FieldEntry after = storedEntry(e.clientRef);
    EXPECT_EQ(after.status, "sent");
    EXPECT_EQ(after.message, "The file is too big.");
    EXPECT_FALSE(QDir(FieldQueue::folder(e.clientRef)).exists());
}

TEST_F(FieldSync, AMissingOrBrokenSealedFileIsSkippedAndNeverStallsTheQueue) {
    const FieldEntry gone = queued(1, 2);
    const FieldEntry broken = queued(2, 1);
    QFile::remove(toText(gone.files.begin().value()));
    {
        QFile f(toText(broken.files.begin().value()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These 36 bytes are longer than the 28 that sealing adds, so the file is not turned down
        // merely for being short.
        f.write("not sealed at all, not sealed at all");
    }
    const FieldSyncResult r = awaitTask(FieldQueue::sync());
    EXPECT_FALSE(r.offline);
    EXPECT_EQ(r.sent, 2);
    for (const QString& ref : {gone.clientRef, broken.clientRef}) {
        const FieldEntry e = storedEntry(ref);
        EXPECT_EQ(e.status, "sent");
        EXPECT_EQ(e.message, "A photo or signature could not be read and was not sent.");
    }
    // Three photos were attached, one was deleted and one overwritten, which leaves one to arrive.
    EXPECT_EQ(demo.fileCount(), 1u);  // the other photo of the first entry
}

TEST_F(FieldSync, ABatchRefusedForGoodGoesAgainOneByOne) {
    const FieldEntry a = queued(1);
    const FieldEntry poisoned = queued(2);
    const FieldEntry c = queued(3);
    // The poisoned entry makes the back-end refuse any push that holds it, so one bad entry would
    // otherwise hold back its whole batch.
    demo.poison(s(poisoned.clientRef));
    const FieldSyncResult r = awaitTask(FieldQueue::sync());
    EXPECT_FALSE(r.offline);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.message, "The submission could not be read.");
    EXPECT_EQ(storedEntry(a.clientRef).status, "sent");
    EXPECT_EQ(storedEntry(c.clientRef).status, "sent");
    const FieldEntry p = storedEntry(poisoned.clientRef);
    EXPECT_EQ(p.status, "refused");
    EXPECT_TRUE(p.editable());
    EXPECT_EQ(p.message, "The submission could not be read.");
    // One push carries all three entries and is refused, then each goes alone: 1 + 3 = 4.
    EXPECT_EQ(backend.requestsTo("POST", "/field/sync/push").size(), 4u);
    // The refused one waits for the user: later runs send nothing.
    EXPECT_EQ(awaitTask(FieldQueue::sync()), FieldSyncResult{});
}

TEST_F(FieldSync, ATemporaryRefusalOfAPushEndsOfflineWithTheBatchSending) {
    queued(1);
    backend.answerJson("POST", "/field/sync/push", 503, Json{{"message", "Down"}});
    const FieldSyncResult r = awaitTask(FieldQueue::sync());
    EXPECT_TRUE(r.offline);
    EXPECT_EQ(r.message, std::nullopt);
    // After a temporary failure the device cannot tell whether the batch was taken in. It stays
    // "sending", which the next run sends again, and no message is kept because the user has
    // nothing to correct.
    EXPECT_EQ(awaitTask(FieldQueue::all())[0].status, "sending");
}

TEST_F(FieldSync, EditsDeletionsAndReviewsMadeDuringARunSurviveIt) {
    const FieldEntry waiting = queued(1);
    FieldEntry draft = entry(FieldQueue::newRef(), 2);
    awaitTask(FieldQueue::put(draft));
    FieldEntry toSubmit = entry(FieldQueue::newRef(), 3);
    awaitTask(FieldQueue::put(toSubmit));
    FieldEntry toDelete = entry(FieldQueue::newRef(), 4);
    toDelete.status = "refused";
    awaitTask(FieldQueue::put(toDelete));
    FieldEntry old = entry("fld-old", 0);
    old.status = "sent";
    awaitTask(FieldQueue::put(old));

    // The push waits; meanwhile the user works on.
    backend.handle("POST", "/field/sync/push", [this](const RecordedRequest& req) {
        Answer a = demo.pushHandler()(req);
        // The delay holds the run at its push while the steps below change the stored list. If the
        // run wrote back the list it had read at its start, those changes would be lost.
        a.delayMs = 400;
        return a;
    });
    demo.addReview("fld-old", "approved");
    // A QCoro task starts running when it is called, so the run is already under way here, before
    // it is awaited. The second call finds it running and returns an empty result at once.
    QCoro::Task<FieldSyncResult> run = FieldQueue::sync();
    EXPECT_EQ(awaitTask(FieldQueue::sync()), FieldSyncResult{});  // one run at a time
    draft.answers["qty"] = 42;
    awaitTask(FieldQueue::put(draft));
    const FieldSubmitted submitted = awaitTask(FieldQueue::submit(
        toSubmit, Json::parse(R"({"sections":[{"questions":[{"key":"qty","type":"number"}]}]})")));
    ASSERT_TRUE(submitted.errors.empty());
    awaitTask(FieldQueue::discard(toDelete.clientRef));
    awaitTask(FieldQueue::pull());
    FieldEntry fresh = entry(FieldQueue::newRef(), 5);
    awaitTask(FieldQueue::put(fresh));
    const FieldSyncResult r = awaitTask(std::move(run));

    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(storedEntry(waiting.clientRef).status, "sent");
    EXPECT_EQ(storedEntry(draft.clientRef).answers, Json({{"qty", 42}}));
    // The entry submitted during the run stays queued for a later one, which is why the run counts
    // a single entry as sent.
    EXPECT_EQ(storedEntry(toSubmit.clientRef).status, "queued");
    EXPECT_EQ(storedEntry("fld-old").review, "approved");
    EXPECT_EQ(storedEntry(fresh.clientRef).status, "draft");
    for (const FieldEntry& e : awaitTask(FieldQueue::all()))
        EXPECT_NE(e.clientRef, toDelete.clientRef);
}

TEST_F(FieldSync, ARunStopsWhenTheSignInChanges) {
    queued(1);
    queued(2);
    backend.handle("POST", "/field/sync/push", [this](const RecordedRequest& req) {
        Answer a = demo.pushHandler()(req);
        a.delayMs = 300;
        return a;
    });
    QCoro::Task<FieldSyncResult> run = FieldQueue::sync();
    // The sign-in changes while the push is still waiting for its answer. The results belong to
    // the old user's list, so the run must not write them under the new user's key.
    signInBusiness(Json(8), 2);
    const FieldSyncResult r = awaitTask(std::move(run));
    EXPECT_TRUE(r.offline);
    EXPECT_TRUE(store->values().find("field_entries:8:2") == store->values().end());
    signInBusiness(Json(7), 1);
    // The results were dropped, so both entries still read "sending" for the first user and will
    // go again with that user's next run.
    for (const FieldEntry& e : awaitTask(FieldQueue::all())) EXPECT_EQ(e.status, "sending");
}

TEST_F(FieldSync, TwoHundredEntriesThroughRandomFaultsEachAcceptedOnce) {
    // A short limit lets a stalled request fail quickly, so the many runs below do not wait long
    // on each one.
    ApiService::setStallLimitForTests(std::chrono::milliseconds(300));
    std::vector<FieldEntry> all;
    // Every third entry carries a photo, 67 of the 200, so faults strike both the pushes and the
    // uploads.
    for (int i = 0; i < 200; ++i) all.push_back(queued(i, i % 3 == 0 ? 1 : 0));
    // Both routes get a copy of the chooser, and the shared pointer makes the copies draw from one
    // sequence of faults.
    auto faults = std::make_shared<RandomFaults>(32, RandomFaults::Odds{});
    const FaultChooser choose = [faults](const RecordedRequest& r) { return (*faults)(r); };
    backend.handle("POST", "/field/sync/push", withFaults(demo.pushHandler(), choose, 400));
    backend.handle("POST", "/field/sync/files", withFaults(demo.filesHandler(), choose, 400));
    // A fault can end a run early, so runs repeat until nothing is pending. The limit of 80 keeps
    // the test from going on for ever.
    for (int run = 0; run < 80 && FieldQueue::pending().value() > 0; ++run)
        awaitTask(FieldQueue::sync());
    std::map<QString, FieldEntry> stored;
    for (const FieldEntry& e : awaitTask(FieldQueue::all())) stored[e.clientRef] = e;
    int sent = 0;
    for (const FieldEntry& e : all) {
        SCOPED_TRACE(s(e.clientRef));
        // This holds whatever the entry's final state: an answer lost on the way leads to a
        // repeated push, and the back-end must not count the entry twice.
        EXPECT_LE(demo.acceptedOf(s(e.clientRef)), 1);
        const auto it = stored.find(e.clientRef);
        if (it == stored.end() || it->second.status == "sent") {
            // Sent (older sent entries leave the device after the newest 100).
            ++sent;
            // An entry missing from the device could also have been lost, so the back-end's own
            // count has to confirm that it arrived.
            EXPECT_EQ(demo.acceptedOf(s(e.clientRef)), 1);
        } else {
            // Refused for good by a fault, or still waiting: never lost.
            EXPECT_TRUE(it->second.waiting() || it->second.status == "refused")
                << s(it->second.status);
        }
    }
    // Without this the test could pass with nearly every entry refused or still waiting; more than
    // half must get through.
    EXPECT_GT(sent, 100);
}

}  // namespace
}  // namespace norix
