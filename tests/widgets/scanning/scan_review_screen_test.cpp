// The review of one read document: its lines corrected and sent as typed
// before the approval, a refused correction keeping what was typed, one
// import token per screen, the reload while the document is read, and what
// each status and draft shows.
#include "app/screens/scanning/scan_review_screen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QTabWidget>

#include "app/services/readable_colours.h"
#include "tests/widgets/scanning/scan_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// The helpers build the JSON for scan 12, and openScreen() serves it from the fake back-end,
// pushes the screen and waits for its first load. Each test then sets further answers, presses
// widgets by key or calls tick(), waits until the screen is idle, and compares the shown texts and
// the recorded requests. An answer stays in force until another is set for the same method and
// path, so it must be in place before the action that asks for it, and a reload repeats the old
// record unless the test changes it.
Json line(int id, Json confidence = nullptr, Json flags = Json::array()) {
    return {{"id", id},
            {"name", "Unga " + std::to_string(id)},
            {"quantity", 2},
            {"unit_cost", 1500.0},
            {"selling_price", 1800},
            {"confidence", confidence},
            {"flags", flags},
            {"match_status", "possible"}};
}

Json reviewScan(const std::string& destination = "purchase") {
    return {{"id", 12},
            {"status", "review"},
            {"flags", Json::array({{{"detail", "Two pages look alike"}}})},
            {"lines", Json::array({line(1, 0.79, Json::array({"total_mismatch", "odd_code"})),
                                   {{"id", 2}, {"name", "Sukari"}, {"quantity", nullptr}}})},
            {"transcription", Json::array()},
            {"draft",
             {{"destination", destination},
              {"validation",
               {{"errors", Json::array()},
                {"warnings", Json::array({"Check the total"})},
                {"totals", {{"total", 45000}}}}}}}};
}

class ScanReviewScreenTest : public testing::ScanViewTest {
  protected:
    // The answer is set before the push because the screen loads its record by itself. A record
    // that never arrives fails the wait here, so the test of a failed first load does not use this
    // helper.
    ScanReviewScreen* openScreen(const Json& scan) {
        backend.answerJson("GET", "/scans/12", 200, scan);
        auto* screen = new ScanReviewScreen(12);
        nav->push(screen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->state().scan.has_value(); }, 5000));
        // Lets pending events run after the state is filled, before the tests look at the widgets.
        QCoreApplication::processEvents();
        return screen;
    }
    QColor colourOf(const QString& k) { return key(k)->palette().color(QPalette::WindowText); }
    // Replaces the whole text; without the selection the keys would be added to what the field
    // holds.
    void type(const QString& k, const QString& t) {
        auto* e = key<QLineEdit>(k);
        e->selectAll();
        QTest::keyClicks(e, t);
    }
};

TEST_F(ScanReviewScreenTest, ApprovingSendsEveryLinesFourTextsAsTypedThenTheApproval) {
    ScanReviewScreen* screen = openScreen(reviewScan("sales"));
    EXPECT_EQ(text("scan-status"), "Needs Review");
    EXPECT_EQ(text("scan-flag"), "⚠ Two pages look alike");
    EXPECT_EQ(text("scan-destination"), "POS sales");
    EXPECT_EQ(text("scan-total"), "Total: TSh 45000");
    // A known flag code is shown as a sentence, and one the screen does not know, such as
    // "odd_code", appears as it came. Both are joined with a comma.
    EXPECT_EQ(text("scan-line-1-flags"),
              "⚠ Quantity × cost does not equal the line total, odd_code");
    EXPECT_EQ(text("scan-line-1-match"), "Possible match");
    // Sales: the price field is the selling price.
    EXPECT_EQ(text("scan-line-1-price"), "1800");
    EXPECT_EQ(text("scan-line-2-quantity"), "");
    type("scan-line-1-price", "1900");
    // Not a number on purpose: the screen passes it on unchecked and leaves the judgement to the
    // back-end.
    type("scan-line-2-quantity", "abc");

    Json approved = reviewScan("sales");
    approved["status"] = "ready";
    // The label sent by the back-end takes the place of the screen's own wording for the status.
    // GET still answers "review" here, so the new status on the screen can only come from the
    // approval's answer.
    approved["status_label"] = "Waiting for import";
    backend.answerJson("PUT", "/scans/12", 200, {{"ok", true}});
    backend.answerJson("POST", "/scans/12/approve", 200, approved);
    click("scan-approve");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 5000));
    const auto puts = requestsTo("PUT", "/scans/12");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].json(), (Json{{"lines",
                                     {{"1",
                                       {{"name", "Unga 1"},
                                        {"quantity", "2"},
                                        {"unit_cost", "1500.0"},
                                        {"selling_price", "1900"}}},
                                      {"2",
                                       {{"name", "Sukari"},
                                        {"quantity", "abc"},
                                        {"unit_cost", ""},
                                        {"selling_price", ""}}}}}}));
    const auto approvals = requestsTo("POST", "/scans/12/approve");
    ASSERT_EQ(approvals.size(), 1u);
    // The warnings were not acknowledged, and the approval says so instead of being held back by
    // the screen.
    EXPECT_EQ(approvals[0].json(), (Json{{"destination", "sales"}, {"confirm_flags", false}}));
    EXPECT_EQ(text("scan-status"), "Waiting for import");
    EXPECT_FALSE(shown("scan-error"));
    EXPECT_TRUE(shown("scan-import"));
}

TEST_F(ScanReviewScreenTest, ARefusedLineCorrectionKeepsTheTypedTexts) {
    ScanReviewScreen* screen = openScreen(reviewScan());
    EXPECT_EQ(text("scan-line-1-price"), "1500.0");  // the unit cost outside sales
    click("scan-ack");
    type("scan-line-1-name", "Unga bora");
    backend.answerJson("PUT", "/scans/12", 422, {{"message", "Line 2 needs a quantity."}});
    // Opening the screen has already loaded the record, so the reload is measured against this
    // count.
    const std::size_t loads = requestsTo("GET", "/scans/12").size();
    click("scan-approve");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 5000));
    // The refused correction stops the sequence: the record is loaded once more and no approval
    // follows. The reload brings "Unga 1" again, yet the typed "Unga bora" and the tick in the box
    // outlast it.
    EXPECT_EQ(requestsTo("GET", "/scans/12").size(), loads + 1);
    EXPECT_TRUE(requestsTo("POST", "/scans/12/approve").empty());
    EXPECT_EQ(text("scan-error"), "Line 2 needs a quantity.");
    EXPECT_EQ(text("scan-line-1-name"), "Unga bora");
    EXPECT_TRUE(key<QCheckBox>("scan-ack")->isChecked());

    // A refused approval after a correction was taken reloads the lines as stored.
    backend.answerJson("PUT", "/scans/12", 200, {{"ok", true}});
    backend.answerJson("POST", "/scans/12/approve", 422, {{"message", "Confirm the warnings."}});
    click("scan-approve");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 5000));
    // The tick that survived the first refusal is now sent with the approval.
    EXPECT_EQ(requestsTo("POST", "/scans/12/approve").back().json()["confirm_flags"], true);
    EXPECT_EQ(text("scan-error"), "Confirm the warnings.");
    // Once the PUT is accepted the typed texts are given up, so the field shows what GET returns,
    // here still "Unga 1".
    EXPECT_EQ(text("scan-line-1-name"), "Unga 1");
}

TEST_F(ScanReviewScreenTest, ActionsWithoutAnAnswerKeepTheRecordAndTheTyping) {
    ScanReviewScreen* screen = openScreen(reviewScan());
    type("scan-line-1-name", "Unga bora");
    // The connection ends without an answer, so there is no message from the back-end to show and
    // the screen uses its own.
    backend.answer("PUT", "/scans/12", Answer::dropped());
    click("scan-approve");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 10000));
    EXPECT_EQ(text("scan-error"), "No connection. Try again when you are online.");
    EXPECT_EQ(text("scan-line-1-name"), "Unga bora");
}

TEST_F(ScanReviewScreenTest, TheConfidenceShowsAsAWholePercentInItsColour) {
    Json scan = reviewScan();
    scan["lines"] = Json::array(
        {line(1, 0.79), line(2, 0.6), line(3, 0.59), line(4, 0.8), line(5, 0.996), line(6)});
    openScreen(scan);
    // The expected colours pass through readableTone() as well, since the screen shows the
    // adjusted tones and not these raw values.
    const QColor orange = readableTone(QColor(0xFF, 0x98, 0x00));
    const QColor red = readableTone(QColor(0xF4, 0x43, 0x36));
    const QColor green = readableTone(QColor(0x4C, 0xAF, 0x50));
    const std::vector<std::tuple<const char*, const char*, QColor>> cases = {
        {"scan-conf-1", "79%", orange}, {"scan-conf-2", "60%", orange}, {"scan-conf-3", "59%", red},
        {"scan-conf-4", "80%", green},  {"scan-conf-5", "100%", green},
    };
    for (const auto& [k, t, c] : cases) {
        EXPECT_EQ(text(k), t) << k;
        EXPECT_EQ(colourOf(k), c) << k;
    }
    EXPECT_FALSE(shown("scan-conf-6"));
}

// The record still holds its two lines, so it is the destination that hides them and not a lack of
// data.
TEST_F(ScanReviewScreenTest, AnExpenseShowsNoLinesAndSendsTheUserToTheWeb) {
    Json scan = reviewScan("expense");
    scan["draft"]["validation"]["errors"] = Json::array({"Choose an expense account"});
    openScreen(scan);
    EXPECT_FALSE(shown("scan-line-1"));
    EXPECT_EQ(text("scan-destination"), "Expenses");
    EXPECT_EQ(text("scan-validation-error"), "✕ Choose an expense account");
    EXPECT_EQ(text("scan-use-web"), "Finish choosing these on the web, in SmartScan.");
}

TEST_F(ScanReviewScreenTest, WithoutTheReviewRightTheLinesAreReadOnlyAndThereIsNoApproval) {
    // The rights are replaced before the screen is opened, so it is built without the review right
    // from the start.
    signInAllowed({"smartscan.scan"});
    openScreen(reviewScan());
    EXPECT_TRUE(key<QLineEdit>("scan-line-1-name")->isReadOnly());
    EXPECT_TRUE(key<QLineEdit>("scan-line-1-price")->isReadOnly());
    EXPECT_FALSE(shown("scan-approve"));
    EXPECT_FALSE(shown("scan-ack"));
}

TEST_F(ScanReviewScreenTest, TwoImportsFromOneScreenSendOneToken) {
    Json ready = reviewScan();
    ready["status"] = "ready";
    // An error stored in the draft is shown on opening, before any import is tried from this
    // screen.
    ready["draft"]["error"] = "Stock for line 1 could not be booked.";
    ScanReviewScreen* screen = openScreen(ready);
    EXPECT_EQ(text("scan-import-error"), "Stock for line 1 could not be booked.");
    // The refusal leaves the import button in use, so the second click repeats the same import
    // from the same screen.
    backend.answerJson("POST", "/scans/12/import", 409, {{"message", "Try again shortly."}});
    click("scan-import");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 5000));
    EXPECT_EQ(text("scan-error"), "Try again shortly.");
    Json imported = ready;
    imported["status"] = "imported";
    imported["draft"]["linked"] = Json::array({{{"label", "Purchase PO-0042"}}});
    backend.answerJson("POST", "/scans/12/import", 200, {{"ok", true}});
    // The import answers just "ok"; the new status and the linked purchase come from the reload,
    // so this answer must be ready before the click.
    backend.answerJson("GET", "/scans/12", 200, imported);
    click("scan-import");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("scan-imported"); }, 5000));
    EXPECT_EQ(text("scan-linked"), "Purchase PO-0042");
    const auto imports = requestsTo("POST", "/scans/12/import");
    ASSERT_EQ(imports.size(), 2u);
    const Json token = imports[0].json()["token"];
    // Both requests carry the same token, which lets a receiver recognise the second as a repeat
    // of the first. A new token for each click would make them look like two separate imports.
    EXPECT_EQ(imports[1].json()["token"], token);
    EXPECT_EQ(imports[0].json()["destination"], "purchase");
    // Sixteen lowercase hex digits, with the anchors ruling out anything longer or shorter.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$")
                    .match(QString::fromStdString(token.get<std::string>()))
                    .hasMatch());
    EXPECT_FALSE(shown("scan-approve"));
    EXPECT_FALSE(shown("scan-destination"));
}

// tick() is called directly, so the test does not wait for a timer. The first tick finds the
// document still being read (first + 1), the second brings the review (first + 2), and the two
// after that ask for nothing because the status has changed.
TEST_F(ScanReviewScreenTest, ADocumentBeingReadReloadsOnTheTickUntilItsStatusChanges) {
    ScanReviewScreen* screen = openScreen({{"id", 12}, {"status", "processing"}});
    EXPECT_TRUE(shown("scan-reading"));
    const std::size_t first = requestsTo("GET", "/scans/12").size();
    screen->tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loading() == 0; }));
    EXPECT_EQ(requestsTo("GET", "/scans/12").size(), first + 1);
    backend.answerJson("GET", "/scans/12", 200, reviewScan());
    screen->tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loading() == 0; }));
    EXPECT_EQ(text("scan-status"), "Needs Review");
    screen->tick();
    screen->tick();
    EXPECT_EQ(requestsTo("GET", "/scans/12").size(), first + 2);
}

// The two unread states differ in wording: "uploaded" offers "Read now", and "failed" shows its
// error and offers "Try again".
TEST_F(ScanReviewScreenTest, ANotReadDocumentIsSentForReadingAgain) {
    ScanReviewScreen* screen = openScreen({{"id", 12}, {"status", "uploaded"}, {"error", nullptr}});
    EXPECT_EQ(text("scan-unread"), "This document is saved but has not been read.");
    EXPECT_EQ(text("scan-reread"), "Read now");
    backend.answerJson("POST", "/scans/12/retry", 200, {{"ok", true}});
    // Set before the click, because the retry answers just "ok" and the screen learns the outcome
    // by loading the record again.
    backend.answerJson("GET", "/scans/12", 200,
                       {{"id", 12}, {"status", "failed"}, {"error", "Pages too dark"}});
    click("scan-reread");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 5000));
    EXPECT_EQ(requestsTo("POST", "/scans/12/retry").size(), 1u);
    EXPECT_EQ(text("scan-unread"), "This document could not be read.");
    EXPECT_EQ(text("scan-unread-error"), "Pages too dark");
    EXPECT_EQ(text("scan-reread"), "Try again");
}

TEST_F(ScanReviewScreenTest, TheTranscriptionShowsWhatWasReadOrSaysNothingWas) {
    Json scan{{"id", 12},
              {"status", "review"},
              {"transcription", Json::array({{{"page", 1}, {"confidence", 0.9}}})}};
    openScreen(scan);
    // The tab has to be opened first, as widgets on a hidden tab are not visible to the checks.
    key<QTabWidget>("scan-tabs")->setCurrentIndex(1);
    EXPECT_EQ(text("scan-no-text"), "No text has been read from this document yet.");
    nav->pop();
    scan["transcription"] = Json::array({{{"page", 1}, {"confidence", 0.9}, {"text", ""}},
                                         {{"page", 2}, {"text", "<i>Unga</i> 2"}}});
    openScreen(scan);
    EXPECT_FALSE(shown("scan-no-text"));
    key<QTabWidget>("scan-tabs")->setCurrentIndex(1);
    EXPECT_TRUE(shown("scan-page-2"));
    // The search covers the whole window and can also find labels that are not on display, so
    // isVisible() picks out the pages of the open tab. The tags in page 2 must reach the label
    // unchanged, as part of the text that was read.
    const auto texts = findAllByKey<QLabel>("scan-page-text", window.get());
    QStringList shownTexts;
    for (QLabel* l : texts)
        if (l->isVisible()) shownTexts << l->text();
    EXPECT_EQ(shownTexts, (QStringList{"", "<i>Unga</i> 2"}));
    // A scan with no draft and no lines shows only its chip and flags.
    EXPECT_FALSE(shown("scan-destination"));
    EXPECT_FALSE(shown("scan-approve"));
}

TEST_F(ScanReviewScreenTest, AFirstLoadThatFailsShowsItsMessageAndIsNotRepeated) {
    backend.answerJson("GET", "/scans/12", 404, {{"message", "Scan not found."}});
    // Pushed by hand, since openScreen() waits for a record that a 404 never delivers.
    auto* screen = new ScanReviewScreen(12);
    nav->push(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("scan-error"); }, 5000));
    EXPECT_EQ(text("scan-error"), "Scan not found.");
    // A tick reloads a document that is being read, but after a failed first load there is no such
    // status, so the count stays at 1.
    screen->tick();
    EXPECT_EQ(requestsTo("GET", "/scans/12").size(), 1u);
}

}  // namespace
}  // namespace norix
