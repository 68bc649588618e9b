// The patterns every screen leans on: observable values and the merged
// listener, detached tasks and the still-shown guard.
#include "app/services/observable.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/services/tasks.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// ---- Observable ----

TEST(ObservableTest, NotifiesOnlyWhenADifferentValueIsSet) {
    Observable<QString> name(QStringLiteral("en"));
    std::vector<QString> seen;
    // Subscribing alone doesn't call the listener: seen is still empty after the set of an equal
    // value below.
    Subscription sub = name.subscribe([&](const QString& v) { seen.push_back(v); });

    name.set(QStringLiteral("en"));
    EXPECT_TRUE(seen.empty());
    name.set(QStringLiteral("sw"));
    name.set(QStringLiteral("sw"));
    name.set(QStringLiteral("en"));
    // Each set is compared with the latest value, not the first: sw differs from en, the second sw
    // equals the current value and is dropped, and en counts as a change again although it was the
    // starting value.
    EXPECT_EQ(seen, (std::vector<QString>{"sw", "en"}));
    EXPECT_EQ(name.value(), QStringLiteral("en"));
}

TEST(ObservableTest, ADroppedSubscriptionHearsNothingMore) {
    Observable<int> count(0);
    int heard = 0;
    {
        Subscription sub = count.subscribe([&](const int&) { ++heard; });
        count.set(1);
        // Moving it keeps the one subscription alive.
        Subscription moved = std::move(sub);
        // The moved-from handle must let go, or its destructor could end the subscription that
        // moved now holds.
        EXPECT_FALSE(sub.active());
        count.set(2);
    }
    count.set(3);
    // The sets to 1 and 2 are heard. The set to 3 comes after the block has destroyed moved, so
    // the count stays at 2.
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(count.listenerCount(), 0);
}

TEST(ObservableTest, AListenerMayEndItsOwnOrAnotherSubscriptionWhileNotified) {
    Observable<int> count(0);
    int first = 0;
    int second = 0;
    // Declared empty before a, because a's listener captures it by reference and the real
    // subscription is only put in afterwards.
    Subscription b;
    Subscription a = count.subscribe([&](const int&) {
        ++first;
        b.reset();  // the later listener must not run any more
    });
    b = count.subscribe([&](const int&) { ++second; });
    count.set(1);
    count.set(2);
    // On set(1) a's listener runs first and ends b within the same round, so second stays 0. On
    // set(2) it resets b again, which must do nothing.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

TEST(ObservableTest, ASubscriptionEndsWithItsOwner) {
    Observable<int> count(0);
    int heard = 0;
    auto* owner = new QObject;
    count.subscribe(owner, [&](const int&) { ++heard; });
    count.set(1);
    EXPECT_EQ(count.listenerCount(), 1);
    delete owner;
    // Checked before the next set, so the listener has to go when the owner is deleted and not at
    // the following notification.
    EXPECT_EQ(count.listenerCount(), 0);
    count.set(2);
    EXPECT_EQ(heard, 1);
}

TEST(ObservableTest, AValueOutlivedByItsSubscriptionIsHarmless) {
    // Declared outside the block so that the handle outlives the value it came from.
    Subscription sub;
    {
        Observable<int> shortLived(0);
        sub = shortLived.subscribe([](const int&) {});
    }
    sub.reset();  // must not touch the gone value
    EXPECT_FALSE(sub.active());
}

// ---- MergedListenable ----

TEST(MergedListenableTest, NotifiesOnAChangeOfAnySourceAndOnlyOnAChange) {
    Observable<int> pending(0);
    Observable<QString> theme(QStringLiteral("light"));
    // The sources are given by address and may hold different value types. They are declared first
    // and so are destroyed after merged.
    MergedListenable merged{&pending, &theme};
    int heard = 0;
    Subscription sub = merged.listen([&] { ++heard; });

    pending.set(0);
    theme.set(QStringLiteral("light"));
    EXPECT_EQ(heard, 0);
    pending.set(3);
    theme.set(QStringLiteral("dark"));
    EXPECT_EQ(heard, 2);

    sub.reset();
    pending.set(4);
    EXPECT_EQ(heard, 2);
    // One handle stands for a listener on each source, so a single reset must bring both counts to
    // zero.
    EXPECT_EQ(pending.listenerCount(), 0);
    EXPECT_EQ(theme.listenerCount(), 0);
}

TEST(MergedListenableTest, ListeningEndsWithTheOwner) {
    Observable<int> a(0);
    Observable<int> b(0);
    MergedListenable merged{&a, &b};
    int heard = 0;
    auto* owner = new QObject;
    merged.listen(owner, [&] { ++heard; });
    b.set(1);
    EXPECT_EQ(heard, 1);
    delete owner;
    a.set(1);
    b.set(2);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(a.listenerCount(), 0);
    EXPECT_EQ(b.listenerCount(), 0);
}

// ---- detached tasks ----

// Collects the warnings logged while it lives.
class WarningLog {
  public:
    WarningLog() { previous_ = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(previous_); }
    // Qt's message handler is a plain function pointer with no object behind it, so the lines are
    // static. They outlive each WarningLog, which is why the tests clear them before making one.
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    // Both texts must stand in the same line, which ties the reason to the name of the task that
    // failed.
    bool contains(const QString& a, const QString& b) const {
        for (const QString& line : lines())
            if (line.contains(a) && line.contains(b)) return true;
        return false;
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg || type == QtCriticalMsg) lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

// Throws only after a suspension, when startDetached has already returned to its caller. The flag
// is written through a pointer, so it must live until the task ends.
QCoro::Task<int> failsAfterWaiting(bool* reached) {
    co_await QCoro::sleepFor(5ms);
    *reached = true;
    throw std::runtime_error("the keyring went away");
}

QCoro::Task<> failsAtOnce() {
    throw std::logic_error("bad state");
    // Never reached, but it makes the function a coroutine. Without it the exception would leave
    // the call itself, before startDetached had a task to catch it in.
    co_return;
}

QCoro::Task<> throwsAnything() {
    co_await QCoro::sleepFor(1ms);
    // An int carries no message, so the log can only say that the failure is unknown.
    throw 42;
}

TEST(StartDetachedTest, AFailingTaskIsCaughtAndLoggedAndTheProcessGoesOn) {
    WarningLog::lines().clear();
    WarningLog log;
    bool reached = false;
    startDetached(failsAfterWaiting(&reached), QStringLiteral("token refresh"));
    startDetached(failsAtOnce(), QStringLiteral("queue count"));
    startDetached(throwsAnything(), QStringLiteral("push start"));

    // Runs the event loop until both sleeping tasks have failed. The queue count task never
    // suspends, so it needs no waiting and is checked afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return log.contains(QStringLiteral("token refresh"),
                            QStringLiteral("the keyring went away")) &&
               log.contains(QStringLiteral("push start"), QStringLiteral("unknown failure"));
    }));
    EXPECT_TRUE(reached);
    EXPECT_TRUE(log.contains(QStringLiteral("queue count"), QStringLiteral("bad state")));
}

TEST(StartDetachedTest, ATaskThatSucceedsLogsNothing) {
    WarningLog::lines().clear();
    WarningLog log;
    bool done = false;
    // The flag is a parameter and not a capture: parameters are copied into the coroutine's frame,
    // while captures stay in the lambda object.
    auto quiet = [](bool* flag) -> QCoro::Task<> {
        co_await QCoro::sleepFor(1ms);
        *flag = true;
    };
    startDetached(quiet(&done), QStringLiteral("quiet"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    // Leaves time for a message logged after the body has set the flag.
    QTest::qWait(5);
    EXPECT_TRUE(WarningLog::lines().isEmpty()) << WarningLog::lines().join('\n').toStdString();
}

// ---- the still-shown guard ----

TEST(StillShownTest, IsFalseOnceTheViewIsDeleted) {
    auto* view = new QWidget;
    const StillShown alive = stillShown(view);
    EXPECT_TRUE(alive);
    delete view;
    // The same const guard now gives the other answer, so it follows the view and is no snapshot
    // from when it was taken.
    EXPECT_FALSE(alive);
}

// What a screen does: take the guard, await, test it before touching itself.
QCoro::Task<bool> touchAfterWaiting(QWidget* view) {
    // Taken before the first suspension, while the view is known to exist. After the await the raw
    // pointer may already dangle.
    auto alive = stillShown(view);
    co_await QCoro::sleepFor(20ms);
    // Nothing is awaited between this test and the use of the view, so the answer still holds on
    // the next line.
    if (!alive) co_return false;
    view->setWindowTitle(QStringLiteral("loaded"));
    co_return true;
}

TEST(StillShownTest, GuardsAViewDeletedDuringAnAwait) {
    auto kept = std::make_unique<QWidget>();
    EXPECT_TRUE(awaitTask(touchAfterWaiting(kept.get())));
    EXPECT_EQ(kept->windowTitle(), QStringLiteral("loaded"));

    auto* gone = new QWidget;
    // The view goes after 1 ms while the coroutine sleeps for 20 ms, so the guard is false on
    // waking and the title is never set.
    QTimer::singleShot(1ms, [gone] { delete gone; });
    EXPECT_FALSE(awaitTask(touchAfterWaiting(gone)));
}

}  // namespace
}  // namespace norix
