// A window with a navigator, a signed-in user, the test back-end and a file
// dialog that answers with a set path, for the supplier screens.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/suppliers/supplier_views.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

// Waits for a condition and fails the test through GoogleTest when it never
// holds (QTRY_* report to QTest's own log, which these programs do not run).
#define NORIX_WAIT_TRUE(cond)                                                    \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, 10000)) \
        << "never true: " #cond
#define NORIX_WAIT_EQ(actual, expected)                                                    \
    do {                                                                                   \
        const bool held_ = QTest::qWaitFor([&] { return (actual) == (expected); }, 10000); \
        Q_UNUSED(held_);                                                                   \
        ASSERT_EQ(actual, expected);                                                       \
    } while (0)

namespace norix::testing {

class SuppliersViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        files = std::make_shared<fakes::FakeFileSelector>();
        platform::Registry::set<platform::FileSelector>(files);
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Every bar shown, so a test reads it however briefly it stood.
        if (auto* host = MessageBarHost::forWindow(window.get()))
            QObject::connect(host, &MessageBarHost::barShown, host,
                             [this](const QString& text) { bars.append(text); });
        // Shortcuts (F5) reach only the active window.
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        ApiService::limitOverride.reset();
        Navigator::setCurrent(nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainDetachedTasks(std::chrono::milliseconds(5000));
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
    bool barShown(const QString& text) const { return bars.contains(text); }
    QString barText() const {
        auto* host = MessageBarHost::forWindow(window.get());
        return host && host->currentBar() ? host->currentBar()->text() : QString();
    }
    // A row of a painted list, clicked where the user would.
    void clickRow(const QString& listKey, const QString& rowKey) {
        auto* list = requireByKey<RowList>(listKey);
        const auto at = list->pointOf(rowKey);
        ASSERT_TRUE(at.has_value()) << rowKey.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *at);
    }
    // F5, the refresh key, as the user presses it on the window.
    void pressF5() {
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
        QTest::keyClick(window.get(), Qt::Key_F5);
    }
    void press(const QString& key) {
        auto* b = requireByKey<QAbstractButton>(key);
        ASSERT_TRUE(b->isEnabled()) << key.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void type(const QString& key, const QString& text) {
        auto* edit = requireByKey<QLineEdit>(key);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // The open dialog with the element key, once it shows.
    QDialog* dialogNamed(const QString& key) {
        QDialog* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = findByKey<QDialog>(key);
                return found && found->isVisible();
            },
            3000);
        return shown ? found : nullptr;
    }

    QStringList bars;
    std::shared_ptr<fakes::FakeFileSelector> files;
    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
};

}  // namespace norix::testing
