// The waiting-changes screen against the real queue of other changes and the
// test back-end.
#include "app/screens/offline/waiting_changes_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/widgets/status_chip.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

class WaitingChangesTest : public testing::OfflineViewTest {
  protected:
    // Expenses and stock changes are accepted unless a test says otherwise; a test that sets
    // another answer for the same address after this replaces it. Debt payments get no answer
    // here, as they are only shown and not sent.
    void SetUp() override {
        OfflineViewTest::SetUp();
        backend.answerJson("POST", "/expenses", 201, {{"id", 11}});
        backend.answerJson("POST", "/inventory/bulk-stock", 200, {{"updated", 1}});
    }
    WaitingActionsScreen* openLoaded() {
        auto* screen = open(new WaitingActionsScreen());
        // QTRY_VERIFY leaves the enclosing function with a plain return, which would not compile
        // in one that returns a pointer, hence the lambda. If the wait fails, the failure is
        // recorded and the screen is still returned.
        [&] { QTRY_VERIFY(!screen->state().loading); }();
        return screen;
    }
    // Gives null when the card is not there, so tests can poll until a card appears. The reference
    // picks out one card among several.
    QWidget* cardOf(WaitingActionsScreen* screen, const QString& ref) {
        return findByKey<QWidget>(WaitingActionsScreen::cardKey(ref), screen);
    }
    QString textIn(QWidget* card, const char* key) {
        return requireByKey<QLabel>(QString::fromLatin1(key), card)->text();
    }
    // Looks for the button below root only. Cards share the same button keys, so passing a card
    // presses the button of that entry and no other.
    void press(QWidget* root, const QString& key) {
        QTest::mouseClick(requireByKey<QPushButton>(key, root), Qt::LeftButton);
    }
};

TEST_F(WaitingChangesTest, AnEmptyQueueSaysEverythingWasSent) {
    signInWith({});
    auto* screen = openLoaded();
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("waiting-title"), screen)->text(),
              "Saved on this phone");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("waiting-empty"), screen)->text(),
              "Nothing waiting. Everything has been sent.");
}

TEST_F(WaitingChangesTest, AQueueThatCannotBeReadIsAnErrorNotAnEmptyList) {
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport")));
    // Reads are refused only after the change is stored, so the queue does hold something that an
    // empty list would wrongly hide. Loading must end on a failure too, or openLoaded() would time
    // out.
    secure->setRefuseReads(true);
    auto* screen = openLoaded();
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("waiting-empty"), screen), nullptr);
    EXPECT_TRUE(requireByKey<QLabel>(QStringLiteral("waiting-error"), screen)->isVisible());
    ASSERT_NE(findByKey<QPushButton>(QStringLiteral("waiting-try-again"), screen), nullptr);

    secure->setRefuseReads(false);
    press(screen, QStringLiteral("waiting-try-again"));
    // Trying again has to read the queue afresh on the same screen: the card appears without the
    // screen being opened anew.
    QTRY_VERIFY(cardOf(screen, "c-1") != nullptr);
}

TEST_F(WaitingChangesTest, CardsShowKindSummaryStatusAndActions) {
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport 5,000")));
    awaitTask(OfflineActions::enqueue(
        change("c-2", "stock", "Stock count", QStringLiteral("failed"), QStringLiteral("Locked"))));
    awaitTask(OfflineActions::enqueue(change("c-3", "debt_payment", "Baraka pays 20,000")));
    auto* screen = openLoaded();

    const struct {
        const char* ref;
        const char* icon;
        const char* chip;
    } expected[] = {{"c-1", "payments", "WAITING"},
                    {"c-2", "inventory_2", "REFUSED"},
                    {"c-3", "person", "WAITING"}};
    for (const auto& e : expected) {
        QWidget* card = cardOf(screen, QString::fromLatin1(e.ref));
        ASSERT_NE(card, nullptr) << e.ref;
        auto* kind = requireByKey<QLabel>(QStringLiteral("waiting-change-icon"), card);
        EXPECT_EQ(kind->property("icon").toString(), e.icon);
        EXPECT_TRUE(kind->isVisible());
        EXPECT_GT(testing::inkOf(QIcon(kind->pixmap()), 24, readablePrimary()), 20);
        EXPECT_EQ(textIn(card, kStatusChipKey), e.chip);
        EXPECT_EQ(textIn(card, "waiting-change-time"), "Saved 2025-05-01 11:00");
        EXPECT_NE(findByKey<QPushButton>(QStringLiteral("waiting-change-remove"), card), nullptr);
        // Retry belongs to refused entries alone. For c-1 both sides are false, for c-2 both are
        // true; a button too many or one missing makes them differ.
        EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("waiting-change-retry"), card) != nullptr,
                  QString::fromLatin1(e.chip) == "REFUSED");
    }
    EXPECT_EQ(textIn(cardOf(screen, "c-2"), "waiting-change-error"), "Locked");
    EXPECT_EQ(textIn(cardOf(screen, "c-1"), "waiting-change-summary"), "Transport 5,000");
}

TEST_F(WaitingChangesTest, SendingReportsHowManyWereSent) {
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport")));
    awaitTask(OfflineActions::enqueue(change("c-2", "stock", "Count")));
    auto* screen = openLoaded();
    press(screen, QStringLiteral("waiting-send"));
    // Checked straight after the press, so the flag has to be raised before the first wait. It
    // must be down again by the time the bar is shown.
    EXPECT_TRUE(screen->state().sending);
    QTRY_VERIFY(bar() != nullptr);
    // One expense and one stock change go to different addresses but are counted together, so the
    // bar says 2.
    EXPECT_EQ(bar()->text(), "2 sent");
    EXPECT_FALSE(bar()->isError());
    EXPECT_FALSE(screen->state().sending);
    EXPECT_NE(findByKey<QLabel>(QStringLiteral("waiting-empty"), screen), nullptr);
}

TEST_F(WaitingChangesTest, SendingWithoutConnectionSaysStillNoConnection) {
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport")));
    // Replaces the accepting answer from SetUp. A 503 is told as a missing connection, not as a
    // refusal by the server.
    backend.answer("POST", "/expenses", Answer::text(503, ""));
    auto* screen = openLoaded();
    press(screen, QStringLiteral("waiting-send"));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Still no connection");
    EXPECT_TRUE(bar()->isError());
}

// Sending passes over entries already marked as failed: nothing is posted, and 0 sent is a plain
// result and not an error. Such an entry goes out again only through its own retry button.
TEST_F(WaitingChangesTest, SendingWhenEveryEntryWasRefusedSaysNoneSent) {
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport", "failed")));
    auto* screen = openLoaded();
    press(screen, QStringLiteral("waiting-send"));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "0 sent");
    EXPECT_FALSE(bar()->isError());
    EXPECT_TRUE(backend.requestsTo("POST", "/expenses").empty());
}

TEST_F(WaitingChangesTest, ARetryThatMeetsNoConnectionWaitsAgain) {
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport", "failed", "No")));
    backend.answer("POST", "/expenses", Answer::text(503, ""));
    auto* screen = openLoaded();
    press(cardOf(screen, "c-1"), QStringLiteral("waiting-change-retry"));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Still no connection");
    // The entry began as failed. The retry puts it back among the waiting ones, and a missing
    // connection leaves it there instead of marking it refused again. The card is looked up anew,
    // as the list may have been rebuilt.
    EXPECT_EQ(textIn(cardOf(screen, "c-1"), kStatusChipKey), "WAITING");
}

TEST_F(WaitingChangesTest, ASendThatFailsClearsTheFlagAndShowsTheFailure) {
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport")));
    auto* screen = openLoaded();
    // Set after the screen has loaded, so it is the send that meets the unreadable queue and not
    // the opening of the screen.
    secure->setRefuseReads(true);
    press(screen, QStringLiteral("waiting-send"));
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_TRUE(bar()->isError());
    EXPECT_FALSE(screen->state().sending);
    EXPECT_TRUE(screen->state().loadError.has_value());
    EXPECT_TRUE(backend.requestsTo("POST", "/expenses").empty());
}

TEST_F(WaitingChangesTest, RemoveAsksFirstAndOnlyAYesRemoves) {
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Transport 5,000")));
    std::vector<DialogRequest> asked;
    bool answer = false;
    // The responder holds answer by reference, so changing the variable later changes the reply to
    // the next dialog without setting a new responder.
    Dialogs::setTestResponder([&](const DialogRequest& r) {
        asked.push_back(r);
        return DialogAnswer{answer, {}};
    });
    auto* screen = openLoaded();
    press(cardOf(screen, "c-1"), QStringLiteral("waiting-change-remove"));
    // QTRY_COMPARE wants both sides to have the same type, so the 1 is written as a size_t.
    QTRY_COMPARE(asked.size(), std::size_t{1});
    EXPECT_EQ(asked[0].title, "Remove this from the phone?");
    EXPECT_EQ(asked[0].message, "Transport 5,000\n\nIt will NOT be recorded.");
    EXPECT_EQ(asked[0].confirmLabel, "Remove");
    EXPECT_EQ(asked[0].cancelLabel, "Keep it");
    // After a "no" there is no event to wait for. The short pause gives a wrong removal time to
    // happen before the queue is read.
    QTest::qWait(50);
    EXPECT_EQ(awaitTask(OfflineActions::all()).size(), 1);

    answer = true;
    press(cardOf(screen, "c-1"), QStringLiteral("waiting-change-remove"));
    QTRY_VERIFY(findByKey<QLabel>(QStringLiteral("waiting-empty"), screen) != nullptr);
    EXPECT_TRUE(awaitTask(OfflineActions::all()).isEmpty());
}

TEST_F(WaitingChangesTest, TextsAreTranslated) {
    // Set before the screen is built, so its texts are made in Swahili from the start.
    awaitTask(Lang::set(QStringLiteral("sw"), false));
    signInWith({});
    awaitTask(OfflineActions::enqueue(change("c-1", "expense", "Usafiri")));
    auto* screen = openLoaded();
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("waiting-title"), screen)->text(),
              "Zilizohifadhiwa kwenye simu hii");
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("waiting-send"), screen)->text(),
              "Tuma sasa");
    EXPECT_EQ(textIn(cardOf(screen, "c-1"), kStatusChipKey), "INASUBIRI");
}

}  // namespace
}  // namespace norix
