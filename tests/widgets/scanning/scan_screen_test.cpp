// The scan screen: pages added from files and PDFs up to ten, put in order,
// turned and filtered, and saved sealed on the device under the reference
// made when the screen opened; a save works from what stood at the press
// and ends even when the screen is left.
#include "app/screens/scanning/scan_screen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "app/services/api_service.h"
#include "tests/widgets/scanning/scan_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Drives the scan screen mainly through its buttons and boxes, then checks its state, the stored
// queue and the requests the fake back-end received. A test opens the screen, hands files to the
// fake selector, waits until they show in state().pages and only then presses save. The route kept
// from the push tells when the screen has closed and with what value. The upload is answered with
// 503, so a saved document is still in the queue when a test reads it back.
class ScanScreenTest : public testing::ScanViewTest {
  protected:
    void SetUp() override {
        ScanViewTest::SetUp();
        // No connection to the back-end's upload: documents stay on the device.
        backend.answerJson("POST", "/scans", 503, {{"message", "Down for maintenance"}});
        // Default settings: an outside provider with consent given. A test that wants the other
        // wording of the notice replaces this answer before it opens the screen.
        backend.answerJson("GET", "/scans/settings", 200,
                           {{"external", true}, {"consented", true}, {"provider_name", "ReadCo"}});
    }
    // The route kept here is what a test asks whether the screen has closed. A second call
    // overwrites it, so it speaks for the latest screen only.
    ScanScreen* openScreen() {
        auto* screen = new ScanScreen();
        route = nav->push(screen);
        return screen;
    }
    // The list stays in the selector after the click, so another click on the gallery button is
    // answered with the same files. The pages may arrive after this returns, which is why callers
    // wait on the page count.
    void chooseFiles(const QStringList& files) {
        selector->files = files;
        click("scan-gallery");
    }
    // Bare file names in page order let one comparison check both content and order, whatever
    // folder the test writes to.
    QStringList pagesShown(ScanScreen* screen) {
        QStringList out;
        for (const ScanPageItem& p : screen->state().pages) out << QFileInfo(p.path).fileName();
        return out;
    }
    Route route;
};

TEST_F(ScanScreenTest, TheReadingNoticeNamesTheProvider) {
    openScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("scan-disclosure"); }));
    EXPECT_EQ(text("scan-disclosure"),
              "Pages are sent to ReadCo only to read this document. Nothing reaches your sales, "
              "stock or accounts until a person approves it.");
    // The settings answer changes while no scan screen is open, so the next screen is the one that
    // shows it.
    nav->pop();
    backend.answerJson(
        "GET", "/scans/settings", 200,
        {{"external", true}, {"consented", false}, {"provider_name", "<b>ReadCo</b>"}});
    openScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("scan-disclosure"); }));
    EXPECT_EQ(text("scan-disclosure"),
              "AI reading is off until the business owner agrees to documents being sent to "
              "<b>ReadCo</b>. Documents you upload are kept here and are not sent anywhere.");
    // text() gives back the source string however it is drawn, so the comparison above cannot tell
    // whether the tags are rendered. A label left on Qt's automatic format could show the name in
    // bold; plain text shows it letter for letter.
    EXPECT_EQ(key<QLabel>("scan-disclosure")->textFormat(), Qt::PlainText);
}

TEST_F(ScanScreenTest, TenPagesAtMostAndTheSourcesCloseAtTen) {
    ScanScreen* screen = openScreen();
    EXPECT_FALSE(enabled("scan-go"));
    QStringList five;
    for (int i = 0; i < 5; ++i) five << picture(QStringLiteral("p%1.jpg").arg(i));
    // The same chooser answers twice: both answers count.
    chooseFiles(five.mid(0, 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 4; }));
    click("scan-gallery");
    // The same four files came again, 4 + 4 = 8: a picture chosen twice is two pages, not a
    // duplicate to drop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 8; }));
    EXPECT_TRUE(enabled("scan-go"));
    // With 8 pages, five chosen files add the first two.
    chooseFiles(five);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 10; }));
    // The room left was 10 - 8 = 2, so indexes 8 and 9 hold p0 and p1, and p2 to p4 are left out.
    EXPECT_EQ(pagesShown(screen).mid(8), (QStringList{"p0.jpg", "p1.jpg"}));
    for (const char* k : {"scan-camera", "scan-gallery", "scan-pdf"}) EXPECT_FALSE(enabled(k)) << k;
    click("scan-remove-3");
    EXPECT_EQ(screen->state().pages.size(), 9);
    for (const char* k : {"scan-camera", "scan-gallery", "scan-pdf"}) EXPECT_TRUE(enabled(k)) << k;
}

TEST_F(ScanScreenTest, PagesMoveTurnAndTakeFiltersAndAPdfOnlyMoves) {
    ScanScreen* screen = openScreen();
    chooseFiles({picture("a.jpg"), picture("b.jpg")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 2; }));
    selector->file = fileWith("c.pdf", "%PDF-1.4 three pages");
    click("scan-pdf");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 3; }));
    // The PDF button uses the selector's single file, and its request must offer the pdf extension
    // alone.
    EXPECT_EQ(selector->requests.last().filters.first().extensions, QStringList{"pdf"});

    // The order is a.jpg, b.jpg, c.pdf. The first page has nothing before it, the last nothing
    // after it, and the PDF at index 2 offers neither filter nor turn. Keys count from 0, titles
    // from 1.
    EXPECT_FALSE(shown("scan-earlier-0"));
    EXPECT_FALSE(shown("scan-later-2"));
    EXPECT_TRUE(shown("scan-filter-1"));
    EXPECT_FALSE(shown("scan-filter-2"));
    EXPECT_FALSE(shown("scan-rotate-2"));
    EXPECT_EQ(text("scan-page-title-2"), "Page 3");

    // Keys follow the position, not the page: a, b, pdf becomes a, pdf, b, and then moving index 0
    // later gives pdf, a, b.
    click("scan-earlier-2");  // the PDF
    click("scan-later-0");
    EXPECT_EQ(pagesShown(screen), (QStringList{"c.pdf", "a.jpg", "b.jpg"}));
    EXPECT_TRUE(screen->state().pages.at(0).isPdf);
    EXPECT_EQ(screen->state().pages.at(0).filter, ScanFilter::original);

    choose("scan-filter-2", static_cast<int>(ScanFilter::blackWhite));
    EXPECT_EQ(screen->state().pages.at(2).filter, ScanFilter::blackWhite);
    // The neighbour keeps enhanced, the filter a picture starts with, so a choice reaches its own
    // page only.
    EXPECT_EQ(screen->state().pages.at(1).filter, ScanFilter::enhanced);
    // Four presses give 1, 2, 3 and 0: a full circle is stored as no turn, never as 4.
    for (int i = 1; i <= 4; ++i) {
        click("scan-rotate-1");
        EXPECT_EQ(screen->state().pages.at(1).quarterTurns, i % 4);
    }
    // A single page shows neither move button.
    click("scan-remove-0");
    // The pages behind a removed one move down. The first click took the PDF, this one takes
    // a.jpg, now at index 0, and b.jpg stays alone.
    click("scan-remove-0");
    EXPECT_FALSE(shown("scan-earlier-0"));
    EXPECT_FALSE(shown("scan-later-0"));
}

TEST_F(ScanScreenTest, TheThumbnailTurnsWithThePageAndAnUnreadablePictureShowsASign) {
    ScanScreen* screen = openScreen();
    chooseFiles({picture("wide.jpg", {60, 20}), fileWith("broken.jpg", "not a picture")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 2; }));
    // Looks the label up at each call, because a change of the page may rebuild its views and
    // leave the old label hidden.
    auto size = [&] { return key<QLabel>("scan-thumb-0")->pixmap().size(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return size().width() > size().height(); }));
    click("scan-rotate-0");
    // The 60 by 20 picture is now taller than wide. There is no wait here: the turn must show as
    // soon as the click is handled.
    EXPECT_LT(size().width(), size().height());
    EXPECT_FALSE(key<QLabel>("scan-thumb-1")->pixmap().isNull());  // the document sign
}

TEST_F(ScanScreenTest, SavingSealsThePagesUnderTheScreensReferenceAndCloses) {
    ScanScreen* screen = openScreen();
    // Read before any page is added, so the comparison with the queue proves that the save made no
    // new reference.
    const QString ref = screen->state().clientRef;
    EXPECT_TRUE(ref.startsWith("app-"));
    chooseFiles({picture("a.jpg", {300, 200})});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 1; }));
    selector->file = fileWith("b.pdf", "%PDF-1.4 body");
    click("scan-pdf");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 2; }));
    choose("scan-type", "delivery_note");
    click("scan-go");
    // The route completes when the save has ended, so the queue can be read straight after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return route.isCompleted(); }, 10000));
    EXPECT_EQ(route.completedValue(), QVariant(true));
    const QList<QueuedScan> q = queued();
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].clientRef, ref);
    EXPECT_EQ(q[0].docType, "delivery_note");
    // The branch_id that signInAllowed() gives the user.
    EXPECT_EQ(q[0].warehouseId, 71);
    EXPECT_EQ(q[0].extensions, (QStringList{"jpg", "pdf"}));
    ASSERT_EQ(q[0].pages.size(), 2);
    // Sealed: neither the picture nor the PDF lies readable on disk.
    EXPECT_FALSE(readFile(q[0].pages[1]).contains("%PDF"));
    // The upload run started at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo("POST", "/scans").empty(); }));
}

TEST_F(ScanScreenTest, AnUnreadableSecondPageQueuesNothingAndKeepsEveryPage) {
    ScanScreen* screen = openScreen();
    chooseFiles(
        {picture("a.jpg"), fileWith("b.jpg", "plain text, not a picture"), picture("c.jpg")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 3; }));
    click("scan-go");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("scan-error"); }, 10000));
    EXPECT_EQ(text("scan-error"), "A page is not a readable picture.");
    EXPECT_EQ(pagesShown(screen), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_FALSE(screen->state().busy);
    EXPECT_TRUE(enabled("scan-go"));
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_FALSE(route.isCompleted());

    // A page file gone between choosing and saving is no format failure.
    QFile::remove(screen->state().pages.at(0).path);
    click("scan-remove-1");
    click("scan-go");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The first error may still be on show, so the wait asks for the new words and not
            // just for any error.
            return shown("scan-error") &&
                   text("scan-error") == "Could not save the document on this phone.";
        },
        10000));
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(ScanScreenTest, DuringASaveEveryPageControlIsDisabledAndTheSaveKeepsWhatWasPressed) {
    ScanScreen* screen = openScreen();
    chooseFiles({picture("a.jpg"), picture("b.jpg")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 2; }));
    // Slows the reads of the store so that the save is still running while the checks below look
    // at the screen.
    store->readPause = std::chrono::milliseconds(600);
    click("scan-go");
    ASSERT_TRUE(screen->state().busy);
    for (const char* k : {"scan-type", "scan-filter-0", "scan-filter-1", "scan-later-0",
                          "scan-earlier-1", "scan-rotate-0", "scan-remove-0", "scan-remove-1",
                          "scan-camera", "scan-gallery", "scan-pdf", "scan-go"})
        EXPECT_FALSE(enabled(k)) << k;
    EXPECT_TRUE(key<QPushButton>("scan-go")->text().isEmpty());
    EXPECT_TRUE(shown("scan-saving"));
    // What the controls would do now changes nothing of the save.
    screen->removePage(0);
    // Both methods are called directly because a disabled control would swallow the click. The two
    // pages remain, and the document is queued as "auto", not "invoice".
    screen->setDocType("invoice");
    EXPECT_EQ(screen->state().pages.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return route.isCompleted(); }, 10000));
    const QList<QueuedScan> q = queued();
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].pages.size(), 2);
    EXPECT_EQ(q[0].docType, "auto");
}

TEST_F(ScanScreenTest, ASaveLeftBehindEndsUnderItsBusinessAndTellsTheMainWindow) {
    ScanScreen* screen = openScreen();
    const QString ref = screen->state().clientRef;
    chooseFiles({picture("a.jpg")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 1; }));
    store->readPause = std::chrono::milliseconds(500);
    click("scan-go");
    // The user leaves, and another business is signed in meanwhile.
    nav->pop();
    // Business 9 is signed in while the save for 7 still runs. A save that looked up its business
    // at the end would store the pages under 9.
    signInAllowed({"smartscan.scan"}, 9);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sawBar("Saved safely on this phone, and sent when there is a connection."); },
        10000));
    const QList<QueuedScan> q = queued("7");
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0].clientRef, ref);
    EXPECT_TRUE(QFileInfo(q[0].pages[0]).absolutePath().contains("/scans/7/"));
    EXPECT_TRUE(queued("9").isEmpty());
}

TEST_F(ScanScreenTest, AFailedSaveLeftBehindIsToldOnTheMainWindow) {
    ScanScreen* screen = openScreen();
    // A large page keeps the save on its worker while the user leaves; the
    // key to seal it with cannot be read.
    chooseFiles({picture("big.jpg", {2400, 1800})});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().pages.size() == 1; }));
    // Refused only after the page is in, so the failure falls in the save itself.
    store->refusedKeys.insert(QStringLiteral("scan_vault_key"));
    click("scan-go");
    ASSERT_TRUE(screen->state().busy);
    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sawBar("Could not save the document on this phone."); }, 10000));
    EXPECT_TRUE(queued().isEmpty());
}

}  // namespace
}  // namespace norix
