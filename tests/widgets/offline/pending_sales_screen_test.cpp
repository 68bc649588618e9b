// The pending-sales screen and the sale screen's badge button, against the
// real sale queue and the test back-end.
#include "app/screens/offline/pending_sales_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/screens/offline/pending_sales_button.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/rebuildable.h"
#include "app/widgets/status_chip.h"
#include "app/widgets/waiting_list.h"
#include "tests/support/applied_look.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Clicks through the pending-sales screen and the badge button as a cashier would, then checks
// widgets, queue and requests together. Most tests sign in, put sales on the queue, open the
// screen with openLoaded(), press a button found by its key and wait for the message bar or a
// changed card. Sales are stored before the screen opens, so its first load already sees them.
// Replies differing from the fixture's default 201 are set before the press that uses them.
class PendingSalesTest : public testing::OfflineViewTest {
  protected:
    PendingSalesScreen* openLoaded() {
        auto* screen = open(new PendingSalesScreen());
        // QTRY_VERIFY does a plain return when it fails, which a function giving a pointer cannot
        // contain, so it sits in a void lambda. A timeout leaves only the lambda, and the screen
        // is still handed back.
        [&] { QTRY_VERIFY(!screen->state().loading); }();
        return screen;
    }
    // Gives null when no card has that reference, so a test can also check that a card is absent
    // or wait for it. Look the card up again after an action that reloads the list, rather than
    // keeping the pointer.
    QWidget* cardOf(PendingSalesScreen* screen, const QString& ref) {
        return findByKey<QWidget>(PendingSalesScreen::cardKey(ref), screen);
    }
    QString textIn(QWidget* card, const char* key) {
        return requireByKey<QLabel>(QString::fromLatin1(key), card)->text();
    }
    // Sends a real mouse press and release instead of calling click(), so the button has to take
    // input as it would from a user.
    void press(QWidget* root, const QString& key) {
        QTest::mouseClick(requireByKey<QPushButton>(key, root), Qt::LeftButton);
    }
};

TEST_F(PendingSalesTest, AnEmptyQueueSaysNothingWaits) {
    signInWith({});
    auto* screen = openLoaded();
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("pending-title"), screen)->text(),
              "Waiting to upload");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("pending-empty"), screen)->text(),
              "Nothing waiting.\nEvery sale has been uploaded.");
}

TEST_F(PendingSalesTest, AQueueThatCannotBeReadIsAnErrorNotAnEmptyList) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    // Set after the enqueue and before the screen opens: the sale is stored, and it is the
    // screen's own load that fails.
    secure->setRefuseReads(true);
    auto* screen = openLoaded();
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("pending-empty"), screen), nullptr);
    auto* error = requireByKey<QLabel>(QStringLiteral("pending-error"), screen);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->styleSheet().contains(QStringLiteral("244, 67, 54")));

    // The store can be read again: "Try again" shows the sale.
    secure->setRefuseReads(false);
    press(screen, QStringLiteral("pending-try-again"));
    QTRY_VERIFY(cardOf(screen, "r-1") != nullptr);
    EXPECT_FALSE(screen->state().loadError.has_value());
}

TEST_F(PendingSalesTest, CardsShowEachSaleWithItsActions) {
    signInWith({"sales.void"});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "2 x Soda")));
    // Stored as already failed, with its error text, so the refused card can be tested without an
    // upload and a refusal first.
    awaitTask(OfflineSales::enqueue(sale("r-2", 18000, "1 x Rice 25kg", QStringLiteral("failed"),
                                         QStringLiteral("Stock too low"))));
    auto* screen = openLoaded();

    QWidget* waiting = cardOf(screen, "r-1");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(textIn(waiting, "pending-sale-total"), "TSh 1,500");
    EXPECT_EQ(textIn(waiting, kStatusChipKey), "WAITING");
    EXPECT_EQ(textIn(waiting, "pending-sale-summary"), "2 x Soda");
    // 07:03 UTC is 10:03 in East Africa.
    EXPECT_EQ(textIn(waiting, "pending-sale-time"), "Sold 2025-05-01 10:03");
    // The error line and the retry button belong to refused sales; a waiting sale offers only the
    // discard.
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("pending-sale-error"), waiting), nullptr);
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("pending-sale-retry"), waiting), nullptr);
    EXPECT_NE(findByKey<QPushButton>(QStringLiteral("pending-sale-discard"), waiting), nullptr);

    QWidget* refused = cardOf(screen, "r-2");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(textIn(refused, kStatusChipKey), "REFUSED");
    EXPECT_EQ(textIn(refused, "pending-sale-error"), "Stock too low");
    EXPECT_NE(findByKey<QPushButton>(QStringLiteral("pending-sale-retry"), refused), nullptr);
    EXPECT_NE(findByKey<QPushButton>(QStringLiteral("pending-sale-discard"), refused), nullptr);
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("pending-upload"), screen)->text(),
              "Upload now");
}

TEST_F(PendingSalesTest, WithoutVoidRightsARefusedSaleAsksForAManager) {
    signInWith({"sales.checkout"});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    awaitTask(OfflineSales::enqueue(sale("r-2", 900, "Tea", QStringLiteral("failed"))));
    auto* screen = openLoaded();
    // Searched from the screen, not from one card, so it covers the waiting and the refused sale
    // at once.
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("pending-sale-discard"), screen), nullptr);
    QWidget* refused = cardOf(screen, "r-2");
    // Trying again does not need the right to void; only the discard is replaced by the line about
    // a manager, and only on the refused card.
    EXPECT_NE(findByKey<QPushButton>(QStringLiteral("pending-sale-retry"), refused), nullptr);
    EXPECT_EQ(textIn(refused, "pending-sale-ask-manager"), "Ask a manager to decide");
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("pending-sale-ask-manager"), cardOf(screen, "r-1")),
              nullptr);
}

// uploadMessage is called on the class with a ready result, so this test needs no sign-in, queue
// or screen.
TEST_F(PendingSalesTest, TheUploadMessageNamesEachOutcome) {
    struct Case {
        SyncResult result;
        const char* text;
        bool error;
    };
    // The values read as uploaded, refused and whether the connection was missing. Parts that are
    // zero are left out, so {1, 0, true} gives "1 uploaded · still no connection". A refusal or a
    // missing connection makes it an error even when some sales went up; nothing to upload is not
    // an error.
    const Case cases[] = {
        {{2, 1, false}, "2 uploaded · 1 refused by the server", true},
        {{0, 0, true}, "still no connection", true},
        {{3, 0, false}, "3 uploaded", false},
        {{1, 0, true}, "1 uploaded · still no connection", true},
        {{0, 0, false}, "Nothing to upload", false},
    };
    for (const Case& c : cases) {
        const auto [text, error] = PendingSalesScreen::uploadMessage(c.result);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(PendingSalesTest, AnUploadWithARefusalReportsBothAndKeepsTheRefusedSale) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    awaitTask(OfflineSales::enqueue(sale("r-2", 900, "Tea")));
    awaitTask(OfflineSales::enqueue(sale("r-3", 700, "Milk")));
    // Answers are given in order, one per sale: r-1 gets 201, r-2 gets 422 and r-3 gets 201. The
    // expected two uploads and one refusal show that a refusal does not stop the sales after it.
    backend.answerSequence(
        "POST", "/pos/invoices",
        {Answer::json(201, {{"id", 1}}), Answer::json(422, {{"message", "Stock too low"}}),
         Answer::json(201, {{"id", 2}})});
    auto* screen = openLoaded();

    press(screen, QStringLiteral("pending-upload"));
    // Read straight after the click, before events run again, so the flag must be set within the
    // click itself.
    EXPECT_TRUE(screen->state().uploading);
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "2 uploaded · 1 refused by the server");
    EXPECT_TRUE(bar()->isError());
    EXPECT_FALSE(screen->state().uploading);
    // By the time the bar shows, the list has been reloaded: the two uploaded sales are gone and
    // only r-2 is left.
    ASSERT_EQ(screen->state().sales.size(), 1);
    EXPECT_EQ(textIn(cardOf(screen, "r-2"), kStatusChipKey), "REFUSED");
}

TEST_F(PendingSalesTest, AnUploadWithoutConnectionSaysSo) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    // A 503 counts as no connection, not as a refusal, so the sale keeps its WAITING chip and can
    // go up later.
    backend.answer("POST", "/pos/invoices", Answer::text(503, ""));
    auto* screen = openLoaded();
    press(screen, QStringLiteral("pending-upload"));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "still no connection");
    EXPECT_TRUE(bar()->isError());
    EXPECT_EQ(textIn(cardOf(screen, "r-1"), kStatusChipKey), "WAITING");
}

TEST_F(PendingSalesTest, AnUploadThatFailsClearsTheFlagAndShowsTheFailure) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    auto* screen = openLoaded();
    // Refused only once the list is loaded, so the upload button is there to press and the failure
    // comes from reading the queue, before any request is sent.
    secure->setRefuseReads(true);
    press(screen, QStringLiteral("pending-upload"));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_TRUE(bar()->isError());
    EXPECT_FALSE(screen->state().uploading);
    EXPECT_TRUE(backend.requestsTo("POST", "/pos/invoices").empty());
    // The reload after it could not read the queue either: an error, no list.
    EXPECT_TRUE(screen->state().loadError.has_value());
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("pending-empty"), screen), nullptr);
}

TEST_F(PendingSalesTest, TryAgainQueuesTheSaleAndUploadsIt) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda", QStringLiteral("failed"))));
    auto* screen = openLoaded();
    // One press both puts the failed sale back on the queue and uploads it; the fixture's default
    // 201 accepts it.
    press(cardOf(screen, "r-1"), QStringLiteral("pending-sale-retry"));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "1 uploaded");
    EXPECT_FALSE(bar()->isError());
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 1u);
    // sale() puts only the items in the body, so the reference seen here was added on the way to
    // the server.
    EXPECT_EQ(toText(backend.requestsTo("POST", "/pos/invoices").front().json(), "client_ref"),
              "r-1");
    QTRY_VERIFY(findByKey<QLabel>(QStringLiteral("pending-empty"), screen) != nullptr);
}

TEST_F(PendingSalesTest, DiscardAsksFirstAndOnlyAYesRemovesTheSale) {
    signInWith({"sales.void"});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "2 x Soda")));
    std::vector<DialogRequest> asked;
    bool answer = false;
    // Answers the dialog in place of a user. It captures by reference, so changing `answer` below
    // changes the reply to the second press, and `asked` keeps each request for checking.
    Dialogs::setTestResponder([&](const DialogRequest& r) {
        asked.push_back(r);
        return DialogAnswer{answer, {}};
    });
    auto* screen = openLoaded();

    press(cardOf(screen, "r-1"), QStringLiteral("pending-sale-discard"));
    QTRY_COMPARE(asked.size(), std::size_t{1});
    EXPECT_EQ(asked[0].title, "Discard this sale?");
    EXPECT_EQ(asked[0].message,
              "2 x Soda\nTSh 1,500\n\nIt will NOT be recorded: no stock movement, no payment, no "
              "receipt. Only do this if the customer was not actually served.");
    EXPECT_EQ(asked[0].confirmLabel, "Discard");
    EXPECT_EQ(asked[0].cancelLabel, "Keep it");
    EXPECT_TRUE(asked[0].destructive);
    // Nothing signals that a sale was kept, so this leaves time for a wrong removal to happen
    // before the queue is counted.
    QTest::qWait(50);
    EXPECT_EQ(awaitTask(OfflineSales::all()).size(), 1);

    answer = true;
    press(cardOf(screen, "r-1"), QStringLiteral("pending-sale-discard"));
    QTRY_VERIFY(findByKey<QLabel>(QStringLiteral("pending-empty"), screen) != nullptr);
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
    // A discarded sale leaves the queue without being sent.
    EXPECT_TRUE(backend.requestsTo("POST", "/pos/invoices").empty());
}

TEST_F(PendingSalesTest, AResultAfterTheScreenClosedIsDropped) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    Answer slow = Answer::json(201, {{"id", 1}});
    // Long enough for the screen to be popped while the reply is still on its way.
    slow.delayMs = 300;
    backend.answer("POST", "/pos/invoices", slow);
    auto* first = new QWidget();
    nav->push(first);
    auto* screen = openLoaded();
    press(screen, QStringLiteral("pending-upload"));
    nav->pop();
    // The upload goes on without its screen; the count reaching zero shows that the reply was
    // handled. The short wait after it gives a late message time to appear, which would fail the
    // test.
    QTRY_VERIFY_WITH_TIMEOUT(OfflineSales::pending().value() == 0, 5000);
    QTest::qWait(50);
    EXPECT_EQ(bar(), nullptr);
}

// --- The badge button ---

TEST_F(PendingSalesTest, TheButtonShowsOnlyWhileSalesWait) {
    signInWith({});
    auto* host = new QWidget();
    auto* button = new PendingSalesButton(host);
    // A child of a hidden parent is never visible, so the host must be on screen before the
    // button's own visibility means anything.
    nav->push(host);
    EXPECT_FALSE(button->isVisible());

    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    // Checked without waiting: the button has already followed the queue when the enqueue task is
    // done.
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->property("badge").toInt(), 1);
    // An orange upload icon carries the number, not the number alone.
    EXPECT_GT(testing::inkOf(button->icon(), 24, waiting::kOrange), 20);
    EXPECT_EQ(button->text(), "1");
    EXPECT_EQ(button->toolTip(), "1 sale waiting to upload");
    awaitTask(OfflineSales::enqueue(sale("r-2", 900, "Tea")));
    EXPECT_EQ(button->toolTip(), "2 sales waiting to upload");

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(qobject_cast<PendingSalesScreen*>(nav->currentScreen()), nullptr);
    nav->pop();

    // The default 201 takes both sales, so the count falls from two to zero and the button hides
    // again.
    awaitTask(OfflineSales::sync());
    EXPECT_FALSE(button->isVisible());
}

TEST_F(PendingSalesTest, TheUploadButtonAndTheWayBackAreIcons) {
    signInWith({});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    auto* screen = openLoaded();
    auto* upload = requireByKey<QPushButton>(QStringLiteral("pending-upload"), screen);
    EXPECT_EQ(upload->text(), "Upload now");
    EXPECT_GT(testing::inkOf(upload->icon(), 20, AppTheme::onPrimary()), 20);

    // The way back is an arrow, in either language, not a word.
    for (const char* language : {"en", "sw"}) {
        SCOPED_TRACE(language);
        Lang::current().set(QString::fromLatin1(language));
        rebuildViews(screen);
        // Old widgets may be waiting for deferred deletion after the rebuild; clearing them first
        // keeps the lookup from finding the previous language's button.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* back = requireByKey<QToolButton>(QStringLiteral("pending-back"), screen);
        EXPECT_EQ(back->text(), QString());
        EXPECT_GT(testing::inkOf(back->icon(), 24, AppTheme::text()), 20);
        EXPECT_EQ(back->toolTip(), norix::tr(QStringLiteral("Back")));
    }
}

TEST_F(PendingSalesTest, TheRedDiscardReadsOnWhatItIsDrawnOnInBothThemes) {
    testing::AppliedLook look;
    signInWith({"sales.void"});
    awaitTask(OfflineSales::enqueue(sale("r-1", 1500, "Soda")));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The theme is applied before the screen is built, so each round tests a card made under
        // that theme.
        look.use(dark);
        auto* screen = openLoaded();
        QTest::qWait(20);
        QWidget* card = cardOf(screen, QStringLiteral("r-1"));
        ASSERT_NE(card, nullptr);
        auto* discard = requireByKey<QPushButton>(QStringLiteral("pending-sale-discard"), card);
        // Contrast is measured on the pixels really drawn, so a style that is set but does not
        // take effect is noticed.
        const QImage shot = card->grab().toImage();
        const QRect drawn(discard->mapTo(card, QPoint(0, 0)), discard->size());
        // Three pixels in from the left edge at half height lies inside the button but left of the
        // label area measured below, so it gives the background colour.
        const QColor fill = shot.pixelColor(drawn.topLeft() + QPoint(3, drawn.height() / 2));
        // The label's middle, clear of the button's rounded corners.
        EXPECT_GE(testing::inkContrast(shot, drawn.adjusted(12, 8, -12, -8), fill), 4.5);
        // Removes this round's screen completely before the theme changes, leaving the next round
        // only its own.
        nav->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace norix
