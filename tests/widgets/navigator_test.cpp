/*
 * Exercises the navigator's stack of screens and the Route handles that pushing returns. A route
 * completes once its screen leaves the stack, with the popped value or with an invalid QVariant,
 * and a pusher can await that or register a callback. The tests check that the stack and
 * completion change at once while a removed screen is deleted a little later. They also cover
 * screens deleted from outside, unknown names and a navigator destroyed while someone still waits.
 */
#include "app/widgets/navigator.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

// The object name identifies the screen in the checks. It has no parent, as the navigator takes it
// in when its route is pushed.
QWidget* labelled(const QString& key) {
    auto* w = new QWidget();
    w->setObjectName(key);
    return w;
}

class NavigatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nav = std::make_unique<Navigator>();
        for (const QString& name : {QStringLiteral("/a"), QStringLiteral("/b"),
                                    QStringLiteral("/c"), QStringLiteral("/x")}) {
            // The name is captured by copy because the factory runs long after the loop has ended.
            // Pushing "/a" gives a screen named "screen/a".
            nav->setRoute(name, [name] { return labelled(QStringLiteral("screen") + name); });
        }
        nav->resize(400, 300);
        nav->show();
    }
    void TearDown() override { nav.reset(); }

    // Polls with the event loop running, since removed screens are deleted later. It gives false
    // if the screen is still alive at the timeout.
    static bool gone(const QPointer<QWidget>& p) {
        return QTest::qWaitFor([&] { return p.isNull(); });
    }

    std::unique_ptr<Navigator> nav;
};

TEST_F(NavigatorTest, PopGivesItsValueToTheAwaitingPusher) {
    nav->pushNamed(QStringLiteral("/a"));
    const Route b = nav->pushNamed(QStringLiteral("/b"));
    QPointer<QWidget> bScreen = b.screen();
    ASSERT_EQ(nav->currentScreen(), bScreen.data());
    ASSERT_TRUE(bScreen->isVisible());

    // The result is requested before the pop, so this covers a pusher that is already waiting when
    // the value arrives.
    auto pending = b.result();
    EXPECT_FALSE(b.isCompleted());
    ASSERT_TRUE(nav->pop(QVariant(42)));

    EXPECT_EQ(QCoro::waitFor(pending), QVariant(42));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentScreen()->objectName(), QStringLiteral("screen/a"));
    EXPECT_TRUE(nav->currentScreen()->isVisible());
    EXPECT_TRUE(gone(bScreen));
}

TEST_F(NavigatorTest, TheLastRouteIsNotPopped) {
    const Route a = nav->pushNamed(QStringLiteral("/a"));
    EXPECT_FALSE(nav->canPop());
    // The refused pop also drops its value: the route stays open and its waiter is not woken.
    EXPECT_FALSE(nav->pop(QVariant(1)));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(a.isCompleted());
}

TEST_F(NavigatorTest, ReplaceCompletesTheOldRouteWithNothingAndDeletesItsScreen) {
    nav->pushNamed(QStringLiteral("/a"));
    const Route b = nav->pushNamed(QStringLiteral("/b"));
    QPointer<QWidget> bScreen = b.screen();
    bool callbackRan = false;
    // The flag is checked right after the replacement with no event processing between, so the
    // callback has to run inside replaceNamed().
    b.onCompleted([&](const QVariant& v) {
        callbackRan = true;
        EXPECT_FALSE(v.isValid());
    });
    auto pending = b.result();

    const Route c = nav->replaceNamed(QStringLiteral("/c"));

    EXPECT_TRUE(callbackRan);
    EXPECT_FALSE(QCoro::waitFor(pending).isValid());
    EXPECT_EQ(nav->routeNames(), (QStringList{QStringLiteral("/a"), QStringLiteral("/c")}));
    EXPECT_EQ(nav->currentRoute(), c);
    EXPECT_FALSE(c.isCompleted());
    // Off the stack means out of the window at once, gone soon after.
    ASSERT_TRUE(bScreen);
    // The screen still exists here but no longer belongs to a navigator, so code running late in
    // it gets null from of().
    EXPECT_EQ(Navigator::of(bScreen), nullptr);
    EXPECT_TRUE(gone(bScreen));
}

TEST_F(NavigatorTest, PushAndRemoveAllLeavesOnlyTheNewScreen) {
    QList<Route> old;
    QList<QPointer<QWidget>> oldScreens;
    for (const QString& n : {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}) {
        old.append(nav->pushNamed(n));
        oldScreens.append(old.last().screen());
    }
    QStringList completionOrder;
    // The routes complete from the top down, /c then /b then /a, so a screen finishes before the
    // one that opened it.
    for (const Route& r : old)
        r.onCompleted([&, name = r.name()](const QVariant&) { completionOrder << name; });

    const Route x = nav->pushNamedAndRemoveAll(QStringLiteral("/x"));

    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentRoute(), x);
    EXPECT_EQ(nav->screens(), QList<QWidget*>{x.screen()});
    EXPECT_EQ(completionOrder,
              (QStringList{QStringLiteral("/c"), QStringLiteral("/b"), QStringLiteral("/a")}));
    for (const Route& r : old) EXPECT_FALSE(r.completedValue().isValid());
    for (const auto& p : oldScreens) EXPECT_TRUE(gone(p));
    EXPECT_TRUE(x.screen()->isVisible());
}

TEST_F(NavigatorTest, AScreenPopsItselfFromItsOwnButton) {
    nav->pushNamed(QStringLiteral("/a"));
    auto* editor = new QWidget();
    auto* done = new QPushButton(QStringLiteral("Done"), editor);
    done->setObjectName(QStringLiteral("done"));
    (new QVBoxLayout(editor))->addWidget(done);
    // The button is still emitting its signal when pop() runs. This works because the screen is
    // deleted later and not inside the call.
    QObject::connect(done, &QPushButton::clicked, editor,
                     [editor] { Navigator::of(editor)->pop(QStringLiteral("saved")); });
    const Route r = nav->push(editor, QStringLiteral("/editor"));
    auto pending = r.result();

    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("done"), nav.get()), Qt::LeftButton);

    EXPECT_EQ(QCoro::waitFor(pending), QVariant(QStringLiteral("saved")));
    EXPECT_EQ(nav->routeNames(), QStringList{QStringLiteral("/a")});
}

// The pusher resumes inside pop(); what it does next must see a settled stack.
TEST_F(NavigatorTest, APusherThatNavigatesOnResumeSeesTheSettledStack) {
    nav->pushNamed(QStringLiteral("/a"));
    QStringList seen;
    // The navigator and the list are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures live in the lambda object and would die with it.
    auto flow = [](Navigator* n, QStringList* out) -> QCoro::Task<> {
        const QVariant v = co_await n->pushNamed(QStringLiteral("/b")).result();
        *out = n->routeNames();
        if (v.toBool()) n->pushNamed(QStringLiteral("/c"));
    };
    // Runs at once up to the co_await, so "/b" is already on the stack when the next line pops it.
    auto task = flow(nav.get(), &seen);
    nav->pop(true);
    QCoro::waitFor(task);
    // The resumed flow saw only "/a", which means "/b" had left the stack before its waiter was
    // woken. The "/c" it then pushed stays on top.
    EXPECT_EQ(seen, QStringList{QStringLiteral("/a")});
    EXPECT_EQ(nav->routeNames(), (QStringList{QStringLiteral("/a"), QStringLiteral("/c")}));
    EXPECT_EQ(nav->currentScreen()->objectName(), QStringLiteral("screen/c"));
}

TEST_F(NavigatorTest, AScreenDeletedFromOutsideLeavesTheStackAndCompletes) {
    nav->pushNamed(QStringLiteral("/a"));
    const Route b = nav->pushNamed(QStringLiteral("/b"));
    // Goes around pop() entirely. The navigator has to notice the deletion, complete the route and
    // show the screen below.
    delete b.screen();
    EXPECT_TRUE(b.isCompleted());
    EXPECT_EQ(nav->routeNames(), QStringList{QStringLiteral("/a")});
    EXPECT_TRUE(nav->currentScreen()->isVisible());
}

TEST_F(NavigatorTest, AnUnknownRoutePushesNothingAndCompletesAtOnce) {
    nav->pushNamed(QStringLiteral("/a"));
    const Route r = nav->pushNamed(QStringLiteral("/nowhere"));
    EXPECT_FALSE(r.isValid());
    // An invalid route counts as completed, so awaiting the result of a mistyped name returns at
    // once and does not hang.
    EXPECT_TRUE(r.isCompleted());
    EXPECT_FALSE(QCoro::waitFor(r.result()).isValid());
    EXPECT_EQ(nav->routeNames(), QStringList{QStringLiteral("/a")});
    // A failed replacement must leave the current screen alone: "/a" is not taken off first.
    EXPECT_FALSE(nav->replaceNamed(QStringLiteral("/nowhere")).isValid());
    EXPECT_EQ(nav->routeNames(), QStringList{QStringLiteral("/a")});
}

TEST_F(NavigatorTest, RoutesOfADestroyedNavigatorCompleteWithNothing) {
    Navigator::setCurrent(nav.get());
    ASSERT_EQ(Navigator::current(), nav.get());
    nav->pushNamed(QStringLiteral("/a"));
    // The temporary Route is gone after this line, so the waiting task must keep what it needs
    // without the handle or the navigator.
    auto pending = nav->pushNamed(QStringLiteral("/b")).result();
    nav.reset();
    // Destruction clears the global pointer too, so current() never hands out the dead navigator.
    EXPECT_EQ(Navigator::current(), nullptr);
    EXPECT_FALSE(QCoro::waitFor(pending).isValid());
}

TEST_F(NavigatorTest, RouteOfFindsTheScreenHoldingAWidget) {
    nav->pushNamed(QStringLiteral("/a"));
    auto* screen = new QWidget();
    // A child of the screen, so the lookup has to climb the parents to find the route. The label
    // below has no parent and belongs to none.
    auto* inner = new QLabel(screen);
    const Route r = nav->push(screen, QStringLiteral("/held"));
    EXPECT_EQ(nav->routeOf(inner), r);
    EXPECT_EQ(Navigator::of(inner), nav.get());
    QLabel stray;
    EXPECT_FALSE(nav->routeOf(&stray).isValid());
    EXPECT_EQ(Navigator::of(&stray), nullptr);
}

}  // namespace
}  // namespace norix
