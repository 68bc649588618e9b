// The sync strip and its details sheet, driven by real queues on the device
// and the test back-end.
#include "app/widgets/sync_strip.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/screens/offline/pending_sales_screen.h"
#include "app/screens/offline/waiting_changes_screen.h"
#include "app/services/lang.h"
#include "app/services/offline/sync_status.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/route_names.h"
#include "tests/support/applied_look.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Fixture for the strip tests, and the base of the sheet tests further down. Its helpers find
// parts of the strip by key below a given widget, so a strip has to be placed first.
class SyncStripTest : public testing::OfflineViewTest {
  protected:
    // Puts a strip on a page of its own and pushes that page, which is what brings it on screen;
    // the isVisible checks depend on that. The page has no layout, so the strip gets its size by
    // hand. The page owns the strip.
    SyncStrip* placeStrip() {
        auto* page = new QWidget();
        auto* strip = new SyncStrip(page);
        strip->setGeometry(0, 0, 480, SyncStrip::kMinHeight);
        nav->push(page);
        return strip;
    }
    QString labelText(QWidget* root) {
        return requireByKey<QLabel>(QStringLiteral("sync-strip-label"), root)->text();
    }
    // Reads the colour the dot carries as a property, not its painted pixels. A missing property
    // gives an invalid QColor, which equals none of the expected colours.
    QColor dotColour(QWidget* root) {
        return requireByKey<QLabel>(QStringLiteral("sync-strip-dot"), root)
            ->property("colour")
            .value<QColor>();
    }
    // Hands back the label even when it is hidden, so a test can ask whether it is visible. With
    // nothing waiting the chip is still there, just not shown.
    QLabel* chip(QWidget* root) {
        return requireByKey<QLabel>(QStringLiteral("sync-strip-count"), root);
    }
};

// The chip adds up both queues: two sales and one change give 3. Entries that merely wait leave
// the label at Online and the dot green.
TEST_F(SyncStripTest, TwoSalesAndOneChangeShowThreeWaiting) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    awaitTask(OfflineSales::enqueue(sale("r-2", 2500, "Bread")));
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport 5,000")));

    // Placed after the three entries are queued, so the first checks cover what a new strip reads
    // at the start, not what it picks up from a later change.
    SyncStrip* strip = placeStrip();
    EXPECT_EQ(labelText(strip), "Online - Synced");
    EXPECT_EQ(dotColour(strip), QColor(0xFF22C55Eu));
    EXPECT_TRUE(chip(strip)->isVisible());
    EXPECT_EQ(chip(strip)->text(), "3");

    // The strip follows the queues while it is shown.
    awaitTask(OfflineSales::discard("r-2"));
    // One sale and one change are left, so 3 becomes 2. Nothing is called on the strip in between:
    // it has to hear of the discard by itself.
    EXPECT_EQ(chip(strip)->text(), "2");
}

TEST_F(SyncStripTest, NothingWaitingShowsNoChip) {
    SyncStrip* strip = placeStrip();
    EXPECT_FALSE(chip(strip)->isVisible());
    auto* syncNow = requireByKey<QToolButton>(QStringLiteral("sync-strip-sync-now"), strip);
    EXPECT_TRUE(syncNow->isVisible());
    // An icon button in the state's colour, named for those who cannot see it.
    EXPECT_EQ(syncNow->text(), QString());
    // A button with an empty icon would still count as visible, so the picture is checked for the
    // green of the online state as well.
    EXPECT_GT(testing::inkOf(syncNow->icon(), 20, QColor(0xFF22C55Eu)), 20);
    EXPECT_EQ(syncNow->toolTip(), "Sync Now");
    EXPECT_EQ(syncNow->accessibleName(), "Sync Now");
}

// A refused sale outranks a running upload: the label must read Failed before, during and after
// the run, or the user would miss that something needs a decision.
TEST_F(SyncStripTest, OneRefusedSaleShowsFailedEvenWhileAnUploadRuns) {
    signInWith({});
    // The sale goes into the queue already marked as failed, so the back-end does not have to
    // refuse anything first.
    awaitTask(OfflineSales::enqueue(
        sale("r-1", 1500, "Soda", QStringLiteral("failed"), QStringLiteral("Stock too low"))));
    SyncStrip* strip = placeStrip();
    EXPECT_EQ(labelText(strip), "Sync Failed - Action Required");
    EXPECT_EQ(dotColour(strip), QColor(0xFFEF4444u));
    EXPECT_EQ(chip(strip)->text(), "1");

    // A queued sale whose post takes a while: the run is under way.
    awaitTask(OfflineSales::enqueue(sale("r-2", 800, "Tea")));
    Answer slow = Answer::json(201, {{"id", 901}});
    // The delay keeps the upload open long enough for the checks made during the run. The answer
    // has to be set before sync() starts.
    slow.delayMs = 400;
    backend.answer("POST", "/pos/invoices", slow);
    // The task is kept in a variable so the test can look at the strip while it runs, then wait
    // for its end.
    auto run = OfflineSales::sync();
    // An ASSERT, because the label check below proves nothing unless an upload is really under
    // way. It also shows that sync() raises the flag before it first waits.
    ASSERT_TRUE(OfflineSales::syncing().value());
    EXPECT_EQ(labelText(strip), "Sync Failed - Action Required");
    awaitTask(std::move(run));
    EXPECT_EQ(labelText(strip), "Sync Failed - Action Required");
    // Of the two sales r-2 has been uploaded and r-1 is still held as refused, so the chip is back
    // at 1 and the label stays at Failed.
    EXPECT_EQ(chip(strip)->text(), "1");
}

TEST_F(SyncStripTest, AnUploadShowsSyncingWithAProgressCircle) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    Answer slow = Answer::json(201, {{"id", 901}});
    slow.delayMs = 400;
    backend.answer("POST", "/pos/invoices", slow);
    SyncStrip* strip = placeStrip();

    auto run = OfflineSales::sync();
    EXPECT_EQ(labelText(strip), "Syncing - Uploading Changes");
    EXPECT_EQ(dotColour(strip), QColor(0xFF3B82F6u));
    // While an upload runs the progress circle is shown and the Sync Now button is hidden; the two
    // are checked together so they cannot both be on the strip.
    EXPECT_TRUE(
        requireByKey<BusyIndicator>(QStringLiteral("sync-strip-progress"), strip)->isVisible());
    EXPECT_FALSE(
        requireByKey<QToolButton>(QStringLiteral("sync-strip-sync-now"), strip)->isVisible());
    awaitTask(std::move(run));
    // With the only sale sent, the label returns to Online and the chip goes away instead of
    // showing 0.
    EXPECT_EQ(labelText(strip), "Online - Synced");
    EXPECT_FALSE(chip(strip)->isVisible());
}

// A 503 from the health address counts as offline. The strip still reads Online before the press,
// since the prepared answer changes nothing until a check asks for it.
TEST_F(SyncStripTest, SyncNowWhileOfflineStaysOffline) {
    backend.answer("GET", "/health", Answer::text(503, ""));
    SyncStrip* strip = placeStrip();
    EXPECT_EQ(labelText(strip), "Online - Synced");

    QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("sync-strip-sync-now"), strip),
                      Qt::LeftButton);
    // The answer arrives through the event loop, so the label is polled here and not compared
    // once.
    QTRY_COMPARE(labelText(strip), QStringLiteral("Offline - Working Locally"));
    EXPECT_EQ(dotColour(strip), QColor(0xFFF59E0Bu));
    // Sync Now must stop at the failed health check and not go on to ask for the products.
    EXPECT_TRUE(backend.requestsTo("GET", "/products").empty());
}

TEST_F(SyncStripTest, LabelsInBothLanguages) {
    struct Case {
        SyncState state;
        const char* english;
        const char* swahili;
    };
    const Case cases[] = {
        {SyncState::online, "Online - Synced", "Mtandaoni - Imesawazishwa"},
        {SyncState::offline, "Offline - Working Locally",
         "Nje ya mtandao - Inafanya kazi ndani ya simu"},
        {SyncState::syncing, "Syncing - Uploading Changes", "Inasawazisha - Inatuma mabadiliko"},
        {SyncState::failed, "Sync Failed - Action Required",
         "Usawazishaji umeshindwa - Chukua hatua"},
    };
    // label() needs no strip, only a state, and looks up the language at each call: the same four
    // states give other texts once Lang::set has run.
    for (const Case& c : cases) EXPECT_EQ(SyncStrip::label(c.state), c.english);
    awaitTask(Lang::set(QStringLiteral("sw"), false));
    for (const Case& c : cases) EXPECT_EQ(SyncStrip::label(c.state), c.swahili);
}

// --- The details sheet ---

class SyncSheetTest : public SyncStripTest {
  protected:
    // Clicks the strip at its left part, halfway down, then looks for the sheet without a root, so
    // the search is not limited to the strip's children. There is no wait between the two, so the
    // click itself has to open the sheet.
    QWidget* openSheet(SyncStrip* strip) {
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(60, SyncStrip::kMinHeight / 2));
        return requireByKey<QWidget>(SyncDetailsSheet::kKey);
    }
    QString text(const char* key, QWidget* sheet) {
        return requireByKey<QLabel>(QString::fromLatin1(key), sheet)->text();
    }
    // The line must exist even when it is expected to be hidden: the sheet keeps its lines and
    // switches their visibility.
    bool shown(const char* key, QWidget* sheet) {
        return requireByKey<QWidget>(QString::fromLatin1(key), sheet)->isVisible();
    }
};

// Each queue has one waiting and one failed entry. The totals include the failed ones, so both
// read 2, while the lines for attention and refusals each count 1. No upload has been made, so the
// line for the last one stays hidden.
TEST_F(SyncSheetTest, TappingTheStripShowsWhatWaits) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    awaitTask(OfflineSales::enqueue(sale("r-2", 900, "Tea", QStringLiteral("failed"))));
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport")));
    awaitTask(OfflineActions::enqueue(change("c-2", "stock", "Count", QStringLiteral("failed"))));

    QWidget* sheet = openSheet(placeStrip());
    EXPECT_EQ(text("sync-sheet-label", sheet), "Sync Failed - Action Required");
    EXPECT_EQ(text("sync-sheet-sales", sheet), "Sales waiting to upload: 2");
    EXPECT_TRUE(shown("sync-sheet-attention", sheet));
    EXPECT_EQ(text("sync-sheet-attention", sheet), "Needs your attention: 1");
    EXPECT_EQ(text("sync-sheet-actions", sheet), "Expenses, stock and payments waiting: 2");
    EXPECT_EQ(text("sync-sheet-refused", sheet), "Refused by the server: 1");
    EXPECT_FALSE(shown("sync-sheet-last", sheet));
    EXPECT_FALSE(shown("sync-sheet-offline-note", sheet));
    EXPECT_TRUE(shown("sync-sheet-review-sales", sheet));
    EXPECT_TRUE(shown("sync-sheet-review-changes", sheet));
}

// Sync Now is the sheet's main action, filled; the reviews are outlined, so
// only one button is filled in the primary colour.
TEST_F(SyncSheetTest, SyncNowIsTheOneFilledButton) {
    testing::AppliedLook look;
    // The look is applied before the sheet is opened, because this test reads the painted colours
    // of its buttons.
    look.use(false);
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport")));
    QWidget* sheet = openSheet(placeStrip());
    struct Case {
        const char* key;
        bool filled;
    };
    for (const Case c : {Case{"sync-sheet-sync-now", true}, Case{"sync-sheet-review-sales", false},
                         Case{"sync-sheet-review-changes", false}}) {
        SCOPED_TRACE(c.key);
        auto* b = requireByKey<QPushButton>(QString::fromLatin1(c.key), sheet);
        ASSERT_TRUE(b->isVisible());
        const QImage shot = b->grab().toImage();
        // A point near the left edge at half height, meant to hit the button's face and not its
        // label.
        const QColor face = shot.pixelColor(6, shot.height() / 2);
        // Compares two yes-or-no values, so a review button painted in the primary colour fails
        // just as a Sync Now without it does. name() gives #rrggbb, which leaves the alpha out.
        EXPECT_EQ(face.name() == AppTheme::primary().name(), c.filled) << face.name().toStdString();
        EXPECT_EQ(buttonRole(b), c.filled ? ButtonRole::Main : ButtonRole::Other);
    }
}

TEST_F(SyncSheetTest, NothingWaitingShowsOnlyTheSalesLineAndSyncNow) {
    QWidget* sheet = openSheet(placeStrip());
    EXPECT_EQ(text("sync-sheet-sales", sheet), "Sales waiting to upload: 0");
    for (const char* key :
         {"sync-sheet-attention", "sync-sheet-actions", "sync-sheet-refused", "sync-sheet-last",
          "sync-sheet-review-sales", "sync-sheet-review-changes"})
        EXPECT_FALSE(shown(key, sheet)) << key;
    // Sync Now stays usable with empty queues.
    EXPECT_TRUE(
        requireByKey<QPushButton>(QStringLiteral("sync-sheet-sync-now"), sheet)->isEnabled());
}

TEST_F(SyncSheetTest, OfflineShowsTheNoteAndAnUploadShowsItsTime) {
    backend.answer("GET", "/health", Answer::text(503, ""));
    // Runs before the strip and the sheet exist, so the sheet opens with the offline state already
    // known.
    awaitTask(SyncStatus::check());
    QWidget* sheet = openSheet(placeStrip());
    EXPECT_EQ(text("sync-sheet-label", sheet), "Offline - Working Locally");
    EXPECT_TRUE(shown("sync-sheet-offline-note", sheet));

    // The sheet follows the changes while it is open.
    const QDateTime at(QDate(2024, 5, 1), QTime(14, 3, 27, 512), Qt::LocalTime);
    // Sets the shared values directly instead of running an upload. The checks follow without a
    // wait, so the sheet has to update within the set() calls.
    OfflineSales::lastSynced().set(at);
    SyncStatus::reachable().set(true);
    EXPECT_FALSE(shown("sync-sheet-offline-note", sheet));
    // The time is cut to the minute, not rounded: 14:03:27.512 shows as 14:03. It was made in
    // local time, so the text holds in every time zone.
    EXPECT_EQ(text("sync-sheet-last", sheet), "Last upload: 2024-05-01 14:03");
}

TEST_F(SyncSheetTest, ReviewButtonsCloseTheSheetAndOpenTheLists) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport")));
    SyncStrip* strip = placeStrip();

    QWidget* sheet = openSheet(strip);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("sync-sheet-review-sales"), sheet),
                      Qt::LeftButton);
    ASSERT_NE(qobject_cast<PendingSalesScreen*>(nav->currentScreen()), nullptr);
    // Reached through the navigator's route, not built by the sheet.
    EXPECT_EQ(nav->currentRoute().name(), routes::kPendingSales);
    // Deletes that were put off are run by hand here, as no event loop runs in between. Without
    // this the lookup could still find the closed sheet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(findByKey<QWidget>(SyncDetailsSheet::kKey), nullptr);

    // The strip's page stayed alive below the list, so after the pop the same strip can be clicked
    // again. The sheet is a new one, and the old pointer must not be used any more.
    nav->pop();
    sheet = openSheet(strip);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("sync-sheet-review-changes"), sheet),
                      Qt::LeftButton);
    EXPECT_NE(qobject_cast<WaitingActionsScreen*>(nav->currentScreen()), nullptr);
    EXPECT_EQ(nav->currentRoute().name(), routes::kWaitingChanges);
}

TEST_F(SyncSheetTest, ClickingBesideTheSheetOrEscapeClosesIt) {
    SyncStrip* strip = placeStrip();
    QWidget* sheet = openSheet(strip);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(findByKey<QWidget>(SyncDetailsSheet::kKey), nullptr);

    sheet = openSheet(strip);
    // The sheet widget also covers the area around its visible panel: a click at its corner lands
    // on the widget but beside the panel, and that closes it.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(findByKey<QWidget>(SyncDetailsSheet::kKey), nullptr);
}

TEST_F(SyncSheetTest, SyncNowIsDisabledWhileSalesUpload) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    Answer slow = Answer::json(201, {{"id", 901}});
    slow.delayMs = 400;
    backend.answer("POST", "/pos/invoices", slow);
    QWidget* sheet = openSheet(placeStrip());
    auto* syncNow = requireByKey<QPushButton>(QStringLiteral("sync-sheet-sync-now"), sheet);

    QTest::mouseClick(syncNow, Qt::LeftButton);
    // Polled, since the upload need not have begun when the click returns. The second wait allows
    // 5 seconds, well above the 400 ms the answer is held back.
    QTRY_VERIFY(!syncNow->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(syncNow->isEnabled(), 5000);
    // One sale must lead to exactly one post. The open sheet then counts down from 1 to 0 without
    // being opened again.
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 1u);
    EXPECT_EQ(text("sync-sheet-sales", sheet), "Sales waiting to upload: 0");
}

}  // namespace
}  // namespace norix
