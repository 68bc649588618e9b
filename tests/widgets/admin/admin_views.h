// A window with the application's navigator and routes, a signed-in owner and
// the test back-end, for the administration screens.
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/main/norix_app.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

// Derived tests get a shown window with an empty navigator. They sign in with signInOwner, then
// push the screen under test.
class AdminViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        backend.answerJson("GET", "/health", 200, {{"status", "ok"}});
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        // Routes are set and the navigator made current before any screen is pushed, so screens
        // can find both.
        nav->setRoutes(NorixApp::routeTable());
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(800, 900);
        window->show();
        // Clicks and isVisible checks need a window that is really on screen. A failure here is
        // fatal, so the test body is skipped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        // The current navigator is cleared before the window goes, because the window deletes it
        // and the pointer would dangle.
        Navigator::setCurrent(nullptr);
        window.reset();
        // Runs pending deleteLater calls now, so no widget outlives the back-end that the base
        // tears down next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiFixture::TearDown();
    }
    void signInOwner(const std::vector<std::string>& keys = {"system.settings", "data.export"}) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-owner")));
        awaitTask(Session::save(
            Json{{"id", 7}, {"name", "Amina"}, {"tenant_id", 3}, {"permissions", keys}}));
    }
    // Takes down the showing bar and every one queued behind it.
    void clearBars() const {
        auto* host = MessageBarHost::forWindow(window.get());
        // The limit of 50 keeps a bar that is shown again and again from hanging the test.
        for (int i = 0; host && host->currentBar() && i < 50; ++i) host->dismissCurrent();
    }
    // Gives an empty string when no bar is showing.
    QString barText() const {
        auto* host = MessageBarHost::forWindow(window.get());
        MessageBar* b = host ? host->currentBar() : nullptr;
        return b ? b->text() : QString();
    }

    std::unique_ptr<QMainWindow> window;
    // Owned by the window as its central widget, so it must not be deleted here.
    Navigator* nav = nullptr;
};

}  // namespace norix::testing
