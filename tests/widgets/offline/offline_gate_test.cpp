// The offline gate over a running application: the PIN lock and the
// offline-limit screen, what gets through them (nothing), and what is still
// there after the unlock (everything).
#include "app/widgets/offline_gate.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/services/api_service.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_access.h"
#include "app/services/session.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/toast.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/applied_look.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// In milliseconds, like wallClock, so a test can write 73 * kHour for one hour past the limit.
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kStart = 1'700'000'000'000;

// The splash gives way at once to a plain screen, so nothing of it is left
// waiting when a test ends.
void quickSplash() {
    // Both settings are static and outlast a test, so a fixture that calls this puts them back
    // with SplashScreen::resetHooks().
    SplashScreen::setWaitTime(0ms);
    SplashScreen::setRouteChooser(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("/returns"); });
}

bool splashGone(NorixApp* root) {
    // Compares the whole stack and not just its top, so a splash left lying underneath would not
    // pass.
    return QTest::qWaitFor([root] {
        return root->navigator()->routeNames() == QStringList{QStringLiteral("/returns")};
    });
}

// A stand-in for the sale screen: a scan box, a button and a shortcut, each
// counting what reaches it.
class TillStandIn : public QWidget {
  public:
    // The widget gives each kind of input its own trace: text in the box for keys, and a counter
    // each for the click and the shortcut. A test can then tell which of them got through the
    // lock.
    TillStandIn() {
        setObjectName(QStringLiteral("till"));
        auto* col = new QVBoxLayout(this);
        scan = new QLineEdit(this);
        scan->setObjectName(QStringLiteral("scan-box"));
        col->addWidget(scan);
        add = new QPushButton(QStringLiteral("Add"), this);
        // At the left, away from the lock's centred keypad.
        add->setFixedSize(150, 150);
        col->addWidget(add, 0, Qt::AlignLeft);
        connect(add, &QPushButton::clicked, this, [this] { ++clicks; });
        // A shortcut works in the whole window by default, wherever the focus is, but only while
        // its parent widget is visible and enabled. F9 therefore tests more than the keyboard
        // focus does.
        auto* checkout = new QShortcut(QKeySequence(Qt::Key_F9), this);
        connect(checkout, &QShortcut::activated, this, [this] { ++shortcuts; });
    }
    QLineEdit* scan;
    QPushButton* add;
    int clicks = 0;
    int shortcuts = 0;
};

// Puts an OfflineGate around a TillStandIn in a real window, with a signed-in user and clocks that
// are moved by hand. The static value OfflineAccess::gate() drives the view: a test sets it or
// lets a check set it, the gate swaps its lock view in or out, and a correct PIN brings it back to
// none. Call openWindow() before the helpers that look widgets up.
class OfflineGateTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        fakes::installFakePlatform();
        platform::Registry::set<platform::SecureStorage>(secure);
        OfflineAccess::resetForTests();
        // Set after resetForTests(), and read through the field at each call, so that adding to
        // monotonic passes time for the auto-lock.
        OfflineAccess::monotonicNow = [this] { return monotonic; };
        DevicePolicy::clock = [this] { return wallClock; };
        // Messages must outlast the locked stretch of a test; with the usual four seconds one
        // could expire before it is looked for.
        MessageBarHost::setDefaultDuration(60s);
        signIn();
        // The lock shows this name above the keypad.
        awaitTask(Session::save(Json{{"id", 1}, {"name", "Amina Juma"}}));
    }
    void TearDown() override {
        // The window goes before the statics are wiped, so no gate is left reacting to the reset.
        window.reset();
        OfflineAccess::resetForTests();
        MessageBarHost::setDefaultDuration(4000ms);
        ApiFixture::TearDown();
    }

    void openWindow() {
        window = std::make_unique<QMainWindow>();
        window->resize(1000, 700);
        till = new TillStandIn();
        // The window owns the gate, which holds the till. Each call builds a new pair, so pointers
        // taken before an earlier window.reset() are no longer valid. The callback only counts its
        // runs and signs nobody in.
        gate = new OfflineGate(
            till,
            [this]() -> QCoro::Task<> {
                ++signInAgainRuns;
                co_return;
            },
            nullptr);
        window->setCentralWidget(gate);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void lockWithPin(const QString& pin = QStringLiteral("1357")) {
        // The PIN is stored first, so the lock has something to check against. Setting the gate
        // directly stands in for the auto-lock, which has tests of its own further down.
        awaitTask(OfflineAccess::setPin(pin));
        OfflineAccess::gate().set(Gate::pin);
    }
    template <class T = QWidget>
    T* key(const QString& name) {
        return requireByKey<T>(name, window.get());
    }
    bool shown(const QString& name) {
        QWidget* w = findByKey(name, window.get());
        return w && w->isVisible();
    }
    void tap(const QString& name) { QTest::mouseClick(key(name), Qt::LeftButton); }
    void typePin(const QString& digits) {
        // Presses the buttons of the keypad one by one, because the lock takes no digits from the
        // keyboard.
        for (const QChar d : digits) tap(QStringLiteral("pin-key-") + d);
    }
    // The lock gives out how many digits are in, not which ones.
    int dots() { return key(QStringLiteral("pin-dots"))->property("filled").toInt(); }
    // Null when nothing is locked and also when the view is the expired screen.
    PinLock* pinLock() { return qobject_cast<PinLock*>(gate->lockView()); }
    bool waitIdle() {
        // A lock that has gone counts as idle too, since a correct PIN removes the view that would
        // have reported it.
        return QTest::qWaitFor([this] { return !pinLock() || !pinLock()->busy(); });
    }
    QString message() { return key<QLabel>(QStringLiteral("pin-message"))->text(); }
    QList<MessageBar*> visibleBars() {
        QList<MessageBar*> out;
        // Bars held back by the lock still exist as widgets, so the hidden ones have to be sorted
        // out.
        for (auto* b : findAllByKey<MessageBar>(QStringLiteral("message-bar"), window.get()))
            if (b->isVisible()) out.append(b);
        return out;
    }

    std::unique_ptr<QMainWindow> window;
    TillStandIn* till = nullptr;
    OfflineGate* gate = nullptr;
    int signInAgainRuns = 0;
    // The auto-lock goes by this clock and the offline limit by wallClock, so a test can pass time
    // for one without touching the other.
    OfflineAccess::MonotonicTime monotonic{1'000'000'000};
    qint64 wallClock = kStart;
};

TEST_F(OfflineGateTest, KeysClicksAndShortcutsWhileLockedReachNothingAndTheTillIsIntactAfter) {
    openWindow();
    till->scan->setFocus();
    QTest::keyClicks(till->scan, QStringLiteral("12"));
    ASSERT_EQ(QApplication::focusWidget(), till->scan);
    // Worked out before the lock, while the till is still laid out on screen. The later click goes
    // to the native window at this point, so Qt itself finds the receiver, as with a real finger.
    const QPoint addInWindow = till->add->mapTo(window.get(), till->add->rect().center());

    lockWithPin();
    ASSERT_TRUE(shown(QStringLiteral("pin-lock")));
    EXPECT_FALSE(till->isVisible());

    // A barcode scanner acting as a keyboard, a shortcut and a click.
    QTest::keyClicks(till->scan, QStringLiteral("4006381333931"));
    QTest::keyClick(till->scan, Qt::Key_Return);
    QTest::keyClick(window.get(), Qt::Key_F9);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, addInWindow);
    // Digits typed on the keyboard do not enter the PIN either.
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(),
                     QStringLiteral("1357"));
    // The keys were sent straight to the hidden box, which is harsher than a scanner that follows
    // the focus, and yet the text stays at 12.
    EXPECT_EQ(till->scan->text(), QStringLiteral("12"));
    EXPECT_EQ(till->shortcuts, 0);
    EXPECT_EQ(till->clicks, 0);
    // The four keyboard digits were the right PIN. If the lock took them in, four dots would be
    // filled here.
    EXPECT_EQ(dots(), 0);
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);

    typePin(QStringLiteral("1357"));
    tap(QStringLiteral("pin-unlock"));
    ASSERT_TRUE(QTest::qWaitFor([] { return OfflineAccess::gate().value() == Gate::none; }));
    EXPECT_TRUE(till->isVisible());
    EXPECT_EQ(gate->lockView(), nullptr);
    EXPECT_EQ(till->scan->text(), QStringLiteral("12"));
    // The focus has to come back by itself, with the cursor where it was: the 3 then lands behind
    // 12 and makes 123.
    EXPECT_EQ(QApplication::focusWidget(), till->scan);
    QTest::keyClicks(till->scan, QStringLiteral("3"));
    EXPECT_EQ(till->scan->text(), QStringLiteral("123"));
}

TEST_F(OfflineGateTest, DialogsOpenBeforeOrBehindTheLockStayHiddenUntilTheUnlock) {
    openWindow();
    auto* before = new QDialog(window.get());
    auto* field = new QLineEdit(before);
    before->open();
    QTest::keyClicks(field, QStringLiteral("ab"));
    ASSERT_TRUE(before->isVisible());

    lockWithPin();
    EXPECT_FALSE(before->isVisible());
    QTest::keyClicks(field, QStringLiteral("cd"));
    EXPECT_EQ(field->text(), QStringLiteral("ab"));

    // Opened by something running behind the lock.
    auto* behind = new QDialog(window.get());
    behind->open();
    // Gives the event loop a turn, so that the gate can notice the new dialog and hide it.
    QTest::qWait(20);
    EXPECT_FALSE(behind->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("pin-lock")));

    // One closed meanwhile does not come back.
    auto* closed = new QDialog(window.get());
    closed->open();
    QTest::qWait(20);
    // Rejected while hidden. The gate must drop it from what it will show again, or the unlock
    // would bring a finished dialog back.
    closed->reject();

    typePin(QStringLiteral("1357"));
    tap(QStringLiteral("pin-unlock"));
    ASSERT_TRUE(QTest::qWaitFor([] { return OfflineAccess::gate().value() == Gate::none; }));
    EXPECT_TRUE(before->isVisible());
    EXPECT_TRUE(behind->isVisible());
    EXPECT_FALSE(closed->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
}

TEST_F(OfflineGateTest, ASignOutFromTheLockDoesNotBringTheOldDialogsBack) {
    openWindow();
    auto* before = new QDialog(window.get());
    before->open();
    bool rejected = false;
    QObject::connect(before, &QDialog::rejected, [&] { rejected = true; });
    lockWithPin();
    ASSERT_FALSE(before->isVisible());
    // The session is cleared before the gate opens. With no user left, opening must not show
    // dialogs that belonged to the old one.
    awaitTask(Session::clear());
    OfflineAccess::gate().set(Gate::none);
    EXPECT_FALSE(before->isVisible());
    // The dialog is rejected and not merely left hidden, so code waiting for its result gets an
    // end.
    EXPECT_TRUE(rejected);
}

TEST_F(OfflineGateTest, TheSixthDigitSubmitsAtOnceAndPressesDuringTheCheckAreIgnored) {
    openWindow();
    // A record with many iterations, so the check surely runs while the
    // next key is pressed.
    const QByteArray salt = "0123456789abcdef";
    constexpr int kSlow = 300000;
    // Written straight to the store, because the test needs an iteration count of its own. That
    // bypasses setPin(), so hasPin has to be set by hand below.
    awaitTask(secure->write(
        OfflineAccess::kPinKey,
        OfflinePinRecord{salt, kSlow, OfflineAccess::hash(QStringLiteral("135790"), salt, kSlow)}
            .toJson()));
    OfflineAccess::hasPin = true;
    OfflineAccess::gate().set(Gate::pin);
    // Five digits could still be the start of a six-digit PIN, so nothing is checked yet and no
    // failure is counted.
    typePin(QStringLiteral("12345"));
    EXPECT_EQ(dots(), 5);
    EXPECT_EQ(OfflineAccess::fails, 0);
    tap(QStringLiteral("pin-key-6"));
    // Holds only while the hash is being worked out, which the high iteration count stretches.
    ASSERT_TRUE(pinLock()->busy());
    tap(QStringLiteral("pin-key-7"));  // during the check
    ASSERT_TRUE(waitIdle());
    // One failure, for 123456. The 7 was neither kept for the next try nor counted: the dots are
    // back at zero, and 4 of the 5 attempts are left.
    EXPECT_EQ(OfflineAccess::fails, 1);
    EXPECT_EQ(dots(), 0);
    EXPECT_EQ(message(), QStringLiteral("Wrong PIN. 4 attempts left"));

    // The right PIN has six digits too, so the lock opens without a tap on the unlock button.
    typePin(QStringLiteral("135790"));
    ASSERT_TRUE(QTest::qWaitFor([] { return OfflineAccess::gate().value() == Gate::none; }));
}

TEST_F(OfflineGateTest, UnlockNeedsFourDigitsAndDeleteTakesTheLastOne) {
    openWindow();
    lockWithPin();
    EXPECT_EQ(key<QLabel>(QStringLiteral("pin-title"))->text(), QStringLiteral("Enter your PIN"));
    EXPECT_EQ(key<QLabel>(QStringLiteral("pin-name"))->text(), QStringLiteral("Amina Juma"));
    typePin(QStringLiteral("135"));
    // PINs have 4 to 6 digits: at three the button is off, the fourth turns it on, and deleting
    // one turns it off again.
    EXPECT_FALSE(key(QStringLiteral("pin-unlock"))->isEnabled());
    typePin(QStringLiteral("7"));
    EXPECT_TRUE(key(QStringLiteral("pin-unlock"))->isEnabled());
    tap(QStringLiteral("pin-key-delete"));
    EXPECT_EQ(dots(), 3);
    EXPECT_FALSE(key(QStringLiteral("pin-unlock"))->isEnabled());
}

TEST_F(OfflineGateTest, TheFourthFailureLeavesOneAttemptTheFifthTakesTheKeypadAwayForGood) {
    openWindow();
    lockWithPin();
    for (int i = 1; i <= 4; ++i) {
        typePin(QStringLiteral("0000"));
        // A four-digit try needs the button, as only the sixth digit submits by itself. Each check
        // must end before the next digits, since keys pressed during it are dropped.
        tap(QStringLiteral("pin-unlock"));
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_EQ(message(), QStringLiteral("Wrong PIN. 1 attempts left"));
    typePin(QStringLiteral("0000"));
    tap(QStringLiteral("pin-unlock"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(message(), QStringLiteral("Too many wrong PINs."));
    // Kept as a lambda because the same form must show twice: right after the fifth failure and
    // again after a restart.
    auto lockedForm = [this] {
        EXPECT_EQ(key<QLabel>(QStringLiteral("pin-title"))->text(),
                  QStringLiteral("Sign in again"));
        EXPECT_TRUE(shown(QStringLiteral("pin-locked-note")));
        EXPECT_FALSE(shown(QStringLiteral("pin-unlock")));
        for (int d = 0; d <= 9; ++d) EXPECT_FALSE(shown(QStringLiteral("pin-key-%1").arg(d)));
        EXPECT_TRUE(shown(QStringLiteral("pin-sign-in-again")));
    };
    lockedForm();

    // A restart keeps the count, and with it the locked form.
    window.reset();
    // Wipes the memory as the end of the process would; load() and onStart() then work from the
    // store alone. A count held only in memory would give five new attempts here.
    OfflineAccess::resetForTests();
    awaitTask(OfflineAccess::load());
    awaitTask(OfflineAccess::onStart());
    openWindow();
    lockedForm();
    tap(QStringLiteral("pin-sign-in-again"));
    EXPECT_EQ(signInAgainRuns, 1);
}

TEST_F(OfflineGateTest, AMessageArrivingWhileLockedWaitsForTheUnlock) {
    openWindow();
    toast(till, QStringLiteral("Showing before"));
    ASSERT_EQ(visibleBars().size(), 1);
    lockWithPin();
    EXPECT_TRUE(visibleBars().isEmpty());
    // Arrives second, so it has to wait behind the first message as well as behind the lock.
    toast(till, QStringLiteral("Sale saved on this phone"));
    QTest::qWait(20);
    EXPECT_TRUE(visibleBars().isEmpty());

    typePin(QStringLiteral("1357"));
    tap(QStringLiteral("pin-unlock"));
    ASSERT_TRUE(QTest::qWaitFor([] { return OfflineAccess::gate().value() == Gate::none; }));
    ASSERT_EQ(visibleBars().size(), 1);
    // The earlier message comes back first, since the lock hid it without using it up. Dismissing
    // it then lets the queued one through.
    EXPECT_EQ(visibleBars().first()->text(), QStringLiteral("Showing before"));
    MessageBarHost::forView(till)->dismissCurrent();
    ASSERT_EQ(visibleBars().size(), 1);
    EXPECT_EQ(visibleBars().first()->text(), QStringLiteral("Sale saved on this phone"));
}

TEST_F(OfflineGateTest, TheFingerprintKeyShowsOnlyWithBiometricsAndAsksOnceByItself) {
    auto& auth = fakes::fake<fakes::FakeLocalAuth>();
    openWindow();
    lockWithPin();
    // The key is not there at all, rather than hidden, and the lock made no request of its own.
    EXPECT_EQ(findByKey(QStringLiteral("pin-key-biometric"), window.get()), nullptr);
    QTest::qWait(20);
    EXPECT_TRUE(auth.requests.isEmpty());

    // Opened and locked again, because the setting is changed here while no lock is up and the new
    // lock then starts with biometrics on.
    OfflineAccess::gate().set(Gate::none);
    awaitTask(OfflineAccess::setBiometric(true));
    // Staged before the lock appears, since the lock asks by itself as soon as it is up.
    auth.answer = {false, QStringLiteral("cancelled")};
    OfflineAccess::gate().set(Gate::pin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.requests.size() == 1; }));
    EXPECT_EQ(auth.requests.first().prompt, QStringLiteral("Unlock NORIX POS"));
    // Leaves time for a second automatic request. One must not follow a cancelled prompt, or the
    // user could not get to the keypad.
    QTest::qWait(20);
    EXPECT_EQ(auth.requests.size(), 1);
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);

    auth.answer = {true, {}};
    // Asking once applies to the automatic prompt only; the key asks again whenever it is tapped.
    tap(QStringLiteral("pin-key-biometric"));
    ASSERT_TRUE(QTest::qWaitFor([] { return OfflineAccess::gate().value() == Gate::none; }));
    EXPECT_TRUE(till->isVisible());
}

TEST_F(OfflineGateTest, PastTheLimitWithNoAnswerTheExpiredScreenShowsAnyAnswerKeepsItAway) {
    openWindow();
    DevicePolicy::markOnline();
    // One hour past the 72 that the policy allows.
    wallClock += 73 * kHour;
    // Even an error is an answer and shows that the server can be reached, so the expired screen
    // stays away. It does not renew the contact, though: the next check, at the same clock time,
    // still finds the limit passed.
    backend.answerJson("GET", "/auth/user", 500, Json{{"message", "down"}});
    awaitTask(OfflineAccess::checkExpiry());
    EXPECT_FALSE(shown(QStringLiteral("offline-expired")));

    backend.answer("GET", "/auth/user", Answer::dropped());
    awaitTask(OfflineAccess::checkExpiry());
    ASSERT_TRUE(shown(QStringLiteral("offline-expired")));
    EXPECT_FALSE(till->isVisible());
    EXPECT_TRUE(key<QLabel>(QStringLiteral("expired-text"))
                    ->text()
                    .startsWith(QStringLiteral("This phone has worked offline for more than 72 "
                                               "hours. Connect once")));

    tap(QStringLiteral("expired-retry"));
    // While the retry runs the button is off, so a second tap cannot start another check; it comes
    // back with the failure message.
    EXPECT_FALSE(key(QStringLiteral("expired-retry"))->isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("expired-retry-busy")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shown(QStringLiteral("expired-failed")); }));
    EXPECT_EQ(key<QLabel>(QStringLiteral("expired-failed"))->text(),
              QStringLiteral("Still no connection."));
    EXPECT_TRUE(key(QStringLiteral("expired-retry"))->isEnabled());

    // A proper answer opens the gate directly, with no PIN in between, as none is set in this
    // test.
    backend.answerJson("GET", "/auth/user", 200, Json{{"id", 1}});
    tap(QStringLiteral("expired-retry"));
    ASSERT_TRUE(QTest::qWaitFor([] { return OfflineAccess::gate().value() == Gate::none; }));
    EXPECT_TRUE(till->isVisible());
}

TEST_F(OfflineGateTest, ALateExpiryCheckLeavesThePinLockInPlace) {
    openWindow();
    awaitTask(OfflineAccess::setPin(QStringLiteral("1357")));
    DevicePolicy::markOnline();
    wallClock += 73 * kHour;
    // The delay keeps the check under way while the PIN lock goes up in the next steps.
    backend.answer("GET", "/auth/user", Answer::dropped(200));
    auto check = OfflineAccess::checkExpiry();
    OfflineAccess::gate().set(Gate::pin);
    // A guarded pointer turns null if its widget is destroyed, so the comparison below also
    // notices a lock that was torn down and rebuilt.
    QPointer<QWidget> lock = gate->lockView();
    awaitTask(std::move(check));
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::pin);
    EXPECT_EQ(gate->lockView(), lock.data());
    EXPECT_TRUE(shown(QStringLiteral("pin-lock")));
}

TEST_F(OfflineGateTest, TheLockViewsFollowTheLanguage) {
    openWindow();
    lockWithPin();
    awaitTask(Lang::set(QStringLiteral("sw")));
    // Called by hand because this window holds the bare gate without the application around it.
    // The texts are set when the view is built, so a new language needs a new view.
    gate->rebuildLock();
    EXPECT_EQ(key<QLabel>(QStringLiteral("pin-title"))->text(), QStringLiteral("Weka PIN yako"));
    EXPECT_EQ(key<QPushButton>(QStringLiteral("pin-unlock"))->text(), QStringLiteral("Fungua"));
}

// ---- the main window's state drives the auto-lock ----

class LifecycleTest : public OfflineGateTest {
  protected:
    void SetUp() override {
        OfflineGateTest::SetUp();
        // The hooks are static, so this takes away what an earlier test may have put there before
        // the new application can call them.
        NorixApp::resetLifecycleHooks();
        quickSplash();
        appWindow = std::make_unique<QMainWindow>();
        appWindow->resize(1000, 700);
        root = new NorixApp();
        appWindow->setCentralWidget(root);
        appWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(appWindow.get()));
        // Waits the splash out, so that its change of screen does not fall into the middle of a
        // test.
        ASSERT_TRUE(splashGone(root));
    }
    void TearDown() override {
        // A test's hooks may hold its own locals, gone by now, while the
        // window hides once more as it goes: the hooks go first.
        NorixApp::resetLifecycleHooks();
        appWindow.reset();
        SplashScreen::resetHooks();
        OfflineGateTest::TearDown();
    }
    std::unique_ptr<QMainWindow> appWindow;
    NorixApp* root = nullptr;
};

TEST_F(LifecycleTest, AMinimisedOrHiddenWindowIsAwayAFocusLostToADialogIsNot) {
    int backgrounds = 0;
    int resumes = 0;
    // Counters take the place of the usual hooks, so this test looks only at when they are called
    // and nothing locks.
    NorixApp::onBackground = [&] { ++backgrounds; };
    NorixApp::onResume = [&] { ++resumes; };

    auto* dialog = new QDialog(appWindow.get());
    dialog->open();
    QTest::qWait(20);
    dialog->reject();
    // An open dialog takes the focus from the main window, but that is not going away: otherwise
    // each question to the user would start the auto-lock's clock.
    EXPECT_EQ(backgrounds, 0);

    appWindow->showMinimized();
    EXPECT_EQ(backgrounds, 1);
    appWindow->showNormal();
    EXPECT_EQ(resumes, 1);
    appWindow->hide();
    // Minimising and hiding count as one departure each, and each return as one resume, so the
    // numbers stay in step.
    EXPECT_EQ(backgrounds, 2);
    appWindow->show();
    EXPECT_EQ(resumes, 2);
}

TEST_F(LifecycleTest, AwayFiveMinutesLocksAwayFourFiftyNineDoesNot) {
    awaitTask(OfflineAccess::setPin(QStringLiteral("1357")));
    ASSERT_EQ(root->gate()->lockView(), nullptr);

    appWindow->showMinimized();
    // Time moves while the window is down, between the departure and the return that the auto-lock
    // compares. One second short of five minutes must not lock.
    monotonic += 4min + 59s;
    appWindow->showNormal();
    // The lock could come a little later than the return, so the test waits before it says that
    // there is none.
    QTest::qWait(20);
    EXPECT_EQ(OfflineAccess::gate().value(), Gate::none);
    EXPECT_EQ(root->gate()->lockView(), nullptr);

    appWindow->showMinimized();
    // Exactly five minutes is already enough.
    monotonic += 5min;
    appWindow->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([] { return OfflineAccess::gate().value() == Gate::pin; }));
    EXPECT_NE(qobject_cast<PinLock*>(root->gate()->lockView()), nullptr);
    EXPECT_FALSE(root->navigator()->isVisible());
}

// ---- the start ----

class StartBehindTheLockTest : public OfflineGateTest {
  protected:
    void SetUp() override {
        OfflineGateTest::SetUp();
        StartSequence::reset();
        resetSignInOnce();
        quickSplash();
        // What a previous run left: a session and its settings.
        OfflineAccess::resetForTests();
        // The reset above also wipes the clock that the base fixture set, so it is put in again.
        OfflineAccess::monotonicNow = [this] { return monotonic; };
        // Empties only the copy in memory. The saved session stays in the store, and the start has
        // to find it there.
        Session::user().set(Json::object());
    }
    void TearDown() override {
        appWindow.reset();
        StartSequence::reset();
        SplashScreen::resetHooks();
        resetSignInOnce();
        // The start may leave a callback that refers to its own window, so it is cleared before
        // the base fixture goes on.
        ApiService::onSessionEnded = nullptr;
        OfflineGateTest::TearDown();
    }
    void start() {
        installStartSteps();
        appWindow = std::make_unique<QMainWindow>();
        appWindow->resize(1000, 700);
        QMainWindow* w = appWindow.get();
        std::function<void()> runRoot = [this, w] {
            root = new NorixApp();
            w->setCentralWidget(root);
            w->show();
            // Sampled the moment the window is first shown. A later look could not tell a lock
            // that was there from the start from one that came up after the till had been visible.
            gateAtFirstScreen = OfflineAccess::gate().value();
        };
        // Runs the installed steps and the root function together, so the test depends on the
        // order the sequence gives them and not on one of its own.
        awaitTask(StartSequence::run(std::move(runRoot)));
        ASSERT_TRUE(splashGone(root));
    }
    std::unique_ptr<QMainWindow> appWindow;
    NorixApp* root = nullptr;
    Gate gateAtFirstScreen = Gate::none;
};

TEST_F(StartBehindTheLockTest, ASignedInUserWithAPinStartsBehindThePinLock) {
    awaitTask(OfflineAccess::setPin(QStringLiteral("1357")));
    // Leaves the PIN in the store alone, as after a restart, so the lock can only come from what
    // the start loads.
    OfflineAccess::resetForTests();
    start();
    EXPECT_EQ(gateAtFirstScreen, Gate::pin);
    ASSERT_NE(qobject_cast<PinLock*>(root->gate()->lockView()), nullptr);
    EXPECT_TRUE(root->gate()->lockView()->isVisible());
    EXPECT_FALSE(root->navigator()->isVisible());
}

TEST_F(StartBehindTheLockTest, WithoutAPinTheFirstScreenShowsWhileTheLimitIsChecked) {
    DevicePolicy::markOnline();
    wallClock += 73 * kHour;
    // The delay lets the first screen appear while the check is still waiting. The start must not
    // be held up by a slow network, and the expired screen takes over once the request is dropped.
    backend.answer("GET", "/auth/user", Answer::dropped(300));
    // No contact at all: the first screen's own load gets no answer either.
    backend.answer("GET", "/returns", Answer::dropped());
    start();
    EXPECT_EQ(gateAtFirstScreen, Gate::none);
    EXPECT_TRUE(QTest::qWaitFor([this] {
        // A null lock view casts to null, so the wait simply goes on until the expired screen is
        // there.
        return qobject_cast<Expired*>(root ? root->gate()->lockView() : nullptr) != nullptr;
    }));
}

TEST_F(OfflineGateTest, ThePadsDeleteIconReadsOnItsKeyInBothThemes) {
    testing::AppliedLook look;
    openWindow();
    lockWithPin();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        look.use(dark);
        // Colours are settled when the view is built, so it is built anew under each theme.
        pinLock()->buildView();
        // Delivers the pending deletions of the old keys now. Otherwise the lookup below could
        // find a key that still wears the previous theme.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* del = key<QPushButton>(QStringLiteral("pin-key-delete"));
        const QImage shot = del->grab().toImage();
        // Near the left edge at half height, where there is key surface and no icon, so this is
        // the colour the icon has to stand out from.
        const QColor fill = shot.pixelColor(6, shot.height() / 2);
        EXPECT_GE(testing::inkContrast(del->icon().pixmap(28, 28), fill), 4.5);
    }
}

}  // namespace
}  // namespace norix
