// The offline access settings screen, driven through its real PIN dialogs.
#include "app/screens/offline/offline_access_screen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_access.h"
#include "app/services/tasks.h"
#include "app/widgets/message_bar.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// One hour in milliseconds, the unit of wallClock: 60 x 60 x 1000.
constexpr qint64 kHour = 3'600'000;

// Opens the real screen over a key store that a test can read, empty or make refuse writes.
// OfflineAccess keeps its state in statics, so it is wiped before and after a test. State the
// screen should find on opening, such as a PIN or an enrolled finger, is put in place before
// open(); flows then go through run(), which answers their dialogs and collects the messages.
class OfflineAccessScreenTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        fakes::installFakePlatform();
        // Registered after the fake platform, so that the store in use is the fixture's own and
        // the tests can look into it.
        platform::Registry::set<platform::SecureStorage>(secure);
        OfflineAccess::resetForTests();
        // The lambda reads the field at each call, so a test moves time by changing wallClock
        // instead of waiting.
        DevicePolicy::clock = [this] { return wallClock; };
        // Long enough that a message is still up when run() comes to read it; TearDown puts the
        // usual four seconds back.
        MessageBarHost::setDefaultDuration(60s);
    }
    void TearDown() override {
        // The window goes first, while the state its screen works with is still in place.
        window.reset();
        OfflineAccess::resetForTests();
        MessageBarHost::setDefaultDuration(4000ms);
        AppFixture::TearDown();
    }

    void open() {
        window = std::make_unique<QMainWindow>();
        window->resize(900, 800);
        screen = new OfflineAccessScreen();
        // The window owns the screen from here on. After window.reset() the raw pointer is stale
        // until the next open().
        window->setCentralWidget(screen);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(10);  // the biometric question answered
    }
    // False both for a widget that does not exist and for one that is hidden, so a test need not
    // know which way the screen leaves a row out.
    bool shown(const QString& name) {
        QWidget* w = findByKey(name, window.get());
        return w && w->isVisible();
    }
    QString text(const QString& name) { return requireByKey<QLabel>(name, window.get())->text(); }

    QDialog* pinDialog() {
        // The wait runs the event loop, which lets a flow get as far as its next dialog. The
        // search has no starting window because the dialog is a window of its own.
        if (!QTest::qWaitFor([] {
                auto* d = findByKey<QDialog>(QStringLiteral("pin-dialog"));
                return d && d->isVisible();
            }))
            return nullptr;
        return findByKey<QDialog>(QStringLiteral("pin-dialog"));
    }
    // Answers the PIN dialog that comes up: typed text, or nothing to cancel.
    void answer(const std::optional<QString>& typed) {
        QDialog* d = pinDialog();
        ASSERT_NE(d, nullptr);
        // No value means cancel. An empty string would be something else: OK pressed on an empty
        // field.
        if (!typed) {
            QTest::mouseClick(requireByKey(QStringLiteral("pin-dialog-cancel"), d), Qt::LeftButton);
            return;
        }
        QTest::keyClicks(requireByKey(QStringLiteral("pin-dialog-input"), d), *typed);
        QTest::mouseClick(requireByKey(QStringLiteral("pin-dialog-ok"), d), Qt::LeftButton);
    }
    // Runs a flow, answering its dialogs in turn, and gives the message bars
    // it showed.
    QStringList run(QCoro::Task<> flow, const std::vector<std::optional<QString>>& answers) {
        bool done = false;
        // Wraps the flow to note its end. The flow is moved into the coroutine's own frame by the
        // parameter, and the flag is a reference to a local of run(), hence the wait for it below.
        auto watched = [](QCoro::Task<> f, bool& d) -> QCoro::Task<> {
            co_await std::move(f);
            d = true;
        };
        startDetached(watched(std::move(flow), done), QStringLiteral("flow"));
        // There must be exactly as many answers as dialogs. One too few leaves the flow hanging
        // until the wait below gives up; one too many waits for a dialog that does not come.
        for (const auto& a : answers) answer(a);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
        QStringList said;
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        // Dismissing a bar brings up the one queued behind it, so the loop gathers the texts in
        // order and leaves the host empty for the next run.
        while (MessageBar* bar = host->currentBar()) {
            said << bar->text();
            host->dismissCurrent();
        }
        return said;
    }
    void storePin(const QString& pin) { awaitTask(OfflineAccess::setPin(pin)); }

    std::unique_ptr<QMainWindow> window;
    OfflineAccessScreen* screen = nullptr;
    qint64 wallClock = 1'700'000'000'000;
};

TEST_F(OfflineAccessScreenTest, WithoutAPinOnlyThePinRowShowsASavedPinBringsTheRest) {
    auto& auth = fakes::fake<fakes::FakeLocalAuth>();
    // Set before open(), because the screen asks about biometrics as it comes up.
    auth.available = true;
    auth.enrolled = {platform::BiometricKind::Fingerprint};
    open();
    EXPECT_EQ(text(QStringLiteral("offline-title")), QStringLiteral("Offline access and security"));
    EXPECT_EQ(text(QStringLiteral("offline-pin-title")), QStringLiteral("Set a PIN"));
    EXPECT_EQ(text(QStringLiteral("offline-pin-subtitle")),
              QStringLiteral("Not set: anyone holding this phone can open the app."));
    EXPECT_FALSE(shown(QStringLiteral("offline-remove-pin")));
    EXPECT_FALSE(shown(QStringLiteral("offline-biometric")));
    EXPECT_FALSE(shown(QStringLiteral("offline-autolock")));

    // The leading zero matters: a PIN is text, and as a number 0123 would shrink to three digits.
    // The check below uses the same four characters.
    EXPECT_EQ(run(screen->setPin(), {QStringLiteral("0123"), QStringLiteral("0123")}),
              QStringList{QStringLiteral("PIN saved.")});
    EXPECT_TRUE(awaitTask(OfflineAccess::checkPin(QStringLiteral("0123"))));
    // No reopening in between: the same screen has to rebuild its rows once the PIN is stored.
    EXPECT_EQ(text(QStringLiteral("offline-pin-title")), QStringLiteral("Change PIN"));
    EXPECT_EQ(text(QStringLiteral("offline-pin-subtitle")),
              QStringLiteral("The app asks for it when it opens."));
    EXPECT_TRUE(shown(QStringLiteral("offline-remove-pin")));
    EXPECT_TRUE(shown(QStringLiteral("offline-biometric")));
    EXPECT_TRUE(shown(QStringLiteral("offline-autolock")));
}

TEST_F(OfflineAccessScreenTest, TheBiometricSwitchNeedsADeviceThatOffersIt) {
    storePin(QStringLiteral("1357"));
    open();
    EXPECT_FALSE(shown(QStringLiteral("offline-biometric")));
    // The auto-lock row shows that the PIN was found, so the absent switch is down to the device,
    // which here offers no biometrics.
    EXPECT_TRUE(shown(QStringLiteral("offline-autolock")));
}

TEST_F(OfflineAccessScreenTest, EachRefusalOfTheSetFlowSaysWhyAndStoresNothing) {
    // With a PIN stored, the flow asks for the current one first, so the first answer means
    // something different in those cases. Cancelling the first question ends the flow in silence,
    // while cancelling the repeat counts as two PINs that differ.
    const struct {
        const char* what;
        bool withPin;
        std::vector<std::optional<QString>> answers;
        QStringList said;
    } cases[] = {
        {"cancelled", false, {std::nullopt}, {}},
        {"too short", false, {QStringLiteral("123")}, {QStringLiteral("A PIN is 4 to 6 digits.")}},
        {"not digits",
         false,
         {QStringLiteral("12a4")},
         {QStringLiteral("A PIN is 4 to 6 digits.")}},
        {"second differs",
         false,
         {QStringLiteral("1234"), QStringLiteral("1235")},
         {QStringLiteral("The two PINs are not the same.")}},
        {"second cancelled",
         false,
         {QStringLiteral("1234"), std::nullopt},
         {QStringLiteral("The two PINs are not the same.")}},
        {"wrong current PIN",
         true,
         {QStringLiteral("0000")},
         {QStringLiteral("That PIN is not right.")}},
        {"current cancelled", true, {std::nullopt}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both halves are needed: the store holds the PIN record and the statics hold what was
        // loaded from it. Clearing one alone would carry a PIN over into the next case.
        secure->clear();
        OfflineAccess::resetForTests();
        if (c.withPin) storePin(QStringLiteral("1357"));
        // Empty when no PIN was stored, so one comparison covers both kinds of case: nothing was
        // written, or the old record was left untouched.
        const QString before = secure->values().value(OfflineAccess::kPinKey);
        open();
        EXPECT_EQ(run(screen->setPin(), c.answers), c.said);
        EXPECT_EQ(secure->values().value(OfflineAccess::kPinKey), before);
        window.reset();
    }
}

TEST_F(OfflineAccessScreenTest, ChangingThePinAsksForTheCurrentOneFirst) {
    storePin(QStringLiteral("1357"));
    open();
    // Three dialogs in turn: the current PIN, the new one, and the new one again. The new one has
    // six digits, the longest allowed.
    EXPECT_EQ(run(screen->setPin(),
                  {QStringLiteral("1357"), QStringLiteral("246800"), QStringLiteral("246800")}),
              QStringList{QStringLiteral("PIN saved.")});
    EXPECT_TRUE(awaitTask(OfflineAccess::checkPin(QStringLiteral("246800"))));
}

TEST_F(OfflineAccessScreenTest, ARefusedWriteSaysSoAndShowsWhatIsHeld) {
    open();
    secure->setRefuseWrites(true);
    EXPECT_EQ(run(screen->setPin(), {QStringLiteral("1357"), QStringLiteral("1357")}),
              QStringList{QStringLiteral("Could not save. Try again.")});
    // The PIN must not count as set in memory when the store refused it, or the screen would offer
    // to change a PIN that does not exist.
    EXPECT_FALSE(OfflineAccess::hasPin);
    EXPECT_EQ(text(QStringLiteral("offline-pin-title")), QStringLiteral("Set a PIN"));
}

TEST_F(OfflineAccessScreenTest, RemovingThePinSaysWhatHappened) {
    storePin(QStringLiteral("1357"));
    // Switched on beforehand, so that finding it off at the end shows that removing the PIN took
    // the biometric unlock with it.
    awaitTask(OfflineAccess::setBiometric(true));
    open();
    EXPECT_EQ(run(screen->removePin(), {QStringLiteral("2468")}),
              QStringList{QStringLiteral("That PIN is not right.")});
    EXPECT_EQ(run(screen->removePin(), {std::nullopt}), QStringList{});

    // The PIN typed next is the right one, so the failure can only come from the store. PIN and
    // title must then stay as they were, which also leaves a PIN for the last step to remove.
    secure->setRefuseWrites(true);
    EXPECT_EQ(run(screen->removePin(), {QStringLiteral("1357")}),
              QStringList{QStringLiteral("Could not save. Try again.")});
    EXPECT_TRUE(OfflineAccess::hasPin);
    EXPECT_EQ(text(QStringLiteral("offline-pin-title")), QStringLiteral("Change PIN"));

    secure->setRefuseWrites(false);
    EXPECT_EQ(run(screen->removePin(), {QStringLiteral("1357")}),
              QStringList{QStringLiteral("PIN removed.")});
    EXPECT_FALSE(OfflineAccess::hasPin);
    EXPECT_FALSE(OfflineAccess::biometricOn);
    EXPECT_EQ(text(QStringLiteral("offline-pin-title")), QStringLiteral("Set a PIN"));
    EXPECT_FALSE(shown(QStringLiteral("offline-remove-pin")));
}

TEST_F(OfflineAccessScreenTest, TheBiometricSwitchFollowsWhatIsStored) {
    auto& auth = fakes::fake<fakes::FakeLocalAuth>();
    auth.available = true;
    auth.enrolled = {platform::BiometricKind::Face};
    storePin(QStringLiteral("1357"));
    open();
    auto* sw = requireByKey<QCheckBox>(QStringLiteral("offline-biometric"), window.get());
    EXPECT_FALSE(sw->isChecked());
    // Clicked near the left edge, on the box itself: a check box wider than its content does not
    // react to a click in the empty part, where its centre may lie.
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(8, sw->height() / 2));
    EXPECT_TRUE(OfflineAccess::biometricOn);
    EXPECT_EQ(secure->values().value(OfflineAccess::kBiometricKey), QStringLiteral("1"));

    secure->setRefuseWrites(true);
    // Looked up afresh, since the screen may have replaced its widgets after the first change.
    sw = requireByKey<QCheckBox>(QStringLiteral("offline-biometric"), window.get());
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(8, sw->height() / 2));
    // The click alone would leave the box unticked. As the store refused the change, the screen
    // has to bring the tick back to match what is held.
    EXPECT_TRUE(OfflineAccess::biometricOn);
    EXPECT_TRUE(
        requireByKey<QCheckBox>(QStringLiteral("offline-biometric"), window.get())->isChecked());
    EXPECT_EQ(MessageBarHost::forWindow(window.get())->currentBar()->text(),
              QStringLiteral("Could not save. Try again."));
}

TEST_F(OfflineAccessScreenTest, AnAutoLockOutsideTheChoicesShowsAsFiveUntilAnotherIsPicked) {
    storePin(QStringLiteral("1357"));
    awaitTask(OfflineAccess::setAutoLockMinutes(7));
    open();
    auto* choice = requireByKey<QComboBox>(QStringLiteral("offline-autolock"), window.get());
    EXPECT_EQ(choice->currentText(), QStringLiteral("5 min"));
    EXPECT_EQ(choice->count(), 4);
    // Showing 5 min in place of 7 is display only: opening the screen must not write, so the 7
    // stays in force until the user picks something.
    EXPECT_EQ(OfflineAccess::autoLockMinutes, 7);
    choice->setFocus();
    // Down on a closed combo box picks the next entry, which moves from the displayed 5 to 15, and
    // the pick is stored at once.
    QTest::keyClick(choice, Qt::Key_Down);
    EXPECT_EQ(OfflineAccess::autoLockMinutes, 15);
    EXPECT_EQ(secure->values().value(OfflineAccess::kAutoLockKey), QStringLiteral("15"));
    EXPECT_EQ(
        requireByKey<QComboBox>(QStringLiteral("offline-autolock"), window.get())->currentText(),
        QStringLiteral("15 min"));
}

TEST_F(OfflineAccessScreenTest, TheLimitCardShowsTheLastContactAndTheTimeLeft) {
    open();
    EXPECT_EQ(text(QStringLiteral("offline-limit-text")),
              QStringLiteral("Your business lets this phone work without internet for 72 hours."));
    // Without a recorded contact there is nothing to count from, so both lines stay away.
    EXPECT_FALSE(shown(QStringLiteral("offline-last-connected")));
    EXPECT_FALSE(shown(QStringLiteral("offline-time-left")));
    window.reset();

    // Built as local time, so the text 07:05 holds whatever time zone the test runs in.
    const QDateTime contact(QDate(2026, 3, 4), QTime(7, 5));
    wallClock = contact.toMSecsSinceEpoch();
    DevicePolicy::markOnline();
    // 30 hours and 30 minutes after the contact, 41.5 of the 72 hours are left. The screen shows
    // 41, rounded down, and so does not promise more than there is.
    wallClock += 30 * kHour + 1800'000;
    open();
    EXPECT_EQ(text(QStringLiteral("offline-last-connected")),
              QStringLiteral("Last connected: 2026-03-04 07:05"));
    EXPECT_EQ(text(QStringLiteral("offline-time-left")),
              QStringLiteral("Time left offline: 41 hours"));
    window.reset();

    // Now 130.5 hours after the contact, far beyond 72: the remainder stops at 0 and does not go
    // negative.
    wallClock += 100 * kHour;
    open();
    EXPECT_EQ(text(QStringLiteral("offline-time-left")),
              QStringLiteral("Time left offline: 0 hours"));
}

TEST_F(OfflineAccessScreenTest, ThePinDialogIsMaskedShortAndFocused) {
    open();
    bool done = false;
    std::optional<QString> typed;
    auto ask = [](OfflineAccessScreen* s, std::optional<QString>& out, bool& d) -> QCoro::Task<> {
        out = co_await s->askPin(QStringLiteral("Current PIN"));
        d = true;
    };
    startDetached(ask(screen, typed, done), QStringLiteral("ask"));
    QDialog* d = pinDialog();
    ASSERT_NE(d, nullptr);
    auto* input = requireByKey<QLineEdit>(QStringLiteral("pin-dialog-input"), d);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("pin-dialog-title"), d)->text(),
              QStringLiteral("Current PIN"));
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    EXPECT_EQ(input->maxLength(), 6);
    EXPECT_TRUE(input->inputMethodHints() & Qt::ImhDigitsOnly);
    // Asks the dialog which child holds its focus, which does not depend on the test's window
    // being the active one.
    EXPECT_EQ(d->focusWidget(), input);
    // Eight characters, a space and seven digits. The digits-only hint merely picks an on-screen
    // keyboard and does not stop the space; the length limit cuts the rest after six.
    QTest::keyClicks(input, QStringLiteral(" 1234567"));
    QTest::mouseClick(requireByKey(QStringLiteral("pin-dialog-ok"), d), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(typed, QStringLiteral(" 12345"));  // as typed, not trimmed, at most 6

    // Closed any other way: nothing.
    done = false;
    startDetached(ask(screen, typed, done), QStringLiteral("ask"));
    d = pinDialog();
    ASSERT_NE(d, nullptr);
    // The earlier text is still in typed, so finding no value afterwards shows that closing really
    // gave an empty answer.
    d->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(typed, std::nullopt);
}

}  // namespace
}  // namespace norix
