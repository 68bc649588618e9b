// The scan queue: documents saved sealed on the device, uploaded once each,
// and never lost, sent twice or left readable on disk, whatever the back-end
// and the secure store do.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <cctype>

#include "app/services/secure_store.h"
#include "tests/backend/demo_shop.h"
#include "tests/unit/scanning/scanning_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// The bytes are taken up to the first NUL, so this suits text contents only.
ScanPage jpg(const char* bytes) {
    return {QByteArray(bytes), QStringLiteral("jpg")};
}

// Plain form fields are the parts without a file name. If a name came twice, the later value would
// win.
std::map<std::string, std::string> fieldsOf(const RecordedRequest& r) {
    std::map<std::string, std::string> out;
    for (const auto& p : r.parts)
        if (p.filename.empty()) out[p.name] = p.content;
    return out;
}

// Kept as a list rather than a map, so that tests also check the order in which the pages were
// sent.
std::vector<std::pair<std::string, std::string>> filesOf(const RecordedRequest& r) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : r.parts)
        if (!p.filename.empty()) out.emplace_back(p.filename, p.content);
    return out;
}

// Each test starts signed in to business 7, which is why the paths below lie under scans/7 and the
// list under "scan_queue:7". The short request limit keeps a test that waits for an unanswered
// request from running long.
class ScanQueueTest : public testing::ScanningFixture {
  protected:
    void SetUp() override {
        ScanningFixture::SetUp();
        signInBusiness();
        ApiService::limitOverride = std::chrono::milliseconds(400);
    }
    // The warehouse is always 71 and the default document has two pages; tests that count files or
    // break the second page rely on that.
    QueuedScan save(const QString& ref, QList<ScanPage> pages = {jpg("page one"), jpg("page two")},
                    const QString& type = QStringLiteral("invoice")) {
        return awaitTask(ScanQueue::enqueue(pages, ref, type, 71));
    }
    // A missing record fails the test but does not stop it: the caller gets an empty record and
    // its own checks go on.
    QueuedScan only(const QString& ref) {
        for (const QueuedScan& s : awaitTask(ScanQueue::all()))
            if (s.clientRef == ref) return s;
        ADD_FAILURE() << "no record " << ref.toStdString();
        return {};
    }
    bool listed(const QString& ref) {
        for (const QueuedScan& s : awaitTask(ScanQueue::all()))
            if (s.clientRef == ref) return true;
        return false;
    }
    // Taken from the requests that reached the backend, in order of arrival, so refused uploads
    // are in it too, while those stopped on the device are not.
    QStringList uploadedRefs() const {
        QStringList out;
        for (const auto& r : backend.requestsTo("POST", "/scans"))
            out << QString::fromStdString(fieldsOf(r)["client_ref"]);
        return out;
    }
    void accept() { backend.answerJson("POST", "/scans", 201, Json{{"data", {{"id", 1}}}}); }
};

// --- References ---------------------------------------------------------------

TEST_F(ScanQueueTest, AReferenceIsAppThenBase36MillisecondsThen24HexDigits) {
    // Each of the six numbers gives four hex digits with leading zeros: 0 and 1 become 00000001,
    // and 0x10 becomes 0010. The length is 4 for "app-", 8 for the time, 1 for the dash and 24
    // digits, 37 in all.
    const QString at = ScanQueue::refAt(1700000000000, {0, 1, 0xabcd, 0xffff, 0x10, 0x0f00});
    EXPECT_EQ(at, QStringLiteral("app-loyw3v28-00000001abcdffff00100f00"));
    EXPECT_EQ(at.size(), 37);
    const QRegularExpression form(QStringLiteral("^app-[0-9a-z]+-[0-9a-f]{24}$"));
    const QString a = ScanQueue::newRef();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    // Two calls can fall in the same millisecond, so the digits after the time have to tell the
    // references apart.
    EXPECT_NE(a, ScanQueue::newRef());
}

// --- Saving ---------------------------------------------------------------------

TEST_F(ScanQueueTest, SavingSealsEachPageAndListsTheRecordWithAllItsKeys) {
    const QueuedScan s = awaitTask(ScanQueue::enqueue(
        {jpg("first page"), {QByteArray("%PDF-1.4 second"), QStringLiteral("pdf")}},
        QStringLiteral("app-1"), QStringLiteral("invoice"), 71));
    // Pages lie under scans, then the business, then the reference, and are numbered from 1. The
    // file name does not show the page's kind; that is kept only in the record's extensions, at
    // the same index as the page.
    const QString folder = supportDir() + QStringLiteral("/scans/7/app-1");
    EXPECT_EQ(s.pages, QStringList({folder + "/page-1.enc", folder + "/page-2.enc"}));
    EXPECT_EQ(s.extensions, QStringList({"jpg", "pdf"}));
    EXPECT_EQ(awaitTask(ScanVault::open(readFile(s.pages[0]))), QByteArray("first page"));
    EXPECT_EQ(awaitTask(ScanVault::open(readFile(s.pages[1]))), QByteArray("%PDF-1.4 second"));
    // Opening the page gives the bytes back, but the file itself must not contain them in plain
    // form.
    EXPECT_FALSE(readFile(s.pages[0]).contains("first page"));

    const Json list = stored(QStringLiteral("scan_queue:7"));
    ASSERT_EQ(list.size(), 1u);
    // The keys are compared in their stored order, which is the order they were written in, not
    // the alphabet. A new key in the record has to be added here at its place.
    std::vector<std::string> keys;
    for (const auto& [k, v] : list[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"client_ref", "created_at", "doc_type",
                                              "warehouse_id", "pages", "extensions", "status",
                                              "error", "code", "attempts", "allow_duplicate"}));
    EXPECT_EQ(list[0]["status"], "saved_offline");
    EXPECT_EQ(list[0]["warehouse_id"], 71);
    EXPECT_EQ(list[0]["attempts"], 0);
    EXPECT_EQ(list[0]["allow_duplicate"], false);
    // An absent error or code is stored as null and its key stays, so each stored record has the
    // same set of keys.
    EXPECT_TRUE(list[0]["error"].is_null() && list[0]["code"].is_null());
    // The time is in UTC with exactly three digits of milliseconds. With this fixed width,
    // comparing two times as text gives the same order as comparing the times themselves.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
                    .match(s.createdAt)
                    .hasMatch())
        << s.createdAt.toStdString();
    // Saving brings the pending count up to date by itself, without a call to refreshCount.
    EXPECT_EQ(ScanQueue::pending().value(), 1);
}

TEST_F(ScanQueueTest, SavingTwiceWithOneReferenceGivesOneRecordAndOneSetOfFiles) {
    const QueuedScan first = save(QStringLiteral("app-2"));
    // The second save brings one page with other content. The first record comes back unchanged
    // and its two files stay, so a repeated save neither replaces pages nor adds any.
    const QueuedScan again = save(QStringLiteral("app-2"), {jpg("other")});
    EXPECT_EQ(again, first);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(QDir(supportDir() + "/scans/7/app-2").entryList(QDir::Files).size(), 2);
}

// Every page is on disk before the list names the document: a page that
// cannot be written leaves no record that would fail at upload.
TEST_F(ScanQueueTest, APageThatCannotBeWrittenAddsNoRecord) {
    // The first page can be written and the second cannot, because a folder has its name. The list
    // must then stay unwritten: it reads as null, not as an empty array.
    QDir().mkpath(supportDir() + "/scans/7/app-3/page-2.enc");  // a folder in its place
    EXPECT_THROW(save(QStringLiteral("app-3")), std::runtime_error);
    EXPECT_TRUE(stored().is_null());
    EXPECT_EQ(ScanQueue::pending().value(), 0);
}

// The reference and the business become folder names and the kind becomes a file extension, so a
// value that could step out of its folder is refused. An empty reference is refused too, as it
// would name the business's own folder.
TEST_F(ScanQueueTest, ReferencesTenantsAndKindsThatWouldLeaveTheFolderAreRefused) {
    for (const QString& ref : {QStringLiteral("../x"), QStringLiteral("a/b"), QString()})
        EXPECT_THROW(save(ref), std::invalid_argument) << ref.toStdString();
    EXPECT_THROW(awaitTask(ScanQueue::enqueue({{QByteArray("x"), QStringLiteral("../exe")}},
                                              QStringLiteral("app-4"), {}, std::nullopt)),
                 std::invalid_argument);
    EXPECT_THROW(awaitTask(ScanQueue::enqueue({jpg("x")}, QStringLiteral("app-4"), {}, std::nullopt,
                                              QStringLiteral(".."))),
                 std::invalid_argument);
    // The checks come before any write: after all these refusals not even the "scans" folder has
    // been made.
    EXPECT_FALSE(QDir(supportDir() + "/scans").exists());
}

// The save of a screen that was opened for another business goes to that
// business's folder and list.
TEST_F(ScanQueueTest, SavingForAGivenBusinessUsesItsFolderAndList) {
    // The session is still that of business 7; the last argument overrides it for both the folder
    // and the list.
    const QueuedScan s =
        awaitTask(ScanQueue::enqueue({jpg("x")}, QStringLiteral("app-5"), QStringLiteral("receipt"),
                                     std::nullopt, QStringLiteral("9")));
    EXPECT_TRUE(s.pages[0].startsWith(supportDir() + "/scans/9/app-5/"));
    EXPECT_EQ(stored(QStringLiteral("scan_queue:9")).size(), 1u);
    EXPECT_TRUE(stored(QStringLiteral("scan_queue:7")).is_null());
    EXPECT_TRUE(stored(QStringLiteral("scan_queue:9"))[0]["warehouse_id"].is_null());
}

// --- Reading the list -----------------------------------------------------------

TEST_F(ScanQueueTest, StoredRecordsAreReadLenientlyAndOldestFirst) {
    // The first record has fractions, text in place of a boolean and missing fields. It reads as
    // warehouse 12, 2 attempts, no duplicate permission, type "auto" and status "saved_offline".
    // It is stored first but is the newer one, so it comes back second.
    put(ScanQueue::storeKey(),
        QString::fromUtf8(toJsonBytes(Json::array({Json{{"client_ref", "b"},
                                                        {"created_at", "2026-12-02T08:00:00.000Z"},
                                                        {"warehouse_id", 12.9},
                                                        {"attempts", 2.7},
                                                        {"allow_duplicate", "yes"}},
                                                   Json{{"client_ref", "a"},
                                                        {"created_at", "2026-12-01T08:00:00.000Z"},
                                                        {"doc_type", "receipt"},
                                                        {"status", "failed"},
                                                        {"allow_duplicate", true}}}))));
    const QList<QueuedScan> all = awaitTask(ScanQueue::all());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].clientRef, "a");
    EXPECT_EQ(all[0].docType, "receipt");
    EXPECT_TRUE(all[0].allowDuplicate);
    EXPECT_EQ(all[1].docType, "auto");
    EXPECT_EQ(all[1].warehouseId, std::optional<qint64>(12));
    EXPECT_EQ(all[1].attempts, 2);
    EXPECT_EQ(all[1].status, "saved_offline");
    EXPECT_FALSE(all[1].allowDuplicate);
    EXPECT_TRUE(all[1].pages.isEmpty() && all[1].extensions.isEmpty());
}

// Unreadable text reads as empty and is kept aside before the next write
// replaces the list, so nothing stored is lost unseen.
TEST_F(ScanQueueTest, UnreadableTextIsKeptAsideAndTheReadableRecordsGoOn) {
    const QString key = ScanQueue::storeKey();
    // The whole text is broken here, not a single record. Reading it alone gives an empty list;
    // the save that follows puts the old text aside under the second key and writes a list with
    // just the new record.
    put(key, QStringLiteral("{not json"));
    EXPECT_TRUE(awaitTask(ScanQueue::all()).isEmpty());
    save(QStringLiteral("app-6"));
    EXPECT_EQ(stored(key + ":unreadable"), Json::array({"{not json"}));
    EXPECT_EQ(stored(key).size(), 1u);

    // A record needs both a reference and a creation time; each of these lacks one of them.
    const Json noDate = Json{{"client_ref", "x"}};
    const Json noRef = Json{{"created_at", "2026-12-01T08:00:00.000Z"}};
    Json list = stored(key);
    list.push_back(noDate);
    list.push_back(noRef);
    put(key, QString::fromUtf8(toJsonBytes(list)));
    // Counting skips the two incomplete records. The retry below writes the list, which keeps one
    // record and moves the two aside, so that key then holds three entries with the broken text
    // from before.
    EXPECT_EQ(awaitTask(ScanQueue::refreshCount()), 1);
    awaitTask(ScanQueue::retry(QStringLiteral("app-6"), false));
    EXPECT_EQ(stored(key).size(), 1u);
    EXPECT_EQ(stored(key + ":unreadable").size(), 3u);
}

// A store that cannot be read is not an empty store: nothing is written
// over it and the count stays.
TEST_F(ScanQueueTest, AnUnreadableStoreFailsEveryChangeAndWritesNothing) {
    save(QStringLiteral("app-7"));
    const QString before = store->values().value(ScanQueue::storeKey());
    // From here the store fails for this key instead of answering that nothing is there. Each
    // operation has to pass that error on, because taking it for an empty list would let the next
    // write wipe out the saved documents.
    store->refusedKeys.insert(ScanQueue::storeKey());
    EXPECT_THROW(awaitTask(ScanQueue::all()), SecureStoreUnreadable);
    EXPECT_THROW(save(QStringLiteral("app-8")), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(ScanQueue::retry(QStringLiteral("app-7"), true)), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(ScanQueue::discard(QStringLiteral("app-7"))), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(ScanQueue::sync()), SecureStoreUnreadable);
    EXPECT_THROW(awaitTask(ScanQueue::refreshCount()), SecureStoreUnreadable);
    EXPECT_EQ(store->values().value(ScanQueue::storeKey()), before);
    // The last known count stays; falling to 0 would tell the user that nothing is waiting.
    EXPECT_EQ(ScanQueue::pending().value(), 1);
    EXPECT_TRUE(QDir(supportDir() + "/scans/7/app-7").exists());
    // The run that failed on its first read must also clear the syncing mark, or later runs would
    // take it for one still going on.
    EXPECT_FALSE(ScanQueue::syncing().value());
}

// --- Upload runs ----------------------------------------------------------------

TEST_F(ScanQueueTest, ARunUploadsEachDocumentOnceAndRemovesItAndItsFiles) {
    save(QStringLiteral("app-a"), {jpg("a1"), {QByteArray("%PDF a2"), QStringLiteral("pdf")}});
    save(QStringLiteral("app-b"), {jpg("b1")}, QStringLiteral("receipt"));
    accept();
    awaitTask(ScanQueue::sync());
    const auto sent = backend.requestsTo("POST", "/scans");
    ASSERT_EQ(sent.size(), 2u);
    // The whole set of fields is compared, so this also shows that allow_duplicate is left out
    // when it was not granted.
    EXPECT_EQ(fieldsOf(sent[0]),
              (std::map<std::string, std::string>{
                  {"client_ref", "app-a"}, {"doc_type", "invoice"}, {"warehouse_id", "71"}}));
    // The files are sent under their page number and kind, in page order, with their opened
    // content and not the sealed bytes.
    EXPECT_EQ(filesOf(sent[0]), (std::vector<std::pair<std::string, std::string>>{
                                    {"page-1.jpg", "a1"}, {"page-2.pdf", "%PDF a2"}}));
    EXPECT_EQ(fieldsOf(sent[1])["doc_type"], "receipt");
    // After the last document the key holds an empty array; it is not removed from the store.
    EXPECT_EQ(stored(), Json::array());
    EXPECT_EQ(ScanQueue::pending().value(), 0);
    EXPECT_FALSE(QDir(supportDir() + "/scans/7/app-a").exists());
    EXPECT_FALSE(QDir(supportDir() + "/scans/7/app-b").exists());
    // No opened page is left on disk.
    EXPECT_FALSE(QDir(ScanQueue::openedFolder()).exists() &&
                 !QDir(ScanQueue::openedFolder()).isEmpty());
    EXPECT_FALSE(ScanQueue::syncing().value());
}

// One row of the table: what the backend does with each upload and what the first record must look
// like afterwards. runGoesOn tells failures of one document from those that would meet the next
// document as well, such as a lost connection.
struct FailureCase {
    const char* name;
    Answer answer;
    const char* status;  // of the first record afterwards
    qint64 attempts;
    std::optional<std::string> error;
    std::optional<std::string> code;
    bool runGoesOn;
};

// GoogleTest finds this by the argument's type and prints the case's name in messages instead of
// its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanRunFailures : public ScanQueueTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScanRunFailures, EachFailureKindLeavesTheRecordAsTheTableSays) {
    const FailureCase& c = GetParam();
    // Has to stay well below the 1500 ms delay of the "past the limit" row, or that row would be
    // an accepted upload.
    ApiService::limitOverride = std::chrono::milliseconds(300);
    save(QStringLiteral("app-1"));
    save(QStringLiteral("app-2"));
    save(QStringLiteral("app-3"));
    backend.answer("POST", "/scans", c.answer);
    awaitTask(ScanQueue::sync());
    // The checks below read the list through ScanQueue::all, which needs the session of business 7
    // again.
    signInBusiness();  // a 401 has ended the session

    const QueuedScan first = only(QStringLiteral("app-1"));
    EXPECT_EQ(first.status, c.status);
    EXPECT_EQ(first.attempts, c.attempts);
    EXPECT_EQ(first.error ? std::optional(first.error->toStdString()) : std::nullopt, c.error);
    EXPECT_EQ(first.code ? std::optional(first.code->toStdString()) : std::nullopt, c.code);
    const std::size_t tried = backend.requestsTo("POST", "/scans").size();
    if (c.runGoesOn) {
        EXPECT_GE(tried, 3u);
        EXPECT_EQ(only(QStringLiteral("app-3")).status, c.status);
    } else {
        // When the run stops, what matters is that no reference but the first was sent. The second
        // record must look untouched, with no attempt counted, so that it is not put behind others
        // in the next run.
        const QStringList refs = uploadedRefs();
        EXPECT_TRUE(std::all_of(refs.begin(), refs.end(),
                                [](const QString& r) { return r == QLatin1String("app-1"); }));
        EXPECT_EQ(only(QStringLiteral("app-2")).status, "saved_offline");
        EXPECT_EQ(only(QStringLiteral("app-2")).attempts, 0);
    }
    // Whatever happened, the sealed pages of a listed document stay.
    EXPECT_TRUE(QFile::exists(first.pages[0]));
    EXPECT_FALSE(ScanQueue::syncing().value());
}

// The answer to pages the backend already has. Its message ends up in the record's error and its
// code in the record's code.
const Json kDuplicate = {{"message", "This document was uploaded before."},
                         {"code", "duplicate_document"}};

// The rows fall into three groups. A dropped or late answer, 408, 429 and 503 count an attempt,
// keep the document waiting and stop the run. A 401 does the same but counts no attempt, since the
// session is at fault. The 413 and 422 answers mark the document "failed" with their message, and
// the run goes on. A numeric code such as 17 is kept as the text "17".
INSTANTIATE_TEST_SUITE_P(
    Table, ScanRunFailures,
    ::testing::Values(FailureCase{"dropped", Answer::dropped(), "saved_offline", 1, {}, {}, false},
                      FailureCase{"past the limit",
                                  [] {
                                      // The answer would be a success but comes too late, so the
                                      // device cannot know whether the document was taken. It
                                      // stays in the list and goes out again with the same
                                      // reference.
                                      Answer a = Answer::json(201, Json{{"data", Json::object()}});
                                      a.delayMs = 1500;
                                      return a;
                                  }(),
                                  "saved_offline",
                                  1,
                                  {},
                                  {},
                                  false},
                      FailureCase{"server error",
                                  Answer::json(503, Json{{"message", "down"}}),
                                  "saved_offline",
                                  1,
                                  {},
                                  {},
                                  false},
                      FailureCase{"request timeout",
                                  Answer::json(408, Json{{"message", "slow"}}),
                                  "saved_offline",
                                  1,
                                  {},
                                  {},
                                  false},
                      FailureCase{"too many",
                                  Answer::json(429, Json{{"message", "wait"}}),
                                  "saved_offline",
                                  1,
                                  {},
                                  {},
                                  false},
                      FailureCase{"unauthorised",
                                  Answer::json(401, Json{{"message", "Unauthenticated."}}),
                                  "saved_offline",
                                  0,
                                  {},
                                  {},
                                  false},
                      FailureCase{"duplicate", Answer::json(422, kDuplicate), "failed", 1,
                                  "This document was uploaded before.", "duplicate_document", true},
                      FailureCase{"refused without code",
                                  Answer::json(413, Json{{"message", "Too large"}}),
                                  "failed",
                                  1,
                                  "Too large",
                                  {},
                                  true},
                      FailureCase{"numeric code",
                                  Answer::json(422, Json{{"message", "No"}, {"code", 17}}),
                                  "failed", 1, "No", "17", true}),
    [](const auto& p) {
        // Test names may hold only letters, digits and underscores, so "past the limit" becomes
        // past_the_limit. The cast is needed because isalnum is undefined for negative char
        // values.
        std::string n = p.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The back-end took it: an answer without a JSON object (an empty 201) is
// still a 2xx, and the document is not sent again.
TEST_F(ScanQueueTest, AnyTwoHundredAnswerCountsAsAccepted) {
    save(QStringLiteral("app-1"));
    backend.answer("POST", "/scans", Answer::text(201, ""));
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(stored(), Json::array());
    EXPECT_FALSE(QDir(supportDir() + "/scans/7/app-1").exists());
}

TEST_F(ScanQueueTest, ARunWithOnlyFailedRecordsSendsNothingAndStillWrites) {
    save(QStringLiteral("app-1"));
    backend.answer("POST", "/scans", Answer::json(422, kDuplicate));
    awaitTask(ScanQueue::sync());
    backend.clearRequests();
    const QString before = store->values().value(ScanQueue::storeKey());
    // The second run finds only a failed document. It sends nothing, yet writes the list exactly
    // once, with the same text as before; the count of writes is taken after the first run so that
    // only this one shows.
    const int writes = store->writes[ScanQueue::storeKey()];
    awaitTask(ScanQueue::sync());
    EXPECT_TRUE(backend.requestsTo("POST", "/scans").empty());
    EXPECT_EQ(store->values().value(ScanQueue::storeKey()), before);
    EXPECT_EQ(store->writes[ScanQueue::storeKey()], writes + 1);
    EXPECT_EQ(ScanQueue::pending().value(), 1);
}

TEST_F(ScanQueueTest, RetryWithAllowDuplicateSendsItAndPendingCountsFailedToo) {
    save(QStringLiteral("app-1"));
    save(QStringLiteral("app-2"));
    // The answers go out in turn: the older app-1 gets the 422 and app-2 the 201. The one document
    // still pending afterwards is therefore the failed one.
    backend.answerSequence(
        "POST", "/scans",
        {Answer::json(422, kDuplicate), Answer::json(201, Json{{"data", Json::object()}})});
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(ScanQueue::pending().value(), 1);
    EXPECT_EQ(only(QStringLiteral("app-1")).status, "failed");

    // A retry only puts the document back in line: it clears the error and the code, but the
    // attempt already made still counts.
    awaitTask(ScanQueue::retry(QStringLiteral("app-1"), true));
    const QueuedScan retried = only(QStringLiteral("app-1"));
    EXPECT_EQ(retried.status, "saved_offline");
    EXPECT_FALSE(retried.error || retried.code);
    EXPECT_TRUE(retried.allowDuplicate);
    EXPECT_EQ(retried.attempts, 1);
    // A later retry without the permission does not take back one already given.
    awaitTask(ScanQueue::retry(QStringLiteral("app-1"), false));
    EXPECT_TRUE(only(QStringLiteral("app-1")).allowDuplicate);

    awaitTask(ScanQueue::sync());
    const auto sent = backend.requestsTo("POST", "/scans");
    // The permission travels as the form field "1", and the first request, sent before the retry,
    // has no such field at all.
    EXPECT_EQ(fieldsOf(sent.back())["allow_duplicate"], "1");
    EXPECT_EQ(fieldsOf(sent.front()).count("allow_duplicate"), 0u);
    EXPECT_EQ(ScanQueue::pending().value(), 0);
}

TEST_F(ScanQueueTest, ASecondRunDuringOneReturnsAtOnce) {
    save(QStringLiteral("app-1"));
    Answer slow = Answer::json(201, Json{{"data", Json::object()}});
    slow.delayMs = 150;
    backend.answer("POST", "/scans", slow);
    auto both = [&]() -> QCoro::Task<bool> {
        // The task starts at the call and runs until it first has to wait, so the syncing mark is
        // already set on the next line, before anything is awaited.
        QCoro::Task<ScanSyncResult> first = ScanQueue::sync();
        const bool during = ScanQueue::syncing().value();
        co_await ScanQueue::sync();  // returns without waiting for the first
        // Still true only if the second call came back while the first was waiting for the slow
        // answer. Had it waited for the first run, the mark would be cleared by now.
        const bool stillGoing = ScanQueue::syncing().value();
        co_await std::move(first);
        co_return during&& stillGoing;
    };
    EXPECT_TRUE(awaitTask(both()));
    EXPECT_EQ(backend.requestsTo("POST", "/scans").size(), 1u);
    EXPECT_FALSE(ScanQueue::syncing().value());
}

// The least tried first, then the oldest: a document that keeps timing out
// does not hold back the ones behind it.
TEST_F(ScanQueueTest, ARunTakesTheFewestAttemptsFirstThenTheOldest) {
    save(QStringLiteral("app-old"));
    save(QStringLiteral("app-mid"));
    save(QStringLiteral("app-new"));
    Json list = stored();
    // The attempts are edited in the stored list, as no call sets them. With 3, 1 and 0 attempts
    // the order becomes app-new, app-mid, app-old, the reverse of their age, so age alone could
    // not give this result.
    list[0]["attempts"] = 3;  // the oldest, tried three times already
    list[1]["attempts"] = 1;
    put(ScanQueue::storeKey(), QString::fromUtf8(toJsonBytes(list)));
    accept();
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(uploadedRefs(), QStringList({"app-new", "app-mid", "app-old"}));
}

// --- What a run must never do ----------------------------------------------------

// The list is written before the sealed folder goes: a store that refuses
// that write keeps the record and its pages, so the next run sends the same
// reference again (the back-end answers the first upload) instead of
// failing a document whose pages are gone.
TEST_F(ScanQueueTest, TheFolderOfAnAcceptedDocumentGoesOnlyAfterTheListIsWritten) {
    save(QStringLiteral("app-1"));
    // Stands in for an accepted upload and makes the store refuse writes from that moment, so the
    // run fails when it tries to record the outcome.
    ScanQueue::uploader = [this](QStringList, QueuedScan) -> QCoro::Task<> {
        store->setRefuseWrites(true);
        co_return;
    };
    EXPECT_ANY_THROW(awaitTask(ScanQueue::sync()));
    store->setRefuseWrites(false);
    EXPECT_TRUE(QDir(supportDir() + "/scans/7/app-1").exists());
    EXPECT_TRUE(listed(QStringLiteral("app-1")));
    EXPECT_FALSE(ScanQueue::syncing().value());

    ScanQueue::uploader = ScanQueue::upload;
    accept();
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(uploadedRefs(), QStringList({"app-1"}));
    EXPECT_FALSE(listed(QStringLiteral("app-1")));
}

TEST_F(ScanQueueTest, DiscardRemovesTheRecordFirstThenItsFolder) {
    save(QStringLiteral("app-1"));
    save(QStringLiteral("app-2"));
    // With the record still in the list its pages must stay too, or the next run would find a
    // document without pages. So the refused write has to stop the discard before the folder is
    // touched.
    store->setRefuseWrites(true);
    EXPECT_ANY_THROW(awaitTask(ScanQueue::discard(QStringLiteral("app-1"))));
    EXPECT_TRUE(QDir(supportDir() + "/scans/7/app-1").exists());
    store->setRefuseWrites(false);
    awaitTask(ScanQueue::discard(QStringLiteral("app-1")));
    EXPECT_FALSE(QDir(supportDir() + "/scans/7/app-1").exists());
    EXPECT_TRUE(QDir(supportDir() + "/scans/7/app-2").exists());
    EXPECT_FALSE(listed(QStringLiteral("app-1")));
    EXPECT_EQ(ScanQueue::pending().value(), 1);
}

// Records whose pages name folders elsewhere, or kinds other than "jpg" and
// "pdf", never get a folder outside "scans/<tenant>" removed or a file
// written outside the opened folder.
TEST_F(ScanQueueTest, OnlyFoldersInsideTheBusinessScansFolderAreRemoved) {
    const QString outside = supportDir() + "/documents/keep";
    const QString page = outside + "/page-1.enc";
    // The pages outside are properly sealed, so they can be opened and uploaded like any others.
    // What the test looks at is the clean-up after a successful upload.
    writeFile(page, awaitTask(ScanVault::seal(QByteArray("p"))));
    const QString otherTenant = supportDir() + "/scans/8/app-x/page-1.enc";
    writeFile(otherTenant, awaitTask(ScanVault::seal(QByteArray("q"))));
    // Builds list entries by hand, because enqueue chooses the page paths itself and refuses such
    // a kind.
    auto record = [](const QString& ref, const QString& p, const QString& ext) {
        QueuedScan s;
        s.clientRef = ref;
        s.createdAt = QStringLiteral("2026-12-01T08:00:00.000Z");
        s.pages = {p};
        s.extensions = {ext};
        return s.toJson();
    };
    put(ScanQueue::storeKey(), QString::fromUtf8(toJsonBytes(Json::array(
                                   {record("out", page, "jpg"), record("other", otherTenant, "jpg"),
                                    record("kind", page, "../../x")}))));
    accept();
    awaitTask(ScanQueue::sync());
    EXPECT_TRUE(QFile::exists(page));
    EXPECT_TRUE(QFile::exists(otherTenant));
    // The document was accepted, so its record goes although its files stay where they are.
    EXPECT_FALSE(listed(QStringLiteral("out")));
    const QueuedScan kind = only(QStringLiteral("kind"));
    // A kind that is neither "jpg" nor "pdf" fails the document before anything is sent, which is
    // why "kind" is not among the uploaded references.
    EXPECT_EQ(kind.status, "failed");
    EXPECT_EQ(uploadedRefs(), QStringList({"out", "other"}));
    EXPECT_FALSE(QFile::exists(supportDir() + "/x"));
}

// Only what cannot ever be uploaded makes a document "failed": no pages,
// fewer kinds than pages, a page missing, cut short or changed. Nothing of it
// is sent and the run goes on.
TEST_F(ScanQueueTest, ADocumentWhosePagesCannotBePreparedFailsWithoutUpload) {
    // Each function gets a stored record and returns it for the list. The first two change the
    // record; the others damage a file on disk and return the record as it was.
    const std::vector<std::pair<const char*, std::function<Json(Json)>>> cases = {
        {"no pages",
         [](Json r) {
             r["pages"] = Json::array();
             r["extensions"] = Json::array();
             return r;
         }},
        {"fewer kinds",
         [](Json r) {
             r["extensions"] = Json::array({"jpg"});
             return r;
         }},
        {"page missing",
         [](Json r) {
             // The second page is removed, not the first: one page can still be opened, but a
             // document is sent whole or not at all.
             QFile::remove(QString::fromStdString(r["pages"][1].get<std::string>()));
             return r;
         }},
        {"page cut short",
         [](Json r) {
             QFile f(QString::fromStdString(r["pages"][0].get<std::string>()));
             // Opening for writing only empties the file first, so just these five bytes are left
             // of the sealed page.
             f.open(QIODevice::WriteOnly);
             f.write("short");
             return r;
         }},
        {"page changed",
         [](Json r) {
             const QString p = QString::fromStdString(r["pages"][0].get<std::string>());
             QByteArray b = readFile(p);
             // Flips one bit and keeps the length, so the page is whole in size and only opening
             // it can show the change. This gives another message than the page cut short.
             b[14] = static_cast<char>(b[14] ^ 1);
             writeFile(p, b);
             return r;
         }},
    };
    for (const auto& [name, breakIt] : cases) {
        // The reference comes from the case's name, "no pages" becoming app-no-pages. The messages
        // below are looked up by these references, so a renamed case needs its entry there changed
        // too.
        const QString ref =
            QStringLiteral("app-%1").arg(QString::fromLatin1(name).replace(u' ', u'-'));
        save(ref);
        Json list = stored();
        for (Json& r : list)
            if (r["client_ref"] == ref.toStdString()) r = breakIt(r);
        put(ScanQueue::storeKey(), QString::fromUtf8(toJsonBytes(list)));
    }
    // Saved last, so the run comes to it after the five broken documents; that it is sent shows
    // that none of them stopped the run.
    save(QStringLiteral("app-sound"));
    accept();
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(uploadedRefs(), QStringList({"app-sound"}));
    const QList<QueuedScan> left = awaitTask(ScanQueue::all());
    EXPECT_EQ(left.size(), 5);
    // The message for the missing page names the file and ends in the operating system's own
    // wording of the error.
    const std::map<QString, QString> said = {
        {"app-no-pages", "The document has no pages."},
        {"app-fewer-kinds", "The document has fewer page kinds than pages."},
        {"app-page-missing", "Cannot read " + supportDir() +
                                 "/scans/7/app-page-missing/page-2.enc: No such file or directory"},
        {"app-page-cut-short", "A saved page is damaged and cannot be opened."},
        {"app-page-changed",
         "A saved page cannot be opened: it was changed or sealed on another device."},
    };
    for (const QueuedScan& s : left) {
        EXPECT_EQ(s.status, "failed") << s.clientRef.toStdString();
        EXPECT_EQ(s.error, std::optional<QString>(said.at(s.clientRef)))
            << s.clientRef.toStdString();
        // An attempt counts only when an upload was tried, and none of these documents got that
        // far.
        EXPECT_EQ(s.attempts, 0) << s.clientRef.toStdString();
    }
}

// A key that cannot be read at this moment, or an opened page that cannot
// be written, says nothing about the document: it waits for the next run.
TEST_F(ScanQueueTest, AnUnreadableKeyOrAnUnwritablePageHoldsTheRun) {
    save(QStringLiteral("app-1"));
    save(QStringLiteral("app-2"));
    accept();
    // The pages are sound but cannot be opened without the key. Marking them "failed" would make
    // the user deal with documents that have nothing wrong, so both keep their status and count no
    // attempt.
    store->refusedKeys.insert(QString::fromLatin1(ScanVault::kKeyName));
    awaitTask(ScanQueue::sync());
    EXPECT_TRUE(backend.requestsTo("POST", "/scans").empty());
    for (const char* ref : {"app-1", "app-2"}) {
        EXPECT_EQ(only(QString::fromLatin1(ref)).status, "saved_offline");
        EXPECT_EQ(only(QString::fromLatin1(ref)).attempts, 0);
    }
    store->refusedKeys.clear();

    // A file where the opened pages should go.
    writeFile(ScanQueue::openedFolder(), "in the way");
    awaitTask(ScanQueue::sync());
    EXPECT_TRUE(backend.requestsTo("POST", "/scans").empty());
    EXPECT_EQ(only(QStringLiteral("app-1")).status, "saved_offline");
    EXPECT_EQ(only(QStringLiteral("app-1")).attempts, 0);
    // Once the obstacle is gone the same two documents go through without a retry, which works
    // only because they were never marked "failed".
    QFile::remove(ScanQueue::openedFolder());
    awaitTask(ScanQueue::sync());
    EXPECT_TRUE(awaitTask(ScanQueue::all()).isEmpty());
}

TEST_F(ScanQueueTest, OpenedPagesLieOnlyInTheOpenedFolderDuringTheirUpload) {
    save(QStringLiteral("app-1"), {jpg("one"), {QByteArray("%PDF"), QStringLiteral("pdf")}});
    // A page left in the opened folder from an earlier run. It must be gone before the upload
    // starts, so it may not appear in the listing taken below.
    writeFile(ScanQueue::openedFolder() + "/page-9.jpg", "left by a crash");
    QStringList seen;
    QStringList during;
    ScanQueue::uploader = [&](QStringList paths, QueuedScan) -> QCoro::Task<> {
        seen = paths;
        // The folder is listed from inside the upload, as the opened pages exist only for that
        // time and are removed once it ends.
        during = QDir(ScanQueue::openedFolder()).entryList(QDir::Files, QDir::Name);
        co_return;
    };
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(seen, QStringList({ScanQueue::openedFolder() + "/page-1.jpg",
                                 ScanQueue::openedFolder() + "/page-2.pdf"}));
    EXPECT_EQ(during, QStringList({"page-1.jpg", "page-2.pdf"}));
    EXPECT_TRUE(QDir(ScanQueue::openedFolder()).entryList(QDir::Files).isEmpty());
}

// --- Changes made while a run goes on ---------------------------------------------

TEST_F(ScanQueueTest, SavesRetriesAndDiscardsDuringARunSurviveIt) {
    save(QStringLiteral("app-1"));
    save(QStringLiteral("app-2"));
    save(QStringLiteral("app-3"));
    save(QStringLiteral("app-f"));
    backend.answer("POST", "/scans", Answer::json(422, kDuplicate));
    ScanQueue::uploader = [](QStringList paths, QueuedScan r) -> QCoro::Task<> {
        if (r.clientRef == QLatin1String("app-f")) co_await ScanQueue::upload(paths, r);
    };
    awaitTask(ScanQueue::sync());  // app-1..3 go, app-f fails
    save(QStringLiteral("app-4"));
    save(QStringLiteral("app-5"));
    backend.clearRequests();
    accept();

    QStringList uploaded;
    // Saves, retries and discards from within an upload. These calls are awaited before the upload
    // goes on, so they could never finish if the run kept the list locked while it uploads.
    ScanQueue::uploader = [&uploaded](QStringList paths, QueuedScan r) -> QCoro::Task<> {
        uploaded << r.clientRef;
        if (r.clientRef == QLatin1String("app-4")) {
            QList<ScanPage> pages;
            pages.append(jpg("new"));
            co_await ScanQueue::enqueue(pages, QStringLiteral("app-new"), QString(), std::nullopt);
            co_await ScanQueue::retry(QStringLiteral("app-f"), true);
            // app-5 was waiting when the run began and its turn comes next. The run therefore has
            // to look at the list again before it takes each document.
            co_await ScanQueue::discard(QStringLiteral("app-5"));
        }
        co_await ScanQueue::upload(paths, r);
    };
    awaitTask(ScanQueue::sync());
    // app-5 was discarded before its turn: neither sent nor put back.
    EXPECT_EQ(uploaded, QStringList({"app-4"}));
    EXPECT_FALSE(listed(QStringLiteral("app-5")));
    EXPECT_FALSE(QDir(supportDir() + "/scans/7/app-5").exists());
    // The run did not write back the list it had read at its start, which would have dropped this
    // new record. The document itself waits for a later run.
    EXPECT_TRUE(listed(QStringLiteral("app-new")));
    // The retry made during the run must hold: the record may not fall back to the "failed" state
    // it had when the run began.
    const QueuedScan f = only(QStringLiteral("app-f"));
    EXPECT_EQ(f.status, "saved_offline");
    EXPECT_TRUE(f.allowDuplicate);
    EXPECT_FALSE(listed(QStringLiteral("app-4")));
}

TEST_F(ScanQueueTest, ARunStopsWhenTheSessionOrBusinessChanges) {
    save(QStringLiteral("app-1"));
    save(QStringLiteral("app-2"));
    QStringList uploaded;
    // Signs in to business 8 in the middle of the first upload. Sending app-2 after that would put
    // a document of business 7 into another business.
    ScanQueue::uploader = [&uploaded](QStringList, QueuedScan r) -> QCoro::Task<> {
        uploaded << r.clientRef;
        Json other = Json::object();
        other["id"] = 2;
        other["tenant_id"] = 8;
        co_await Session::save(other);
    };
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(uploaded, QStringList({"app-1"}));
    // The outcome went to the list the run began with.
    EXPECT_EQ(stored(QStringLiteral("scan_queue:7")).size(), 1u);
    // Nothing is written for the new business, not even an empty list.
    EXPECT_TRUE(stored(QStringLiteral("scan_queue:8")).is_null());
    // ScanQueue::all reads the list of the current session, so business 7 has to be signed in
    // again before app-2 can be looked up.
    signInBusiness();
    EXPECT_EQ(only(QStringLiteral("app-2")).status, "saved_offline");
}

// --- Against the demo shop --------------------------------------------------------

TEST_F(ScanQueueTest, TheDemoShopTakesEachReferenceOnceAndRefusesRepeatedPages) {
    DemoShop shop{"pw-scan"};
    shop.mount(backend);
    ASSERT_TRUE(
        awaitTask(ApiService::login(DemoShop::kOwnerEmail, "pw-scan"))["token"].is_string());
    ScanQueue::useFolderForTests(supportDir());
    // Both documents hold the same single page under different references. The older one is
    // accepted, and the shop refuses the other for its content, not for its reference.
    save(QStringLiteral("app-1"), {jpg("invoice 4471")});
    save(QStringLiteral("app-2"), {jpg("invoice 4471")});  // the same paper again
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(shop.scansAcceptedOf("app-1"), 1u);
    EXPECT_EQ(shop.scansAcceptedOf("app-2"), 0u);
    const QueuedScan dup = only(QStringLiteral("app-2"));
    EXPECT_EQ(dup.status, "failed");
    EXPECT_EQ(dup.code, std::optional<QString>("duplicate_document"));

    // With the permission the same reference is accepted: the refusal did not use it up. The shop
    // then holds two documents for business 1.
    awaitTask(ScanQueue::retry(QStringLiteral("app-2"), true));
    awaitTask(ScanQueue::sync());
    EXPECT_EQ(shop.scansAcceptedOf("app-2"), 1u);
    EXPECT_TRUE(awaitTask(ScanQueue::all()).isEmpty());
    EXPECT_EQ(shop.scanCount(1), 2u);
    // The shop is local to this test and goes when it ends, so the request that follows a sign-in
    // has to arrive before that.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
}

}  // namespace
}  // namespace norix
