// A window with a navigator, signed in to the stateful demo shop, for the
// record purchase screen and the restock sheet.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <memory>
#include <string>

#include "app/services/api_service.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/faults.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

class PurchasingViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        shop.mount(backend);
        signInAs(DemoShop::kOwnerEmail);
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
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
    void signInAs(const char* email) {
        awaitTask(ApiService::login(QString::fromLatin1(email), QStringLiteral("pw-buy")));
    }
    // Every confirmation answered yes.
    static void confirmAll() {
        Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    }
    MessageBar* bar() const {
        auto* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }
    QString barText() const {
        MessageBar* b = bar();
        return b ? b->text() : QString();
    }
    // POST /purchases/quick through the shop, with the fault of the current
    // phase applied to every request.
    void faultSaves() {
        RouteHandler real = shop.handler("POST", "/purchases/quick");
        backend.handle("POST", "/purchases/quick", [this, real](const RecordedRequest& r) {
            return applyFault(Fault{saveFault.load(), saveDelayMs.load()}, real, r, 0);
        });
    }
    template <class T = QWidget>
    T* waitFor(const QString& key, QWidget* root = nullptr) {
        T* w = nullptr;
        const bool found = QTest::qWaitFor(
            [&] { return (w = findByKey<T>(key, root)) != nullptr && w->isVisible(); }, 5000);
        if (!found) ADD_FAILURE() << "no visible " << key.toStdString();
        return found ? w : nullptr;
    }
    static void click(QWidget* w) {
        if (w) QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    static void typeInto(QLineEdit* e, const QString& text) {
        if (!e) return;
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }

    DemoShop shop{"pw-buy"};
    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
    std::atomic<FaultKind> saveFault{FaultKind::None};
    std::atomic<int> saveDelayMs{0};
};

}  // namespace norix::testing
