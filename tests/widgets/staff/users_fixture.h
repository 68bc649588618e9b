// A window with a navigator on the app's routes, a signed-in user and the
// test back-end, for the users and profile screens; it keeps every message
// bar shown.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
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

// Runs the event loop until the condition holds, for at most 10 seconds, and checks it again and
// again, so it must be free of side effects. As an ASSERT it returns from the enclosing function,
// which therefore has to return void.
#define USERS_WAIT(cond)                                                         \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, 10000)) \
        << "never true: " #cond

namespace norix::testing {

class UsersViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // Bars queue one after another; short ones keep the tests quick.
        MessageBarHost::setDefaultDuration(std::chrono::milliseconds(30));
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        nav->setRoutes(NorixApp::routeTable());
        Navigator::setCurrent(nav);
        // The window takes ownership of the navigator, so nav is a plain pointer that dies with
        // window.reset().
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        // Clicks are simulated at real positions, so the window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Records texts as they appear, since a bar lasts only 30 ms and a test could easily miss
        // it.
        if (auto* host = MessageBarHost::forWindow(window.get()))
            QObject::connect(host, &MessageBarHost::barShown, host,
                             [this](const QString& text) { bars.append(text); });
    }
    void TearDown() override {
        Dialogs::clearTestResponder();
        MessageBarHost::setDefaultDuration(std::chrono::milliseconds(4000));
        // Cleared before the window goes, so that no current navigator points at a deleted one.
        Navigator::setCurrent(nullptr);
        window.reset();
        // Pending deletions and detached tasks are finished before the base fixture is taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainDetachedTasks(std::chrono::milliseconds(5000));
        ApiFixture::TearDown();
    }
    // Both steps are awaited, so token and user are stored before a screen opens.
    void signInAs(const Json& user) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        awaitTask(Session::save(user));
    }
    // A real sign-in on the demo shop.
    void signInDemo(const std::string& email, const std::string& password) {
        const SignInOutcome out = awaitTask(
            ApiService::signIn(QString::fromStdString(email), QString::fromStdString(password)));
        ASSERT_TRUE(out.stored) << email;
    }
    // Looks through every bar since SetUp for the exact text. A text that was already shown once
    // matches at once, so a second wait for it proves nothing new.
    bool barShown(const QString& text) const { return bars.contains(text); }
    void press(const QString& key, QWidget* root = nullptr) {
        auto* b = requireByKey<QAbstractButton>(key, root);
        ASSERT_TRUE(b->isEnabled()) << key.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void type(const QString& key, const QString& text, QWidget* root = nullptr) {
        auto* edit = requireByKey<QLineEdit>(key, root);
        // Emptied with keys, as a user does, so the screen hears it.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // An empty text types nothing, which leaves the field cleared.
        QTest::keyClicks(edit, text);
    }
    QString textOf(const QString& key, QWidget* root = nullptr) {
        QWidget* w = requireByKey<QWidget>(key, root);
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        return {};
    }
    // The open dialog with the element key, once it shows.
    QDialog* dialogNamed(const QString& key) {
        // Looked up anew on each pass, as the dialog may not exist yet; null after five seconds.
        QDialog* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = findByKey<QDialog>(key);
                return found && found->isVisible();
            },
            5000);
        return shown ? found : nullptr;
    }
    // A hidden dialog counts as gone, because the object may outlive its closing.
    bool noDialog(const QString& key) {
        QDialog* d = findByKey<QDialog>(key);
        return !d || !d->isVisible();
    }

    QStringList bars;
    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
};

}  // namespace norix::testing
