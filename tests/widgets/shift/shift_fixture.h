// A window with a navigator, a signed-in user and the test back-end, for the
// till-shift and fiscal-queue screens.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

// Gives each till-shift screen test a shown main window with a fresh navigator as its central
// widget, on top of the API fixture's back-end. A test signs in, pushes a screen with open() and
// drives it with real mouse and key events. Message bars reported by the window's host are copied
// into bars, which lastBar() and sawBar() poll while events run, so a bar that has gone again
// still counts. TearDown clears the shared navigator pointer before it destroys the window that
// owns the navigator.
class ShiftViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // Bars go quickly, so every one asked for is seen in turn.
        MessageBarHost::setDefaultDuration(std::chrono::milliseconds(30));
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        ASSERT_NE(host, nullptr);
        QObject::connect(host, &MessageBarHost::barShown, host, [this, host](const QString& text) {
            // The error flag is read while the bar is still the current one; with no current bar
            // the entry counts as no error.
            bars.push_back({text, host->currentBar() && host->currentBar()->isError()});
        });
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        Navigator::setCurrent(nullptr);
        window.reset();
        // Carries out deleteLater() calls still queued, since no event loop runs here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainDetachedTasks(std::chrono::milliseconds(4000));
        MessageBarHost::setDefaultDuration(std::chrono::milliseconds(4000));
        ApiFixture::TearDown();
    }
    void signInWith(const std::vector<std::string>& keys) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        awaitTask(Session::save(
            Json{{"id", 7}, {"name", "Amina"}, {"tenant_id", 3}, {"permissions", keys}}));
    }
    template <class Screen>
    Screen* open(Screen* screen) {
        nav->push(screen);
        return screen;
    }
    struct Bar {
        QString text;
        bool error = false;
    };
    // The last bar shown, after waiting for one when none was yet.
    Bar lastBar(int waitMs = 3000) {
        (void)QTest::qWaitFor([&] { return !bars.empty(); }, waitMs);
        return bars.empty() ? Bar{} : bars.back();
    }
    // Searches the bars kept since SetUp, not just the newest, so a match from earlier in the test
    // returns true at once.
    bool sawBar(const QString& text, bool error, int waitMs = 3000) {
        return QTest::qWaitFor(
            [&] {
                for (const Bar& b : bars)
                    if (b.text == text && b.error == error) return true;
                return false;
            },
            waitMs);
    }
    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The dialog with the key once it is shown.
    template <class T = QDialog>
    T* shownDialog(const QString& key) {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = findByKey<T>(key);
                return found && found->isVisible();
            },
            3000);
        // After a timeout found may still point to a hidden dialog; that counts as not shown and
        // gives null.
        return found && found->isVisible() ? found : nullptr;
    }
    static void typeInto(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
    std::vector<Bar> bars;
};

}  // namespace norix::testing
