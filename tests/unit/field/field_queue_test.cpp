// The field entry store: its keys, the stored form of an entry, the sent
// limit, unreadable and locked stores, submitting, attachments and the pull
// of forms and reviews from the test back-end.
#include "app/services/field/field_queue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/services/offline/device_policy.h"
#include "app/services/secure_store.h"
#include "tests/unit/field/field_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::FieldFixture;

// Both keys read name:business:user, and an id the session lacks is written as 0. A session with
// only an id of 5 gives "field_entries:0:5", and one with only a tenant_id of 9 gives
// "field_forms:9:0".
TEST_F(FieldFixture, KeysAreScopedToBusinessAndUser) {
    signInBusiness(Json(7), 3);
    EXPECT_EQ(FieldQueue::entriesKey(), "field_entries:7:3");
    EXPECT_EQ(FieldQueue::formsKey(), "field_forms:7:3");
    awaitTask(Session::save(Json{{"id", 5}}));
    EXPECT_EQ(FieldQueue::entriesKey(), "field_entries:0:5");
    awaitTask(Session::save(Json{{"tenant_id", 9}}));
    EXPECT_EQ(FieldQueue::formsKey(), "field_forms:9:0");
}

// The list is found by a key that holds the user's id, so changing the sign-in changes which list
// is read and deletes nothing. User 2 gets an empty list, and user 1 finds the entry again after
// signing back in.
TEST_F(FieldFixture, AnotherUserSeesNoneOfTheEntries) {
    signInBusiness(Json(7), 1);
    awaitTask(FieldQueue::put(entry("one")));
    signInBusiness(Json(7), 2);
    EXPECT_TRUE(awaitTask(FieldQueue::all()).empty());
    signInBusiness(Json(7), 1);
    EXPECT_EQ(awaitTask(FieldQueue::all()).size(), 1u);
}

TEST_F(FieldFixture, StoredFormRoundTripsAndReadsLeniently) {
    FieldEntry e = entry("rt");
    e.answers = Json{{"qty", 4}, {"tags", {"a"}}};
    e.files = Json{{"photo/photo-k.jpg", "/x/photo-k.jpg.enc"}};
    e.location = Json{{"lat", -6.8}, {"lng", 39.2}, {"accuracy", 4.5}};
    // The odd 123 milliseconds show that the stored time keeps its fraction and is written in UTC
    // with a Z.
    e.capturedAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    e.status = "invalid";
    e.errors = Json{{"qty", "Too many"}};
    e.message = "Check";
    e.review = "rejected";
    e.reviewNote = "Blurred";
    const Json j = e.toJson();
    EXPECT_EQ(j["captured_at"], "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(FieldEntry::fromJson(j), e);

    // Only the reference and the creation time are needed; the rest falls back to defaults, such
    // as "draft" for the status. A form_id of 1e30 does not fit in a qint64, so it is held at the
    // largest value instead of being converted out of range.
    const auto lean = FieldEntry::fromJson(
        Json{{"client_ref", "r"}, {"created_at", "2024-01-02T03:04:05Z"}, {"form_id", 1e30}});
    ASSERT_TRUE(lean);
    EXPECT_EQ(lean->status, "draft");
    EXPECT_EQ(lean->formId, std::numeric_limits<qint64>::max());
    EXPECT_FALSE(lean->location);
    EXPECT_TRUE(lean->answers.empty());
    EXPECT_EQ(lean->toJson()["message"], nullptr);

    // An entry without a creation time, or with one that does not parse as a date, gives no entry
    // at all rather than one with an invented time.
    EXPECT_FALSE(FieldEntry::fromJson(Json{{"client_ref", "r"}}));
    EXPECT_FALSE(FieldEntry::fromJson(Json{{"client_ref", "r"}, {"created_at", "yesterday"}}));
}

TEST_F(FieldFixture, KeepsTheHundredNewestSentAndEveryUnsentEntry) {
    signInBusiness();
    std::vector<FieldEntry> many;
    for (int i = 0; i < 101; ++i) {
        FieldEntry e = entry(QStringLiteral("sent-%1").arg(i), i);
        e.status = "sent";
        many.push_back(e);
    }
    // The negative offsets make the queued entries as old as the oldest sent one or older. A limit
    // that went by age alone would drop these first, although they have not reached the back-end
    // yet.
    for (int i = 0; i < 150; ++i) {
        FieldEntry e = entry(QStringLiteral("queued-%1").arg(i), -i);
        e.status = "queued";
        many.push_back(e);
    }
    awaitTask(saveAll(many));
    const std::vector<FieldEntry> kept = awaitTask(FieldQueue::all());
    // 101 sent and 150 queued make 251. The limit of 100 applies to sent entries alone, so one
    // goes and 250 stay.
    EXPECT_EQ(kept.size(), 250u);
    for (const FieldEntry& e : kept) EXPECT_NE(e.clientRef, "sent-0");  // the oldest sent goes
    EXPECT_EQ(FieldQueue::pending().value(), 150);
}

TEST_F(FieldFixture, OneUnreadableEntryIsKeptAsideAndTheRestStay) {
    signInBusiness();
    const QString key = FieldQueue::entriesKey();
    const QString good = toJsonString(entry("good").toJson());
    // The list holds one good entry, an object without created_at and a bare number. The last two
    // cannot become entries, but they must not take the good one down with them or vanish at the
    // next write.
    put(key, "[" + good + R"(,{"client_ref":"bad"},7])");
    const std::vector<FieldEntry> all = awaitTask(FieldQueue::all());
    ASSERT_EQ(all.size(), 1u);
    awaitTask(FieldQueue::put(entry("new")));
    EXPECT_EQ(stored(key).size(), 2u);  // "good" and "new"
    const Json aside = stored(key + ":unreadable");
    ASSERT_TRUE(aside.is_array());
    EXPECT_EQ(aside.size(), 2u);
    // Each rejected element is kept as a string holding its JSON text, not as a nested object, so
    // the comparison is with a string.
    EXPECT_EQ(aside[0], R"({"client_ref":"bad"})");
}

TEST_F(FieldFixture, AListThatIsNotJsonIsNeverWrittenOver) {
    signInBusiness();
    const QString key = FieldQueue::entriesKey();
    // Here the text does not parse at all, so there are no elements to pick out. The whole text
    // goes aside as a single string, and the put then starts a new list of one entry.
    put(key, "{not json");
    EXPECT_TRUE(awaitTask(FieldQueue::all()).empty());
    awaitTask(FieldQueue::put(entry("new")));
    EXPECT_EQ(stored(key).size(), 1u);
    EXPECT_EQ(stored(key + ":unreadable"), Json::array({"{not json"}));
}

// A store that refuses to be read is not the same as an empty or damaged one. Reads and changes
// both throw, because treating the refusal as an empty list would let the next put replace entries
// that are still there.
TEST_F(FieldFixture, ALockedStoreFailsAndWritesNothing) {
    signInBusiness();
    const QString key = FieldQueue::entriesKey();
    awaitTask(FieldQueue::put(entry("kept")));
    store->refusedKeys.insert(key);
    store->refusedKeys.insert(FieldQueue::formsKey());
    EXPECT_THROW(awaitTask(FieldQueue::all()), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(FieldQueue::put(entry("other"))), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(FieldQueue::discard("kept")), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(FieldQueue::forms()), SecureStoreUnreadable);
    store->refusedKeys.clear();
    // Once the store can be read again, the list is as it was before: the refused put added
    // nothing and the refused discard removed nothing.
    const std::vector<FieldEntry> all = awaitTask(FieldQueue::all());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].clientRef, "kept");
}

// The photo question shows only while qty is above 5, so 9 shows it and 2 or 3 hides it. The
// signature's key holds a slash, which is also the sign that joins a question's key to a file name
// in an entry's files.
const Json kSchema = Json::parse(R"({"sections":[{"questions":[
    {"key":"qty","type":"number","required":true},
    {"key":"shelf_photo","type":"photo","max":2,
     "show_if":{"question":"qty","op":"gt","value":"5"}},
    {"key":"sec/sign","type":"signature"}]}]})");

TEST_F(FieldFixture, SubmitKeepsADraftWithProblemsThenQueuesKeepingTheFirstTime) {
    signInBusiness();
    FieldEntry e = entry(FieldQueue::newRef());
    // The entry was never put, so it is submit that stores it. With qty missing it is kept as a
    // draft along with its errors, and it gets no capture time because it has not passed the
    // checks.
    FieldSubmitted r = awaitTask(FieldQueue::submit(e, kSchema));
    EXPECT_EQ(r.errors, Json({{"qty", "This question needs an answer."}}));
    std::vector<FieldEntry> all = awaitTask(FieldQueue::all());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, "draft");
    EXPECT_EQ(all[0].errors, r.errors);
    EXPECT_FALSE(all[0].capturedAt);

    e = r.entry;
    // The answer is text with spaces around it, and submit turns it into the number 3 before
    // queueing.
    e.answers["qty"] = " 3 ";
    DevicePolicy::clock = [] { return qint64{1700000000000}; };
    r = awaitTask(FieldQueue::submit(e, kSchema));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.entry.status, "queued");
    EXPECT_EQ(r.entry.answers, Json({{"qty", 3}}));
    const QDateTime first = *r.entry.capturedAt;

    e = r.entry;
    // An entry that was turned down is submitted again at a later clock time. It keeps its first
    // capture time, goes back to "queued" and replaces the stored entry with the same reference,
    // so the list still holds one.
    e.status = "refused";
    DevicePolicy::clock = [] { return qint64{1800000000000}; };
    r = awaitTask(FieldQueue::submit(e, kSchema));
    EXPECT_EQ(*r.entry.capturedAt, first);
    all = awaitTask(FieldQueue::all());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, "queued");
}

TEST_F(FieldFixture, AFormThatCannotBeUsedIsAProblemNotACrash) {
    signInBusiness();
    // The question is a number where an object is expected. The trouble comes back in errors with
    // the entry left a draft, so a caller handles it like a wrong answer and needs no catch.
    const FieldSubmitted r = awaitTask(FieldQueue::submit(
        entry(FieldQueue::newRef()), Json::parse(R"({"sections":[{"questions":[5]}]})")));
    EXPECT_FALSE(r.errors.empty());
    EXPECT_EQ(r.entry.status, "draft");
}

TEST_F(FieldFixture, AttachmentNamesKeepOnlyLettersDigitsAndDashes) {
    // The number is written in base 36, so 35 becomes "z" and 36 becomes "10". Each character
    // outside letters, digits and dashes turns into one dash, the accented letter included: "../"
    // gives three dashes and "/é." three more.
    EXPECT_EQ(FieldQueue::attachmentName("shelf_photo", 35, "jpg"), "shelf-photo-z.jpg");
    EXPECT_EQ(FieldQueue::attachmentName("../a b/é.c", 36, "png"), "---a-b---c-10.png");
}

TEST_F(FieldFixture, SubmitRemovesTheFileOfAHiddenPhotoAndKeepsKeysWithASlash) {
    signInBusiness();
    FieldEntry e = entry(FieldQueue::newRef());
    e.answers["qty"] = 9;
    FieldFileAdded photo = awaitTask(FieldQueue::addFile(e, "shelf_photo", "JPEG", "jpg"));
    EXPECT_TRUE(photo.name.startsWith("shelf-photo-"));
    FieldFileAdded sign = awaitTask(FieldQueue::addFile(photo.entry, "sec/sign", "PNG", "png"));
    e = sign.entry;
    // A file is listed under the question's key, a slash and the file's name, and the value is its
    // path on the device. addFile returns the changed entry, so the second call must start from
    // photo.entry or the photo would be missing from the list.
    EXPECT_TRUE(e.files.contains(("shelf_photo/" + photo.name).toStdString()));
    e.answers["shelf_photo"] = Json::array({photo.name.toStdString()});
    e.answers["sec/sign"] = Json::array({sign.name.toStdString()});
    const QString photoPath = toText(e.files, ("shelf_photo/" + photo.name).toStdString());
    const QString signPath = toText(e.files, ("sec/sign/" + sign.name).toStdString());
    // The file on the device is sealed and 28 bytes longer than its content: 4 bytes of "JPEG"
    // make 32.
    EXPECT_EQ(readFile(photoPath).size(), 4 + 28);

    // The photo's question hides once qty is 2; the signature's key holds a "/".
    e.answers["qty"] = 2;
    const FieldSubmitted r = awaitTask(FieldQueue::submit(e, kSchema));
    ASSERT_TRUE(r.errors.empty()) << r.errors.dump();
    EXPECT_FALSE(QFile::exists(photoPath));
    EXPECT_TRUE(QFile::exists(signPath));
    EXPECT_EQ(r.entry.files.size(), 1u);
    EXPECT_EQ(awaitTask(FieldQueue::readFile(r.entry, "sec/sign", sign.name)), QByteArray("PNG"));
}

TEST_F(FieldFixture, AnAttachmentWhoseFileIsGoneReadsAsNone) {
    signInBusiness();
    FieldFileAdded a = awaitTask(FieldQueue::addFile(entry(FieldQueue::newRef()), "p", "x", "jpg"));
    EXPECT_EQ(awaitTask(FieldQueue::readFile(a.entry, "p", a.name)), QByteArray("x"));
    // The entry still lists the file after this, so the read has to cope with a path that leads
    // nowhere. A name the entry never listed gives the same empty result.
    QFile::remove(toText(a.entry.files, ("p/" + a.name).toStdString()));
    EXPECT_EQ(awaitTask(FieldQueue::readFile(a.entry, "p", a.name)), std::nullopt);
    EXPECT_EQ(awaitTask(FieldQueue::readFile(a.entry, "p", "other")), std::nullopt);
}

TEST_F(FieldFixture, DiscardRemovesOnlyTheEntrysOwnFolder) {
    signInBusiness();
    FieldFileAdded a = awaitTask(FieldQueue::addFile(entry(FieldQueue::newRef()), "p", "x", "jpg"));
    awaitTask(FieldQueue::put(a.entry));
    // A stored entry whose reference would name a folder elsewhere.
    const QString outside = supportDir() + "/field/7/keep";
    QDir().mkpath(outside);
    writeFile(outside + "/f.txt", "stay");
    // put accepts these references as they are. It is discard that must check one before it
    // deletes a folder, since ".." would climb out of the entry's own place.
    awaitTask(FieldQueue::put(entry("..")));
    awaitTask(FieldQueue::put(entry("keep")));
    awaitTask(FieldQueue::discard(".."));
    awaitTask(FieldQueue::discard("keep"));
    EXPECT_TRUE(QFile::exists(outside + "/f.txt"));
    EXPECT_TRUE(QDir(supportDir() + "/field/7").exists());

    awaitTask(FieldQueue::discard(a.entry.clientRef));
    EXPECT_FALSE(QDir(FieldQueue::folder(a.entry.clientRef)).exists());
    // The list is empty, so the two odd entries left it as well, even though no folder was removed
    // for them. addFile is stricter and throws on a reference of that kind.
    EXPECT_TRUE(awaitTask(FieldQueue::all()).empty());
    EXPECT_THROW(awaitTask(FieldQueue::addFile(entry("../x"), "p", "x", "jpg")),
                 std::invalid_argument);
}

TEST_F(FieldFixture, PullStoresFormsAndReviewsAndSendsSinceNextTime) {
    signInBusiness();
    FieldEntry mine = entry("fld-ref-1");
    mine.status = "sent";
    awaitTask(FieldQueue::put(mine));
    // The second review names an entry this device does not hold. It is passed over and does not
    // create an entry.
    backend.answerJson("GET", "/field/sync/pull", 200,
                       Json::parse(R"({"forms":[{"id":4,"name":"Visit"}],
                           "server_time":"2024-05-01T10:00:00+03:00",
                           "reviews":[{"client_ref":"fld-ref-1","status":"rejected","note":"Redo"},
                                      {"client_ref":"elsewhere","status":"approved"}]})"));
    awaitTask(FieldQueue::pull());
    EXPECT_EQ(awaitTask(FieldQueue::forms()), Json::parse(R"([{"id":4,"name":"Visit"}])"));
    EXPECT_EQ(awaitTask(FieldQueue::form(4))->at("name"), "Visit");
    EXPECT_FALSE(awaitTask(FieldQueue::form(5)));
    const std::vector<FieldEntry> all = awaitTask(FieldQueue::all());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].review, "rejected");
    EXPECT_EQ(all[0].reviewNote, "Redo");

    // An answer without forms or a time replaces what was stored: the forms become an empty list
    // and the time becomes null. The pull after this one therefore has no time to send and leaves
    // "since" out.
    backend.answerJson("GET", "/field/sync/pull", 200, Json::object());
    awaitTask(FieldQueue::pull());
    auto sent = backend.requestsTo("GET", "/field/sync/pull");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].queryValue("since"), "2024-05-01T10:00:00+03:00");
    // The plus sign must be sent as %2B, because a bare plus in a query is commonly read as a
    // space and would spoil the time's offset.
    EXPECT_EQ(sent[1].rawQuery, "since=2024-05-01T10%3A00%3A00%2B03%3A00");
    EXPECT_EQ(awaitTask(FieldQueue::forms()), Json::array());
    EXPECT_EQ(stored(FieldQueue::formsKey())["server_time"], nullptr);

    awaitTask(FieldQueue::pull());
    sent = backend.requestsTo("GET", "/field/sync/pull");
    EXPECT_FALSE(sent[2].hasQuery("since"));
}

TEST_F(FieldFixture, ANewServerTimeIsStoredOnlyAfterTheReviewsAre) {
    signInBusiness();
    awaitTask(FieldQueue::put(entry("fld-ref-1")));
    put(FieldQueue::formsKey(), R"({"forms":[],"server_time":"t1"})");
    backend.answerJson("GET", "/field/sync/pull", 200,
                       Json::parse(R"({"forms":[{"id":1}],"server_time":"t2",
                           "reviews":[{"client_ref":"fld-ref-1","status":"approved"}]})"));
    // Only the entries are locked, so the forms could still be written. Were t2 saved before the
    // reviews, the next pull would ask since t2 and the approval would never arrive.
    store->refusedKeys.insert(FieldQueue::entriesKey());
    QueueStore::resetForTests();  // the list is read from the store again
    EXPECT_THROW(awaitTask(FieldQueue::pull()), SecureStoreUnreadable);
    // The next pull asks since t1 again, so the review comes again.
    EXPECT_EQ(stored(FieldQueue::formsKey())["server_time"], "t1");
    store->refusedKeys.clear();
    awaitTask(FieldQueue::pull());
    EXPECT_EQ(awaitTask(FieldQueue::all())[0].review, "approved");
    EXPECT_EQ(stored(FieldQueue::formsKey())["server_time"], "t2");
}

TEST_F(FieldFixture, AFailedPullWritesNothing) {
    signInBusiness();
    put(FieldQueue::formsKey(), R"({"forms":[{"id":1}],"server_time":"t1"})");
    // The 503 reaches the caller as an ApiException before anything is stored, so the forms from
    // the earlier pull remain usable.
    backend.answerJson("GET", "/field/sync/pull", 503, Json{{"message", "Down"}});
    EXPECT_THROW(awaitTask(FieldQueue::pull()), ApiException);
    EXPECT_EQ(awaitTask(FieldQueue::forms()), Json::parse(R"([{"id":1}])"));
}

}  // namespace
}  // namespace norix
