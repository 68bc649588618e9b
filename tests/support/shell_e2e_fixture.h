// The whole app in a window against the demo shop, for the end-to-end tests
// that go through sign-in and the shell's tabs: it signs in, opens a tab,
// waits for a screen or dialog and keeps every message bar shown.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/services/api_service.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

// A test calls signIn() first and passes the MainScreen it gets to openTab(), then uses
// shownDialog() and sawBar() to see the effects. The waiting helpers run the event loop and give
// null or false when their time is up, so a test must check the result before using it.
class ShellE2EFixture : public AppFixture {
  protected:
    // The shop is built with this password and signIn() types it, so the two must stay the same.
    static constexpr const char* kPassword = "e2e-shell-pass";

    void SetUp() override {
        AppFixture::SetUp();
        shop.mount(backend);
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        // The start sequence, splash hooks and bar duration are static and outlive a test, so they
        // are put into a known state before the start steps are installed and run.
        StartSequence::reset();
        SplashScreen::resetHooks();
        SplashScreen::setWaitTime(std::chrono::milliseconds(1));
        ShellHooks::showWelcomeTips = nullptr;
        // Bars vanish after 30 ms so that they do not hold up a test. Looking for one on screen
        // could miss it, which is why each is noted in `bars` as it appears.
        MessageBarHost::setDefaultDuration(std::chrono::milliseconds(30));
        installStartSteps();
        // The callback does nothing, as the fixture makes the NorixApp itself once the sequence
        // has ended.
        std::function<void()> noRoot = [] {};
        awaitTask(StartSequence::run(std::move(noRoot)));
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        root = new NorixApp();
        // The window owns root from here on; the pointer must not be used after window.reset().
        window->setCentralWidget(root);
        window->show();
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        QObject::connect(host, &MessageBarHost::barShown, host, [this, host](const QString& t) {
            // The error flag is read now, while the bar is current, since the bar may be gone when
            // the test asks.
            bars.push_back({t, host->currentBar() && host->currentBar()->isError()});
        });
    }
    // Order matters: the window goes first, then deletions still queued are carried out, then
    // detached tasks get up to 4 s to end. Only after that are the static hooks and settings put
    // back and the base fixture taken down, so that nothing still running meets a half-cleared
    // state.
    void TearDown() override {
        Dialogs::clearTestResponder();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::drainDetachedTasks(std::chrono::milliseconds(4000));
        StartSequence::reset();
        SplashScreen::resetHooks();
        resetSignInOnce();
        ApiService::onSessionEnded = nullptr;
        MessageBarHost::setDefaultDuration(std::chrono::milliseconds(4000));
        AppFixture::TearDown();
    }

    template <class T>
    T* waitForScreen() {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // The cast gives null for a screen of another type, so `found` alone tells whether
                // the wait succeeded.
                found = qobject_cast<T*>(root->navigator()->currentScreen());
                return found != nullptr;
            },
            5000);
        return found;
    }

    // Types the email and kPassword into the login screen, presses the button and waits for the
    // main screen. Gives null if either screen fails to appear within its 5 s.
    MainScreen* signIn(const char* email) {
        auto* login = waitForScreen<LoginScreen>();
        if (!login) return nullptr;
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kLoginFieldKey, login),
                         QString::fromUtf8(email));
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kPasswordFieldKey, login),
                         QString::fromUtf8(kPassword));
        QTest::mouseClick(requireByKey<QAbstractButton>(LoginScreen::kLoginButtonKey, login),
                          Qt::LeftButton);
        // A user of two businesses chooses the first.
        QPushButton* first = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                first = findByKey<QPushButton>(LoginScreen::kBusinessKeyPrefix + "1");
                // Either outcome ends the wait: a choice of businesses, or the main screen at once
                // for a user with a single one.
                return (first && first->isVisible()) ||
                       qobject_cast<MainScreen*>(root->navigator()->currentScreen());
            },
            5000);
        if (first && first->isVisible()) QTest::mouseClick(first, Qt::LeftButton);
        return waitForScreen<MainScreen>();
    }

    // Selects the tab by its exact label, then waits up to 3 s for a page of type Screen. A label
    // no tab has selects nothing, so the result then depends on the page already open.
    template <class Screen>
    Screen* openTab(MainScreen* shell, const QString& label) {
        const auto& tabs = shell->state().all;
        for (int i = 0; i < tabs.size(); ++i)
            if (tabs[i].label == label) shell->selectTab(i);
        Screen* screen = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                screen = qobject_cast<Screen*>(shell->currentPage());
                return screen != nullptr;
            },
            3000);
        return screen;
    }

    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    QDialog* shownDialog(const QString& key) {
        QDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = findByKey<QDialog>(key);
                return found && found->isVisible();
            },
            3000);
        // Checked again because a wait that ran out may have left a dialog that exists but is
        // hidden.
        return found && found->isVisible() ? found : nullptr;
    }

    // Both text and error flag must match exactly. `bars` is not emptied between calls, so a bar
    // from earlier in the test also counts.
    bool sawBar(const QString& text, bool error) {
        return QTest::qWaitFor(
            [&] {
                for (const auto& b : bars)
                    if (b.first == text && b.second == error) return true;
                return false;
            },
            5000);
    }

    // Declared before shop, which is mounted on it, and so destroyed after it.
    TestBackend backend;
    DemoShop shop{kPassword};
    std::unique_ptr<QMainWindow> window;
    NorixApp* root = nullptr;
    std::vector<std::pair<QString, bool>> bars;
};

}  // namespace norix::testing
