// A window with a navigator, a signed-in user and the test back-end, for the
// product list and the product dialog; with small readers of what they show.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/products/product_dialog.h"
#include "app/screens/products/products_screen.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

// SetUp builds the window around the navigator and TearDown takes it apart in the opposite order.
// A test signs in, sets its answers and then calls openLoaded(), because the load starts with the
// push and needs both.
class ProductsViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        window = std::make_unique<QMainWindow>();
        // The window takes ownership through setCentralWidget, so nav is never deleted by hand.
        nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        // Clicks and focus need a window that is really on show. A failed ASSERT in SetUp makes
        // the test body be skipped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        ApiService::limitOverride.reset();
        // The current navigator is cleared before the window deletes it, so that no pointer to a
        // deleted object stays behind.
        Navigator::setCurrent(nullptr);
        window.reset();
        // Objects passed to deleteLater wait for an event loop that no longer runs here, so their
        // deletion is forced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Tasks still running get up to three seconds to end before the base class takes down what
        // it set up.
        drainDetachedTasks(std::chrono::milliseconds(3000));
        ApiFixture::TearDown();
    }
    void signInWith(const std::vector<std::string>& keys) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        awaitTask(Session::save(
            Json{{"id", 7}, {"name", "Amina"}, {"tenant_id", 3}, {"permissions", keys}}));
    }
    // One page of products and the categories.
    void answerCatalogue(const Json& products, const Json& categories = Json::array()) {
        // A last_page of 1 ends the load after a single request.
        backend.answerJson("GET", "/products", 200, {{"data", products}, {"last_page", 1}});
        backend.answerJson("GET", "/categories", 200, {{"data", categories}});
    }
    ProductsScreen* openLoaded() {
        auto* screen = new ProductsScreen();
        nav->push(screen);
        // QTRY_VERIFY returns without a value when it fails, which a function with a result cannot
        // do, hence the lambda. After a time-out the failure is recorded and the screen is still
        // returned.
        [&] { QTRY_VERIFY(!screen->state().loading); }();
        return screen;
    }
    MessageBar* bar() const {
        auto* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }
    // shown() holds positions in the rows of the index, already filtered.
    static QStringList shownNames(const ProductsScreen* screen) {
        QStringList out;
        for (int i : screen->shown())
            out << screen->index().rows()[static_cast<std::size_t>(i)].name;
        return out;
    }
    // An item view takes its mouse events on the viewport, so the point is in the viewport's
    // coordinates.
    static void clickAt(QListView* list, QPoint at) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // Gives null after a time-out, with the failure recorded.
    template <class T = QWidget>
    static T* waitFor(const char* key) {
        T* found = nullptr;
        [&] { QTRY_VERIFY((found = findByKey<T>(QString::fromLatin1(key))) != nullptr); }();
        return found;
    }
    // The old text is selected and deleted first, so an empty text leaves the field empty.
    static void type(const char* key, const QString& text, QWidget* root) {
        auto* edit = requireByKey<QLineEdit>(QString::fromLatin1(key), root);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    static void press(const char* key, QWidget* root = nullptr) {
        QTest::mouseClick(requireByKey<QAbstractButton>(QString::fromLatin1(key), root),
                          Qt::LeftButton);
    }
    static QString labelText(const char* key, QWidget* root) {
        return requireByKey<QLabel>(QString::fromLatin1(key), root)->text();
    }

    std::unique_ptr<QMainWindow> window;
    // Owned by the window and not valid after TearDown.
    Navigator* nav = nullptr;
};

}  // namespace norix::testing
