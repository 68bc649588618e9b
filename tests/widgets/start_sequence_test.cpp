/*
 * Checks that the start steps run one after another, and that the app entry builds the window only
 * when they are done. Tests replace named steps with coroutines through setHook, then either drive
 * StartSequence::run themselves or call norixAppStart as a host would. The hooks live in static
 * state shared by the whole process, so the fixture resets them before and after each test. A hook
 * has to be set before the sequence starts, and whatever it captures by reference must outlive the
 * run.
 */
#include "app/main/start_sequence.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QMainWindow>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "app/main/norix_app.h"
#include "app/main/splash_screen.h"
#include "app/widgets/completion.h"
#include "app/widgets/navigator.h"
#include "platform/app_entry.h"

// With C linkage the parameter and return types are not part of the symbol, so the linker would
// not notice if this declaration drifted from the definition. Keep the two in step.
extern "C" bool norixAppStart(norix::HostContext* context);

namespace norix {
namespace {

using namespace std::chrono_literals;

class StartSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartSequence::reset();
        SplashScreen::setWaitTime(1h);  // the splash stays put unless a test says otherwise
    }
    void TearDown() override {
        StartSequence::reset();
        SplashScreen::resetHooks();
    }
};

TEST_F(StartSequenceTest, StepsRunInTheirOrderEachAwaitedBeforeTheNext) {
    const QStringList names = StartSequence::stepNames();
    ASSERT_EQ(names,
              (QStringList{
                  QStringLiteral("Lang::load"), QStringLiteral("AppTheme::load"),
                  QStringLiteral("DisplayPrefs::load"), QStringLiteral("FloatingClockPrefs::load"),
                  QStringLiteral("DevicePolicy::init"), QStringLiteral("Session::load"),
                  QStringLiteral("OfflineAccess::load"), QStringLiteral("OfflineAccess::onStart"),
                  QStringLiteral("AppTheme::system"), QStringLiteral("install callbacks")}));
    QStringList log;
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names[i];
        // Steps that take a while, the early ones longest: the order must not
        // come from which finishes first.
        const auto pause = std::chrono::milliseconds((names.size() - i) * 2);
        ASSERT_TRUE(StartSequence::setHook(name, [&log, name, pause]() -> QCoro::Task<> {
            log << name + QStringLiteral(" begins");
            co_await QCoro::sleepFor(pause);
            log << name + QStringLiteral(" ends");
        }));
    }
    // waitFor spins an event loop, which the sleeping steps need for their timers to fire. It also
    // keeps this frame, and so the captured log, alive until the last step has ended.
    QCoro::waitFor(StartSequence::run([&] { log << QStringLiteral("root view"); }));

    QStringList expected;
    for (const QString& n : names)
        expected << n + QStringLiteral(" begins") << n + QStringLiteral(" ends");
    expected << QStringLiteral("root view");
    EXPECT_EQ(log, expected);
}

TEST_F(StartSequenceTest, AFailingStepIsLoggedAndTheStartGoesOn) {
    QStringList ran;
    StartSequence::setHook(StartSequence::kLangLoad, [&]() -> QCoro::Task<> {
        ran << QStringLiteral("lang");
        throw std::runtime_error("language store unreadable");
        // The unreachable co_return makes this lambda a coroutine, so the exception travels inside
        // the task and surfaces when it is awaited. Without it the throw would happen during the
        // call itself, which is the case the offline hook below covers.
        co_return;
    });
    StartSequence::setHook(StartSequence::kSessionLoad, [&]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(1ms);
        ran << QStringLiteral("session");
        throw 7;  // not even an exception type
    });
    // A hook that is not a coroutine and fails before it gives a task.
    StartSequence::setHook(StartSequence::kOfflineAccessLoad,
                           []() -> QCoro::Task<> { throw std::logic_error("no task at all"); });
    StartSequence::setHook(StartSequence::kInstallCallbacks, [&]() -> QCoro::Task<> {
        ran << QStringLiteral("callbacks");
        co_return;
    });
    bool rootRan = false;
    QCoro::waitFor(StartSequence::run([&] { rootRan = true; }));
    // The offline hook records nothing, so the proof that its failure was survived is that the
    // callbacks step, set after it in the order, still ran.
    EXPECT_EQ(ran, (QStringList{QStringLiteral("lang"), QStringLiteral("session"),
                                QStringLiteral("callbacks")}));
    EXPECT_TRUE(rootRan);
}

TEST_F(StartSequenceTest, AnUnknownStepNameIsRefused) {
    EXPECT_FALSE(
        StartSequence::setHook(QStringLiteral("Lang::laod"), []() -> QCoro::Task<> { co_return; }));
}

TEST_F(StartSequenceTest, TheEntryRefusesAMissingWindow) {
    EXPECT_FALSE(norixAppStart(nullptr));
    // A context that exists but has no window set is refused just like a null one.
    HostContext noWindow;
    EXPECT_FALSE(norixAppStart(&noWindow));
}

TEST_F(StartSequenceTest, TheEntryReturnsAtOnceAndFillsTheWindowAfterTheSteps) {
    // The gate holds the session step open for as long as the test likes, so the half-started
    // state can be examined without relying on timing.
    auto gate = Completion<bool>::create();
    StartSequence::setHook(StartSequence::kSessionLoad,
                           [gate]() -> QCoro::Task<> { co_await gate->wait(); });
    StartSequence::setHook(StartSequence::kLangLoad, []() -> QCoro::Task<> {
        throw std::runtime_error("broken");
        co_return;
    });

    QMainWindow window;
    int framesReady = 0;
    {
        HostContext context;
        context.window = &window;
        context.firstFrameReady = [&] { ++framesReady; };
        ASSERT_TRUE(norixAppStart(&context));
    }  // the host's context need not outlive the call

    // Still loading: no root view, nothing shown, no navigator to reach.
    EXPECT_EQ(framesReady, 0);
    EXPECT_EQ(qobject_cast<NorixApp*>(window.centralWidget()), nullptr);
    EXPECT_EQ(Navigator::current(), nullptr);

    // Opening the gate lets the remaining steps run, but they need the event loop, which the wait
    // below provides. The language step has failed by then, so this also shows that a failure does
    // not keep the window empty.
    gate->complete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesReady > 0; }));
    EXPECT_EQ(framesReady, 1);
    auto* root = qobject_cast<NorixApp*>(window.centralWidget());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Navigator::current(), root->navigator());
    EXPECT_EQ(root->navigator()->routeNames(), QStringList{QStringLiteral("/")});
    EXPECT_NE(qobject_cast<SplashScreen*>(root->navigator()->currentScreen()), nullptr);
}

}  // namespace
}  // namespace norix
