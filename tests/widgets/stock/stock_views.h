// A window with the application's navigator over the demo shop's back-end,
// signed in as the demo owner (business 1, own shop 11), for the tests of the
// stock screens.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/stock/stock_cards.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_database.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "platform/registry.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

// Gives each test a fake platform, a real login and a visible window, and takes them down again in
// an order that lets pending work finish. A test pushes a screen with open, finds widgets by key
// anywhere in that one window, and acts on them with synthetic mouse and key events. Results are
// read back from the widgets' text, from the bars gathered in shownBars, or from the requests the
// back-end recorded.
inline constexpr const char* kStockPassword = "stock-demo-pass";

class StockViewTest : public ApiFixture {
  protected:
    void SetUp() override {
        fakes::installFakePlatform();
        ApiFixture::SetUp();
        // The shop is created with the same password the login below sends, and it has to be
        // mounted first, because that login is already answered by the back-end.
        shop = std::make_unique<DemoShop>(kStockPassword);
        shop->mount(backend);
        const Json answer = awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kOwnerEmail),
                                                        QString::fromLatin1(kStockPassword)));
        // A failed login leaves SetUp here with window and nav still null; GoogleTest then skips
        // the test body but still runs TearDown, which copes with a null window.
        ASSERT_TRUE(isPresent(answer, "token")) << answer.dump();
        window = std::make_unique<QMainWindow>();
        // No delete is needed: setCentralWidget hands the navigator to the window, which destroys
        // it in TearDown.
        nav = new Navigator();
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(1280, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Every bar shown, so a test reads it however briefly it stood.
        if (auto* host = MessageBarHost::forWindow(window.get()))
            QObject::connect(host, &MessageBarHost::barShown, host,
                             [this](const QString& text) { shownBars.append(text); });
    }
    // The order matters: the current navigator is cleared before the window destroys it, and
    // detached tasks are drained while shop still exists.
    void TearDown() override {
        Dialogs::clearTestResponder();
        Navigator::setCurrent(nullptr);
        window.reset();
        // Objects released with deleteLater wait for an event loop, so their deletion is forced
        // here rather than left to a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drainDetachedTasks(std::chrono::seconds(5));
        // The limit and the registry outlast the fixture, so both are put back for the next test.
        ApiService::limitOverride.reset();
        if (replacedNetwork)
            platform::Registry::set<platform::Connectivity>(
                std::make_shared<fakes::FakeConnectivity>());
        ApiFixture::TearDown();
    }

    template <class Screen>
    Screen* open(Screen* screen) {
        nav->push(screen);
        return screen;
    }

    // Changes only the reported status; the back-end itself still answers. The flag makes TearDown
    // install a fresh fake.
    void noNetwork() {
        auto net = std::make_shared<fakes::FakeConnectivity>();
        net->status = platform::NetworkStatus::Disconnected;
        platform::Registry::set<platform::Connectivity>(net);
        replacedNetwork = true;
    }

    template <class T = QWidget>
    T* key(const QString& k) {
        return requireByKey<T>(k, window.get());
    }
    // Any other kind of widget gives an empty string, just as an empty label does.
    QString text(const QString& k) {
        QWidget* w = key(k);
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        return {};
    }
    // A missing widget counts as not shown, so this also serves to check absence.
    bool shown(const QString& k) {
        QWidget* w = findByKey<QWidget>(k, window.get());
        return w && w->isVisible();
    }
    void click(const QString& k) { QTest::mouseClick(key<QAbstractButton>(k), Qt::LeftButton); }

    // Types into a card's field as a user does: click it open, type.
    void typeIn(stock::CardList* list, const QString& rowKey, const QString& typed) {
        QLineEdit* field = list->openField(rowKey);
        ASSERT_NE(field, nullptr) << rowKey.toStdString();
        // Selecting everything makes the typing replace the old value: "12" with "7" typed becomes
        // "7". Empty text would send no key at all, hence the Backspace.
        field->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, typed);
    }
    // The button is reached as a point in the list's viewport, so the click goes to the viewport
    // at that spot.
    void pressButton(stock::CardList* list, const QString& rowKey) {
        const auto at = list->buttonPoint(rowKey);
        ASSERT_TRUE(at.has_value()) << rowKey.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *at);
    }
    void pressTick(stock::CardList* list, const QString& rowKey) {
        const auto at = list->tickPoint(rowKey);
        ASSERT_TRUE(at.has_value()) << rowKey.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *at);
    }

    // The bar showing now, or null.
    MessageBar* bar() const {
        auto* host = MessageBarHost::forWindow(window.get());
        return host ? host->currentBar() : nullptr;
    }
    // Also finds bars that have already gone, which bar() cannot; the text must match in full.
    bool sawBar(const QString& text) const { return shownBars.contains(text); }
    QString barText() const {
        MessageBar* b = bar();
        return b ? b->text() : QString();
    }

    // Method and path are compared exactly, so "/payables" does not pick up "/payables/2".
    std::vector<RecordedRequest> requestsTo(const std::string& method,
                                            const std::string& path) const {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& r : backend.requests())
            if (r.method == method && r.path == path) found.push_back(r);
        return found;
    }

    std::unique_ptr<DemoShop> shop;
    std::unique_ptr<QMainWindow> window;
    QStringList shownBars;
    Navigator* nav = nullptr;
    bool replacedNetwork = false;
};

}  // namespace norix::testing
