// The notification service, the bell and the notifications screen against
// the test back-end.
#include "app/services/notifications.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/screens/notifications_screen.h"
#include "app/services/push.h"
#include "app/services/tasks.h"
#include "app/widgets/notification_bell.h"
#include "app/widgets/route_names.h"
#include "tests/backend/demo_shop.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Stages the two answers a poll draws on: the count route gives the unread number and the newest
// id, the list route gives the rows a title comes from. Staging a route again changes what later
// requests get, so a test can move the server on between two polls.
class NotificationsTest : public testing::OfflineViewTest {
  protected:
    void answerCount(int unread, int latest, int delayMs = 0) {
        Answer a = Answer::json(200, {{"unread_count", unread}, {"latest_id", latest}});
        a.delayMs = delayMs;
        backend.answer("GET", "/notifications/unread-count", a);
    }
    void answerList(const Json& rows, int unread) {
        backend.answerJson("GET", "/notifications", 200,
                           {{"data", rows}, {"unread_count", unread}});
    }
};

// Row 5 is unread because its read_at is null. Row 4 is read, has a type without an icon of its
// own, and leaves out title, body and created_at, so the screen must also cope with absent fields.
const Json kRows =
    Json::array({{{"id", 5},
                  {"type", "low_stock"},
                  {"title", "Sukari is low"},
                  {"body", "2 left"},
                  {"created_at", "2025-05-01T07:00:00Z"},
                  {"read_at", nullptr}},
                 {{"id", 4}, {"type", "mystery"}, {"read_at", "2025-05-01T06:00:00"}}});

TEST_F(NotificationsTest, TheFirstPollIsSilentALaterNewerIdAnnouncesTheTitle) {
    signInWith({});
    answerList(kRows, 1);
    answerCount(3, 9);
    // The first poll after sign-in only records id 9 as the baseline. It announces nothing
    // although three are unread; otherwise old notifications would pop up at each start.
    EXPECT_EQ(awaitTask(Notifications::poll()), std::nullopt);
    EXPECT_EQ(Notifications::unread().value(), 3);
    // The count rises from 3 to 4 but the newest id stays 9, so there is nothing to announce: the
    // id decides, not the count.
    answerCount(4, 9);
    EXPECT_EQ(awaitTask(Notifications::poll()), std::nullopt);
    // Id 10 is above the remembered 9, so the poll hands back a title from the list answer.
    answerCount(4, 10);
    EXPECT_EQ(awaitTask(Notifications::poll()), std::optional<QString>("Sukari is low"));

    // The reset forgets the baseline. The next poll is a first one again and stays silent,
    // although 20 is above 10.
    Notifications::reset();
    answerCount(4, 20);
    EXPECT_EQ(awaitTask(Notifications::poll()), std::nullopt);
}

TEST_F(NotificationsTest, OfOverlappingPollsTheNewerStays) {
    signInWith({});
    answerCount(7, 3, 500);
    bool olderDone = false;
    // The closure holds references to locals and must outlive the coroutine it starts, which is
    // why the test waits for olderDone before it ends.
    auto older = [&]() -> QCoro::Task<> {
        co_await Notifications::poll();
        olderDone = true;
    };
    startDetached(older(), QStringLiteral("older poll"));
    // The older request must have arrived before the answer is changed, or both polls could be
    // given the same count.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/notifications/unread-count", 1));
    answerCount(2, 4);
    awaitTask(Notifications::poll());
    // The late answer, 7 with id 3, has to be in before the checks. They then show that it did not
    // overwrite 2 and 4 from the newer poll.
    QTRY_VERIFY_WITH_TIMEOUT(olderDone, 3000);
    EXPECT_EQ(Notifications::unread().value(), 2);
    EXPECT_EQ(Notifications::lastSeenId, 4);
}

TEST_F(NotificationsTest, TheBellCountsAndShowsNinetyNinePlus) {
    // The edges of the badge: 0 hides it and empties its text, 99 is the last number written out,
    // and 100 turns into 99+.
    const struct {
        int count;
        const char* text;
        bool shown;
    } cases[] = {{0, "", false}, {1, "1", true}, {99, "99", true}, {100, "99+", true}};
    NotificationBell bell;
    auto* badge = requireByKey<QLabel>(QStringLiteral("notification-badge"), &bell);
    for (const auto& c : cases) {
        Notifications::setUnread(c.count);
        EXPECT_EQ(badge->text(), c.text) << c.count;
        // The bell itself is never shown here, so isVisible() would be false for each count;
        // isHidden() tells what the bell decided about its badge.
        EXPECT_EQ(!badge->isHidden(), c.shown) << c.count;
    }
    // A count below zero is held at zero.
    Notifications::setUnread(-3);
    EXPECT_EQ(Notifications::unread().value(), 0);
}

TEST_F(NotificationsTest, TheBellOpensTheNotificationsRoute) {
    signInWith({});
    answerList(kRows, 1);
    auto* page = open(new QWidget());
    auto* bell = new NotificationBell(page);
    // A child added to a page that is already showing stays hidden until it is shown itself.
    bell->show();
    QTest::mouseClick(bell, Qt::LeftButton);
    // Two levels: the page that holds the bell and the screen its click pushed on top.
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->currentRoute().name(), routes::kNotifications);
    EXPECT_NE(qobject_cast<NotificationsScreen*>(nav->currentScreen()), nullptr);
}

TEST_F(NotificationsTest, ADoubleClickOnARowLowersTheCountByOne) {
    signInWith({});
    answerList(kRows, 1);
    Answer slow = Answer::json(200, {{"ok", true}});
    // The slow answer keeps the first request under way while the second click arrives.
    slow.delayMs = 300;
    backend.answer("POST", "/notifications/*", slow);
    auto* screen = open(new NotificationsScreen());
    QTRY_VERIFY(!screen->state().busy);
    // Set after the load, because the list answer puts its own unread_count of 1 in place. From 5,
    // one lowering gives 4 and a double one would give 3.
    Notifications::setUnread(5);
    QWidget* row = nullptr;
    QTRY_VERIFY((row = findByKey<QWidget>(QStringLiteral("notification-5"), screen)) != nullptr &&
                row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton);
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_VERIFY(findByKey<QLabel>(QStringLiteral("notification-dot"),
                                  findByKey<QWidget>(QStringLiteral("notification-5"), screen)) ==
                nullptr);
    // Longer than the 300 ms delay, so a second request or a second lowering would have shown by
    // now.
    QTest::qWait(400);
    EXPECT_EQ(Notifications::unread().value(), 4);
    EXPECT_EQ(backend.requestsTo("POST", "/notifications/*").size(), 1u);
    EXPECT_EQ(backend.requestsTo("POST", "/notifications/*")[0].path, "/notifications/5/read");
}

TEST_F(NotificationsTest, ScreenShowsRowsPlainlyAndMarksAllRead) {
    signInWith({});
    Json rows = kRows;
    rows[0]["title"] = "<b>Sukari</b>";
    answerList(rows, 1);
    backend.answerJson("POST", "/notifications/read-all", 200, {{"ok", true}});
    auto* screen = open(new NotificationsScreen());
    QTRY_VERIFY(!screen->state().busy);
    // No count answer is staged in this test: the 1 comes from the unread_count in the list
    // answer.
    EXPECT_EQ(Notifications::unread().value(), 1);
    QWidget* first = nullptr;
    QTRY_VERIFY((first = findByKey<QWidget>(QStringLiteral("notification-5"), screen)) != nullptr);
    auto* title = requireByKey<QLabel>(QStringLiteral("notification-title"), first);
    // Markup in a title must appear letter for letter; as rich text the tags would vanish and the
    // name would turn bold.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<b>Sukari</b>");
    // Body and time share one label on two lines. The 07:00 UTC of created_at reads 10:00, three
    // hours ahead.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("notification-subtitle"), first)->text(),
              "2 left\n2025-05-01 10:00");
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("notification-4"), screen)->property("icon"),
              "notifications");
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("notifications-read-all"), screen),
                      Qt::LeftButton);
    // With nothing left unread the button goes away, so its absence shows that the answer was
    // taken in.
    QTRY_VERIFY(findByKey<QPushButton>(QStringLiteral("notifications-read-all"), screen) ==
                nullptr);
    EXPECT_EQ(Notifications::unread().value(), 0);
}

TEST_F(NotificationsTest, AnErrorAnswerShowsItsMessageWithTryAgain) {
    signInWith({});
    backend.answerJson("GET", "/notifications", 500, {{"message", "Down for upkeep"}});
    auto* screen = open(new NotificationsScreen());
    QTRY_VERIFY(!screen->state().busy);
    QTRY_COMPARE(requireByKey<QLabel>(QStringLiteral("notifications-error"), screen)->text(),
                 QString("Down for upkeep"));
    EXPECT_NE(findByKey<QPushButton>(QStringLiteral("notifications-try-again"), screen), nullptr);
}

TEST_F(NotificationsTest, PushIsOffAndSendsNothing) {
    signInWith({});
    awaitTask(Push::start());
    awaitTask(Push::stop());
    EXPECT_FALSE(Push::started);
    EXPECT_TRUE(backend.requestsTo("POST", "/devices").empty());
    EXPECT_TRUE(backend.requestsTo("DELETE", "/devices").empty());
    // With a token set by hand, registering does send a request, so the empty lists above are the
    // doing of start and stop and not of a route that nobody counts.
    Push::token = QStringLiteral("tok-push");
    awaitTask(Push::registerToken());
    ASSERT_EQ(backend.requestsTo("POST", "/devices").size(), 1u);
    EXPECT_NE(backend.requestsTo("POST", "/devices")[0].json()["platform"], "android");
    EXPECT_EQ(backend.requestsTo("POST", "/devices")[0].json()["platform"],
              ApiService::platformName().toStdString());
}

}  // namespace
}  // namespace norix

namespace norix {
namespace {

// The demo shop's notifications, through the service.
class DemoNotificationsTest : public testing::ApiFixture {};

TEST_F(DemoNotificationsTest, TheDemoShopCountsAndMarksRead) {
    DemoShop shop;
    shop.mount(backend);
    const SignInOutcome outcome = awaitTask(ApiService::signIn(
        QString::fromLatin1(DemoShop::kOwnerEmail), QString::fromStdString(demoPassword())));
    ASSERT_TRUE(outcome.stored);
    awaitTask(Notifications::poll());
    EXPECT_EQ(Notifications::unread().value(), 1);
    EXPECT_TRUE(awaitTask(Notifications::markRead(1)));
    EXPECT_EQ(Notifications::unread().value(), 0);
    // The second poll asks the shop again. Had markRead lowered only the local count, the 1 would
    // come back here.
    awaitTask(Notifications::poll());
    EXPECT_EQ(Notifications::unread().value(), 0);
}

}  // namespace
}  // namespace norix
