// The SmartScan list: device documents newest first and the back-end's rows,
// each with its status; every refresh ends its loading whatever fails, a
// refresh with a run shows the lists before the run ends, the tick starts no
// second refresh, failed documents are retried or removed, and the consent
// is given.
#include "app/screens/scanning/smart_scan_screen.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QDialog>
#include <QScrollBar>
#include <QTimer>

#include "app/screens/scanning/scan_labels.h"
#include "app/screens/scanning/scan_review_screen.h"
#include "app/services/api_errors.h"
#include "app/services/readable_colours.h"
#include "app/widgets/row_list.h"
#include "tests/support/row_clicks.h"
#include "tests/widgets/scanning/scan_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Checks the SmartScan list against a fake back-end, a stored device queue and an uploader that
// fails as if there were no connection. pause() can hold that uploader back without blocking the
// event loop, so a test can look at the screen while a run is under way. save() and markFailed()
// prepare the device side, the backend's answers the server side, and openScreen() waits until the
// first refresh is over. The tests then read rows from the list's model and count GET /scans
// requests to see how often the list was read.
QCoro::Task<> pause(int ms) {
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    // The timer lives in the coroutine's frame, so it outlasts the wait.
    co_await t;
}

class SmartScanScreenTest : public testing::ScanViewTest {
  protected:
    void SetUp() override {
        ScanViewTest::SetUp();
        // Uploads find no connection: documents stay on the device.
        ScanQueue::uploader = [this](QStringList, QueuedScan record) -> QCoro::Task<> {
            // Noted before the pause and the throw, so uploads holds attempts, not successes.
            uploads << record;
            if (uploadPauseMs > 0) co_await pause(uploadPauseMs);
            throw NetworkUnavailable();
        };
        backend.answerJson("GET", "/scans", 200, Json::array());
        backend.answerJson("GET", "/scans/settings", 200, {{"external", false}});
    }
    // Stores a two-page document through the queue's own enqueue() and returns its reference,
    // which with "queued-" in front is the key of its row. The pages are plain bytes, as these
    // tests never look at a picture.
    QString save(const QString& type) {
        const QString ref = ScanQueue::newRef();
        QList<ScanPage> pages{{QByteArray("page one"), QStringLiteral("jpg")},
                              {QByteArray("page two"), QStringLiteral("jpg")}};
        awaitTask(ScanQueue::enqueue(pages, ref, type, 71));
        // Without the gap two documents could bear the same time, and newest first would have no
        // definite answer.
        QTest::qWait(3);  // a later "created_at"
        return ref;
    }
    // Marks a stored document failed with the back-end's code and words.
    void markFailed(const QString& ref, const QString& code, const QString& error) {
        // Edits the stored list directly, so it must run before the screen reads that list. A
        // reference that is not in the list changes nothing and raises no failure.
        Json list = stored();
        for (Json& r : list)
            if (toText(r, "client_ref") == ref) {
                r["status"] = "failed";
                r["code"] = code.toStdString();
                r["error"] = error.toStdString();
            }
        put(ScanQueue::storeKey(), toJsonString(list));
    }
    // Loading ends once the lists are on show; refreshing() reaches 0 only after the upload run
    // and the second reading. Waiting for both keeps late requests out of a test's counts. These
    // are EXPECT checks because gtest's ASSERT cannot be used in a function that returns a value.
    SmartScanScreen* openScreen() {
        auto* screen = new SmartScanScreen();
        nav->push(screen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->refreshing() == 0; }, 5000));
        return screen;
    }
    // Read from the model, so a row scrolled out of view counts too. A screen without a list gives
    // no rows.
    std::vector<ListRow> rows(SmartScanScreen* screen) {
        return screen->list() ? screen->list()->rowModel()->rows() : std::vector<ListRow>();
    }
    bool clickRow(SmartScanScreen* screen, const QString& rowKey) {
        // The list is fetched anew in each lambda, because a refresh may replace it between two
        // tries. No list yet means no point to click.
        return testing::clickRowWhenShown([screen] { return screen->list(); },
                                          [screen, rowKey]() -> std::optional<QPoint> {
                                              if (!screen->list()) return std::nullopt;
                                              return screen->list()->pointOf(rowKey);
                                          });
    }
    QList<QueuedScan> uploads;
    int uploadPauseMs = 0;
};

TEST_F(SmartScanScreenTest, StatusesHaveTheirLabelsAndColours) {
    const QColor blueGrey(0x60, 0x7D, 0x8B), blue(0x21, 0x96, 0xF3), orange(0xFF, 0x98, 0x00),
        green(0x4C, 0xAF, 0x50), red(0xF4, 0x43, 0x36), grey(0x9E, 0x9E, 0x9E);
    // Several codes share one label: uploaded, queued and processing all read "Processing", and
    // confirmed still reads "Needs Review". The last case is a code without a label of its own,
    // which is shown as it came, in grey.
    const std::vector<std::tuple<const char*, const char*, QColor>> cases = {
        {"saved_offline", "Saved Offline", blueGrey},
        {"waiting_sync", "Waiting to Sync", blueGrey},
        {"uploaded", "Processing", blue},
        {"queued", "Processing", blue},
        {"processing", "Processing", blue},
        {"review", "Needs Review", orange},
        {"confirmed", "Needs Review", orange},
        {"ready", "Ready to Import", green},
        {"imported", "Imported", green},
        {"failed", "Failed", red},
        {"cancelled", "Cancelled", grey},
        {"expired", "Expired", grey},
        {"on_hold", "on_hold", grey},
    };
    for (const auto& [status, label, colour] : cases) {
        EXPECT_EQ(scanStatusLabel(status), label) << status;
        // The table holds the base colours; the screen uses the tone readableTone() makes of them,
        // so the expected value goes through it too.
        EXPECT_EQ(scanStatusColor(status), readableTone(colour)) << status;
    }
}

TEST_F(SmartScanScreenTest, DeviceDocumentsNewestFirstThenTheServerRowsInTheirOrder) {
    const QString first = save("invoice");
    // An unknown type must still give a row, titled "Other document" below.
    const QString second = save("no_such_type");
    const QString third = save("delivery_note");
    // The supplier name is empty, given, null and absent in turn. The given one becomes the title;
    // the empty and the null one fall back to the label of the document type. The ids fall from 12
    // to 5, and the rows must keep the order sent.
    backend.answerJson(
        "GET", "/scans", 200,
        Json::array(
            {{{"id", 12}, {"status", "review"}, {"doc_type", "invoice"}, {"supplier_name", ""}},
             {{"id", 9},
              {"status", "expired"},
              {"doc_type", "receipt"},
              {"supplier_name", "<b>Mbeya</b> Ltd"}},
             {{"id", 7},
              {"status", "failed"},
              {"doc_type", "stock_list"},
              {"supplier_name", nullptr},
              {"error", "Pages too dark"}},
             {{"id", 5}, {"status", "on_hold"}, {"doc_type", "other"}}}));
    SmartScanScreen* screen = openScreen();
    const auto r = rows(screen);
    std::vector<std::string> keys;
    for (const ListRow& row : r) keys.push_back(row.key.toStdString());
    // The prefixes keep device references and server ids apart, so a key names one row across both
    // lists.
    EXPECT_EQ(keys, (std::vector<std::string>{"queued-" + third.toStdString(),
                                              "queued-" + second.toStdString(),
                                              "queued-" + first.toStdString(), "server-12",
                                              "server-9", "server-7", "server-5"}));
    // Stops the test here if a row is lacking, as the indexes up to 6 below would run past the
    // end.
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].title, "Delivery note");
    EXPECT_EQ(r[1].title, "Other document");
    EXPECT_EQ(r[0].subtitle, "2 page(s)");
    EXPECT_EQ(r[0].trailingNote, "Saved Offline");
    EXPECT_EQ(r[0].trailingNoteColour, scanStatusColor("saved_offline"));
    EXPECT_EQ(r[3].title, "Supplier invoice");
    EXPECT_EQ(r[3].subtitle, "#12 · Supplier invoice");
    EXPECT_EQ(r[3].trailingNote, "Needs Review");
    // The tags are part of the name and must reach the row unchanged.
    EXPECT_EQ(r[4].title, "<b>Mbeya</b> Ltd");
    EXPECT_EQ(r[4].trailingNote, "Expired");
    EXPECT_EQ(r[5].title, "Stock list");
    // The back-end's error goes on a second line, under the number and type.
    EXPECT_EQ(r[5].subtitle, "#7 · Stock list\nPages too dark");
    EXPECT_EQ(r[6].trailingNote, "on_hold");
    EXPECT_EQ(r[6].trailingNoteColour, scanStatusColor("expired"));
    EXPECT_FALSE(shown("scan-offline"));

    // A document saved on the device and not failed does nothing when tapped.
    const int depth = nav->depth();
    ASSERT_TRUE(clickRow(screen, "queued-" + third));
    // Nothing should happen, so there is no event to wait for; the pause gives an unwanted dialog
    // or screen time to appear.
    QTest::qWait(50);
    EXPECT_EQ(nav->depth(), depth);
    EXPECT_FALSE(findByKey<QDialog>("queue-dialog"));
}

TEST_F(SmartScanScreenTest, NothingScannedYetWhenBothListsAreEmpty) {
    openScreen();
    // Nothing was saved and SetUp answers GET /scans with an empty array, so both lists are empty.
    EXPECT_EQ(text("smartscan-empty"), "Nothing scanned yet.");
    EXPECT_TRUE(shown("scan-new"));
}

TEST_F(SmartScanScreenTest, EveryRefreshEndsLoadingWhateverFails) {
    const QString ref = save("invoice");
    // Neither the device list nor the server list can be read.
    store->refusedKeys.insert(ScanQueue::storeKey());
    backend.answerJson("GET", "/scans", 503, {{"message", "down"}});
    // Pushed by hand, since openScreen() would also wait for the run, and the offline line must be
    // there as soon as loading ends.
    auto* screen = new SmartScanScreen();
    nav->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading; }, 5000));
    EXPECT_TRUE(shown("scan-offline"));
    EXPECT_EQ(text("scan-offline"),
              "No connection. Scanned documents are kept on this phone and sent when you are "
              "back online.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->refreshing() == 0; }, 5000));

    // The device list readable again: its card shows under the offline line.
    store->refusedKeys.clear();
    awaitTask(screen->refresh());
    // The back-end still answers 503, so the one row comes from the device list.
    ASSERT_EQ(rows(screen).size(), 1u);
    EXPECT_EQ(rows(screen)[0].key, "queued-" + ref);

    // Unreadable once more: the card stays and the server list is still asked.
    store->refusedKeys.insert(ScanQueue::storeKey());
    backend.answerJson("GET", "/scans", 200,
                       Json::array({{{"id", 3}, {"status", "review"}, {"doc_type", "invoice"}}}));
    awaitTask(screen->refresh(true));
    // A failed read of the device list leaves its last rows in place instead of emptying them, and
    // does not stop the server's row from coming in: one old row and one new.
    ASSERT_EQ(rows(screen).size(), 2u);
    EXPECT_EQ(rows(screen)[0].key, "queued-" + ref);
    EXPECT_EQ(rows(screen)[1].key, "server-3");
    // The offline line follows the server list: it goes once that is answered, though the device
    // list is still refused.
    EXPECT_FALSE(shown("scan-offline"));
}

TEST_F(SmartScanScreenTest, ARefreshWithARunShowsTheListsFirstAndReadsThemAgainAfterIt) {
    save("invoice");
    // Long enough for the checks below to run while the upload is still waiting.
    uploadPauseMs = 800;
    auto* screen = new SmartScanScreen();
    nav->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading; }, 5000));
    // Loading is over while the run goes on, which proves that the lists did not wait for the
    // upload.
    EXPECT_TRUE(ScanQueue::syncing().value());
    EXPECT_EQ(rows(screen).size(), 1u);
    EXPECT_EQ(requestsTo("GET", "/scans").size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->refreshing() == 0; }, 5000));
    EXPECT_FALSE(ScanQueue::syncing().value());
    // One reading before the run and one after it, so the rows show what the run changed.
    EXPECT_EQ(requestsTo("GET", "/scans").size(), 2u);
    // One document gives one attempt; the failed upload is not repeated when the lists are read
    // again.
    EXPECT_EQ(uploads.size(), 1);
}

TEST_F(SmartScanScreenTest, TheTickRefreshesOnlyWhenSomethingWaitsAndNeverTwiceAtOnce) {
    // Neither review nor imported is a state that moves on without the user, so the tick has
    // nothing to wait for.
    backend.answerJson("GET", "/scans", 200,
                       Json::array({{{"id", 3}, {"status", "review"}, {"doc_type", "invoice"}},
                                    {{"id", 4}, {"status", "imported"}, {"doc_type", "invoice"}}}));
    SmartScanScreen* screen = openScreen();
    const std::size_t before = requestsTo("GET", "/scans").size();
    screen->tick();
    EXPECT_EQ(screen->refreshing(), 0);
    EXPECT_EQ(requestsTo("GET", "/scans").size(), before);

    // A processing row can change at the back-end, which is what makes the tick start a refresh.
    Answer slow = Answer::json(
        200, Json::array({{{"id", 3}, {"status", "processing"}, {"doc_type", "invoice"}}}));
    backend.answer("GET", "/scans", slow);
    // This quick refresh brings the processing row onto the screen. Only then is the answer
    // slowed, so the refresh started by the tick is still open when the next ticks come.
    awaitTask(screen->refresh());
    slow.delayMs = 600;
    backend.answer("GET", "/scans", slow);
    const std::size_t now = requestsTo("GET", "/scans").size();
    screen->tick();
    EXPECT_EQ(screen->refreshing(), 1);
    // Two more ticks fall into the open refresh, and the count must stay at 1.
    screen->tick();
    screen->tick();
    EXPECT_EQ(screen->refreshing(), 1);
    // The refresh reads the list twice at 600 ms each, so it takes at least 1.2 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->refreshing() == 0; }, 8000));
    // One refresh with its run: the list read before the run and after it.
    EXPECT_EQ(requestsTo("GET", "/scans").size(), now + 2);
}

TEST_F(SmartScanScreenTest, ADuplicateRefusalOffersScanningAgainAndSendsAnyway) {
    const QString ref = save("invoice");
    markFailed(ref, "duplicate_document", "This document was already uploaded.");
    SmartScanScreen* screen = openScreen();
    ASSERT_EQ(rows(screen).at(0).trailingNote, "Failed");
    // A failed document shows its error where others show the number of pages.
    EXPECT_EQ(rows(screen).at(0).subtitle, "This document was already uploaded.");
    // Drops whatever was tried while the screen opened, so uploads[0] below comes from the retry.
    uploads.clear();
    ASSERT_TRUE(clickRow(screen, "queued-" + ref));
    QDialog* dialog = nullptr;
    // The dialog opens some time after the click, so it is looked up again at each try and kept
    // for the checks that follow.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = findByKey<QDialog>("queue-dialog");
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(requireByKey<QLabel>("queue-title", dialog)->text(),
              "This document could not be sent.");
    EXPECT_EQ(requireByKey<QLabel>("queue-error", dialog)->text(),
              "This document was already uploaded.");
    auto* retry = requireByKey<QAbstractButton>("queue-retry", dialog);
    // The wording depends on the stored code: duplicate_document gives this question, while
    // another code gives "Try again".
    EXPECT_EQ(retry->text(), "Scan it again anyway?");
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !uploads.isEmpty(); }, 5000));
    // The same record goes out under its first reference, with allowDuplicate now set.
    EXPECT_TRUE(uploads[0].allowDuplicate);
    EXPECT_EQ(uploads[0].clientRef, ref);
}

TEST_F(SmartScanScreenTest, AnotherFailureOffersTryAgainAndRemoveDiscardsIt) {
    const QString ref = save("invoice");
    // A second document shows that removing takes away the chosen one only.
    const QString kept = save("receipt");
    markFailed(ref, "bad_pages", "The pages could not be read.");
    SmartScanScreen* screen = openScreen();
    ASSERT_TRUE(clickRow(screen, "queued-" + ref));
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = findByKey<QDialog>("queue-dialog");
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(requireByKey<QAbstractButton>("queue-retry", dialog)->text(), "Try again");
    QTest::mouseClick(requireByKey<QAbstractButton>("queue-discard", dialog), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(screen).size() == 1; }, 5000));
    EXPECT_EQ(rows(screen)[0].key, "queued-" + kept);
    // The row may vanish from the screen alone, so the stored queue is checked as well.
    ASSERT_EQ(queued().size(), 1);
    EXPECT_EQ(queued()[0].clientRef, kept);
}

TEST_F(SmartScanScreenTest, TheConsentCardAndItsDialog) {
    // There is no can_manage in this answer: the card explains the state but offers no button to
    // agree.
    backend.answerJson("GET", "/scans/settings", 200,
                       {{"external", true}, {"consented", false}, {"provider_name", "ReadCo"}});
    openScreen();
    ASSERT_TRUE(shown("consent-card"));
    EXPECT_EQ(text("consent-text"),
              "AI reading is off until the business owner agrees to documents being sent to "
              "ReadCo. Documents you upload are kept here and are not sent anywhere.");
    EXPECT_FALSE(shown("consent-review"));
    nav->pop();

    backend.answerJson("GET", "/scans/settings", 200,
                       {{"external", true},
                        {"consented", false},
                        {"provider_name", "ReadCo"},
                        {"can_manage", true}});
    SmartScanScreen* screen = openScreen();
    DialogRequest asked;
    // Answers the dialog with yes in the user's place and keeps what was asked. It holds
    // references to locals of this test, so no dialog may be asked after the test has ended;
    // TearDown clears it first.
    Dialogs::setTestResponder([&](const DialogRequest& r) {
        asked = r;
        return DialogAnswer{true, {}};
    });
    // The first try is refused, and the back-end's own words must reach the message bar.
    backend.answerJson("POST", "/scans/settings", 422, {{"message", "Only the owner may agree."}});
    click("consent-review");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sawBar("Only the owner may agree."); }, 5000));
    EXPECT_EQ(asked.title, "AI reading and your consent");
    EXPECT_EQ(asked.confirmLabel, "I agree: send scanned pages to ReadCo");
    EXPECT_EQ(asked.cancelLabel, "Cancel");
    EXPECT_TRUE(
        asked.message.contains("sent over the internet to ReadCo, a company outside NORIX"));

    backend.answerJson("POST", "/scans/settings", 200, {{"consented", true}});
    // Both answers are set before the click, as the screen may read the settings again as soon as
    // the consent is accepted.
    backend.answerJson("GET", "/scans/settings", 200,
                       {{"external", true}, {"consented", true}, {"provider_name", "ReadCo"}});
    click("consent-review");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("consent-card"); }, 5000));
    const auto posts = requestsTo("POST", "/scans/settings");
    // One refused and one accepted: the refusal left the card usable for a second try.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts.back().json(), (Json{{"consent", true}}));
    EXPECT_TRUE(screen->state().settings.has_value());
}

TEST_F(SmartScanScreenTest, F5RefreshesAndAServerRowOpensItsReview) {
    backend.answerJson("GET", "/scans", 200,
                       Json::array({{{"id", 12}, {"status", "review"}, {"doc_type", "invoice"}}}));
    // Answers the review screen that opens over the list for this document.
    backend.answerJson("GET", "/scans/12", 200, {{"id", 12}, {"status", "review"}});
    SmartScanScreen* screen = openScreen();
    const std::size_t before = requestsTo("GET", "/scans").size();
    QTest::keyClick(screen, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", "/scans").size() > before; }));
    // The refresh must be over before the row is clicked, or its late requests would blur the
    // count taken further down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->refreshing() == 0; }, 5000));

    ASSERT_TRUE(clickRow(screen, "server-12"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->currentScreen() != screen; }));
    auto* review = qobject_cast<ScanReviewScreen*>(nav->currentScreen());
    // The cast gives null if a screen of another kind was opened.
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->id(), 12);
    // Counted while the review is open, so any request beyond it comes from returning to the list.
    const std::size_t open = requestsTo("GET", "/scans").size();
    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", "/scans").size() > open; }));
}

}  // namespace
}  // namespace norix
