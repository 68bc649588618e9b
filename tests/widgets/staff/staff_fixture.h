// A window with a navigator, a signed-in user and the test back-end, for the
// people screens; the message bars shown are kept in order.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/staff/staff_cards.h"
#include "app/services/api_service.h"
#include "app/services/clocks.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/row_clicks.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

// Puts a real window with a navigator on the test back-end and gives the screen tests their tools
// for opening, finding, clicking and counting. SetUp shows the window before a test pushes a
// screen, because the lookups accept only visible widgets. Message bars are recorded as they
// appear, so a test can ask for one after it has gone. TearDown takes the window apart before it
// drains the remaining tasks and restores the process-wide settings that the next test relies on.
class StaffViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        MessageBarHost::setDefaultDuration(std::chrono::milliseconds(30));
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        Navigator::setCurrent(nav);
        // The window takes ownership of the navigator here, so nav stays a plain pointer.
        window->setCentralWidget(nav);
        window->resize(1000, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        ASSERT_NE(host, nullptr);
        // The error flag is read at the moment of the signal, while the bar is still current. With
        // the host as context the connection ends when the host does.
        QObject::connect(host, &MessageBarHost::barShown, host, [this, host](const QString& text) {
            bars.push_back({text, host->currentBar() && host->currentBar()->isError()});
        });
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        // Cleared first, so the global pointer does not outlive the navigator that the window
        // deletes.
        Navigator::setCurrent(nullptr);
        window.reset();
        // Objects released with deleteLater go only when these events are delivered, so they are
        // flushed explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainDetachedTasks(std::chrono::milliseconds(4000));
        MessageBarHost::setDefaultDuration(std::chrono::milliseconds(4000));
        WallClock::resetForTests();
        ApiFixture::TearDown();
    }
    // May be called again within a test to change the rights; the user stays the same.
    void signInWith(const std::vector<std::string>& keys) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        awaitTask(Session::save(
            Json{{"id", 2}, {"name", "Amina"}, {"tenant_id", 1}, {"permissions", keys}}));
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
    // Searches the bars since SetUp, not just the newest, so an earlier bar with the same text and
    // kind also counts.
    bool sawBar(const QString& text, bool error, int waitMs = 3000) {
        return QTest::qWaitFor(
            [&] {
                for (const Bar& b : bars)
                    if (b.text == text && b.error == error) return true;
                return false;
            },
            waitMs);
    }
    // Views rebuilt in place show their new widgets from the event loop.
    static void settle() { QTest::qWait(20); }
    // The text of a shown label, or empty.
    static QString text(QWidget* root, const QString& key) {
        // An absent, a hidden and a blank label all give an empty string.
        settle();
        auto* l = findByKey<QLabel>(key, root);
        return l && l->isVisible() ? l->text() : QString();
    }
    // The shown widget with the key, waiting for it a while.
    template <class T = QWidget>
    static T* shown(const QString& key, QWidget* root = nullptr, int waitMs = 3000) {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // Looked up anew on each poll, because a rebuild can replace the widget during the
                // wait.
                found = findByKey<T>(key, root);
                return found && found->isVisible();
            },
            waitMs);
        return found && found->isVisible() ? found : nullptr;
    }
    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Clicks a card's action once its list is shown.
    static bool clickAction(QWidget* root, const QString& listKey, const QString& row,
                            const QString& action) {
        return clickRowWhenShown([&] { return findByKey<staff::CardList>(listKey, root); },
                                 [&]() -> std::optional<QPoint> {
                                     auto* list = findByKey<staff::CardList>(listKey, root);
                                     return list ? list->actionPoint(row, action) : std::nullopt;
                                 });
    }
    static bool clickCard(QWidget* root, const QString& listKey, const QString& row) {
        // The list and the point are found by separate lookups, so no list pointer is held between
        // them; a row that is not there yields no point.
        return clickRowWhenShown([&] { return findByKey<staff::CardList>(listKey, root); },
                                 [&]() -> std::optional<QPoint> {
                                     auto* list = findByKey<staff::CardList>(listKey, root);
                                     return list ? list->rowPoint(row) : std::nullopt;
                                 });
    }
    // Counts what has arrived so far and does not wait.
    std::size_t sent(const char* method, const char* path) const {
        return backend.requestsTo(method, path).size();
    }

    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
    std::vector<Bar> bars;
};

}  // namespace norix::testing
