/*
 * Runs the till screen against a demo shop with a cashier signed in. SetUp() prepares the backend,
 * offline database and cart and then logs in; a test calls open() before scan(), dialog() or
 * lastBar(), which work on its window. The cart is read straight from CartStore, so waitLines()
 * and line() see the stored state and not what the screen draws. close() takes the window down and
 * is also the first step of TearDown().
 */
#include "tests/support/till_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "app/services/api_service.h"
#include "app/services/offline/offline_database.h"
#include "app/services/selling/cart_store.h"
#include "app/widgets/message_bar.h"
#include "platform/registry.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix::testing {

using namespace std::chrono_literals;

namespace {
const char* const kPassword = "till-demo-pass";
}

void TillFixture::SetUp() {
    ApiFixture::SetUp();
    shop = std::make_unique<DemoShop>(kPassword);
    shop->addTillCatalogue();
    shop->mount(backend);
    OfflineDatabase::useFile(QDir(supportDir()).filePath(QStringLiteral("kivuro.db")));
    CartStore::clear();
    ApiService::limitOverride = 500ms;
    const Json answer = awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kCashierEmail),
                                                    QString::fromLatin1(kPassword)));
    ASSERT_TRUE(isPresent(answer, "token")) << answer.dump();
}

void TillFixture::TearDown() {
    // The screen and its tasks must end before the cart, time limit and database they may use are
    // reset. This also works when a test never opened the window or has closed it already.
    close();
    CartStore::clear();
    ApiService::limitOverride.reset();
    OfflineDatabase::resetForTests();
    // Puts back a fake that is online by default, so the disconnected one from offline() does not
    // reach the next test.
    if (replacedNetwork_)
        platform::Registry::set<platform::Connectivity>(
            std::make_shared<fakes::FakeConnectivity>());
    ApiFixture::TearDown();
}

bool TillFixture::open(int width, int height) {
    window = std::make_unique<QMainWindow>();
    window->resize(width, height);
    screen = new PosScreen();
    window->setCentralWidget(screen);
    window->show();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method gives a bool.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const bool loaded = QTest::qWaitFor([this] { return !screen->loading(); }, 5000);
    EXPECT_TRUE(loaded) << "the till's first load did not end";
    return loaded;
}

void TillFixture::close() {
    window.reset();
    screen = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainDetachedTasks(3s);
}

void TillFixture::offline() {
    auto net = std::make_shared<fakes::FakeConnectivity>();
    // Set directly and not through change(), as a fake just made has no listeners to tell.
    net->status = platform::NetworkStatus::Disconnected;
    platform::Registry::set<platform::Connectivity>(net);
    replacedNetwork_ = true;
}

void TillFixture::scan(const QString& code) {
    auto* box = requireByKey<QLineEdit>(QStringLiteral("scan-bar"), window.get());
    // Replaces whatever the box held, so codes from two scans never run together; Return then
    // submits it.
    box->setText(code);
    QTest::keyClick(box, Qt::Key_Return);
}

QDialog* TillFixture::dialog(const char* name, int limitMs) {
    QDialog* d = nullptr;
    const bool up = QTest::qWaitFor(
        [&] {
            d = findByKey<QDialog>(QString::fromLatin1(name));
            return d && d->isVisible();
        },
        limitMs);
    // Null when time ran out, even if a hidden dialog was found.
    return up ? d : nullptr;
}

QString TillFixture::lastBar() const {
    MessageBarHost* host = MessageBarHost::forWindow(window.get());
    return host && host->currentBar() ? host->currentBar()->text() : QString();
}

bool TillFixture::waitLines(std::size_t n) {
    // Waits for exactly n lines; a cart that holds more does not count.
    return QTest::qWaitFor([n] { return CartStore::items().size() == n; }, 7000);
}

// Counts from 0, so after waitLines(2) the lines are 0 and 1.
const Json& TillFixture::line(std::size_t i) {
    return CartStore::items().at(i);
}

}  // namespace norix::testing
