// A window with a navigator, a signed-in user and the test back-end, for the
// sales history and returns screens.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListView>
#include <QMainWindow>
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

// Puts a Navigator into a shown window on top of ApiFixture, so that screens can be pushed,
// clicked and grabbed. A test signs in first, then sets its answers and opens a screen.
class RecordsViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        // Clicks and grabs need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        // The static pointer is cleared before the window deletes the navigator. Deferred deletes
        // and detached tasks then finish while the fixture below still stands.
        Navigator::setCurrent(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainDetachedTasks(std::chrono::milliseconds(3000));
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
    MessageBar* bar() const {
        // Null both when the window has no host and when no bar is showing.
        auto* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }
    static void clickAt(QListView* list, QPoint at) {
        // List positions are viewport coordinates, so the click goes to the viewport.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<QMainWindow> window;
    // Owned by the window as its central widget.
    Navigator* nav = nullptr;
};

}  // namespace norix::testing
