// The owner's day in the back office against the demo shop: from the More
// page to a pending purchase order, approved and partly received into the
// second shop, back to the list; a purchase recorded from the list, listed
// with its lines and its stock in the shop it went to; then an expense
// recorded online, one with the back-end unreachable, and that one uploaded
// once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/screens/purchasing/expense_screen.h"
#include "app/screens/purchasing/purchase_detail_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_actions.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using norix_checks::eventually;

// Works through the back office as the owner against the demo shop, signed in by SetUp with the
// shell already open. current<T>() waits for the navigator to reach a screen, and press, type and
// fieldText find widgets by key anywhere in the window, so a test first waits for the screen it
// means to work on. Questions put through Dialogs are answered yes by the responder. Results are
// checked in the message bar, in the screens' state and in the demo shop's own records.
class PurchasingE2ETest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        resetSignInOnce();
        SplashScreen::setWaitTime(1h);
        shop.mount(backend);
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        // NorixApp is created only after the session is stored, so the shell opens for a signed-in
        // owner.
        ASSERT_TRUE(
            testing::awaitTask(ApiService::signIn(QString::fromLatin1(DemoShop::kOwnerEmail),
                                                  QString::fromStdString(demoPassword())))
                .stored);
        ShellHooks::showWelcomeTips = nullptr;
        Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        root = new NorixApp();
        window->setCentralWidget(root);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        root->navigator()->pushNamedAndRemoveAll(QStringLiteral("/main"));
    }
    // Widgets are destroyed and their deferred deletions delivered before the detached tasks are
    // drained, and the sign-in and splash hooks are reset after that, when the window is gone.
    void TearDown() override {
        Dialogs::clearTestResponder();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::drainDetachedTasks(3s);
        SplashScreen::resetHooks();
        resetSignInOnce();
        AppFixture::TearDown();
    }
    // Waits until the navigator's current screen is a T, processing events on each try so that
    // pending navigation can happen. Gives null without recording a failure when the wait runs
    // out, so callers assert on it.
    template <class T>
    T* current() {
        T* found = nullptr;
        eventually([&] {
            QCoreApplication::processEvents();
            return (found = qobject_cast<T*>(root->navigator()->currentScreen())) != nullptr;
        });
        return found;
    }
    void openFromMore(const char* entry) {
        auto* shell = current<MainScreen>();
        ASSERT_NE(shell, nullptr);
        QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                          Qt::LeftButton);
        auto* more = current<MoreScreen>();
        ASSERT_NE(more, nullptr);
        QTest::mouseClick(requireByKey<QAbstractButton>(QString::fromLatin1(entry), more),
                          Qt::LeftButton);
    }
    void press(const char* key) {
        // Pending events may still change the button's state. A disabled button would swallow the
        // click without a sign, so that is checked first.
        QCoreApplication::processEvents();
        auto* b = requireByKey<QPushButton>(QString::fromLatin1(key), window.get());
        ASSERT_TRUE(b->isEnabled()) << key;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void type(const char* key, const QString& text) {
        QCoreApplication::processEvents();
        auto* field = requireByKey<QLineEdit>(QString::fromLatin1(key), window.get());
        field->setFocus();
        // The first key typed replaces the selection. An empty text would type nothing and leave
        // the old value in place.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    QString fieldText(const char* key) {
        QCoreApplication::processEvents();
        auto* field = findByKey<QLineEdit>(QString::fromLatin1(key), window.get());
        // A missing field and an empty one both read as empty, so waiting for text also waits for
        // the field to appear.
        return field ? field->text() : QString();
    }
    // Clicks a row once its list is laid out and shown, so the point is where
    // the row is drawn (a list still being built puts its rows elsewhere).
    void clickRow(PurchasesScreen* list, const char* key) {
        ASSERT_TRUE(eventually([&] {
            QCoreApplication::processEvents();
            // No point is asked for while the list loads. Afterwards the point must lie inside the
            // viewport, because a row scrolled out of sight may have a position but cannot be
            // clicked.
            const std::optional<QPoint> at =
                list->state().loading ? std::nullopt : list->pointOf(QString::fromLatin1(key));
            return at && list->list()->isVisible() &&
                   list->list()->viewport()->rect().contains(*at);
        })) << key;
        // The point is taken afresh, and the click goes to the viewport, because that is the
        // widget which receives the mouse in an item view and whose coordinates the point is in.
        QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {},
                          *list->pointOf(QString::fromLatin1(key)));
    }
    QString barText() {
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        return host && host->currentBar() ? host->currentBar()->text() : QString();
    }

    TestBackend backend;
    DemoShop shop;
    std::unique_ptr<QMainWindow> window;
    NorixApp* root = nullptr;
};

TEST_F(PurchasingE2ETest, APendingOrderIsApprovedAndPartlyReceivedIntoTheSecondShop) {
    openFromMore("more-purchases");
    auto* list = current<PurchasesScreen>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(eventually([&] { return !list->state().loading && list->pointOf("po-2"); }));
    // The older orders sit below the newer ones.
    list->list()->scrollToBottom();
    clickRow(list, "po-2");

    auto* order = current<PurchaseDetailScreen>();
    ASSERT_NE(order, nullptr);
    ASSERT_TRUE(eventually([&] { return order->state().order.has_value(); }));
    press("po-approve");
    // The quantity fields are filled once the approval has been answered, so their text is the
    // sign that receiving can start.
    ASSERT_TRUE(eventually([&] { return !fieldText("qty-2").isEmpty(); }));
    auto* shops = requireByKey<QComboBox>(QStringLiteral("po-shop"), window.get());
    shops->setCurrentIndex(shops->findText(QStringLiteral("Tawi la Mwenge")));
    // Setting the index from code does not emit activated, so the screen would not be told of the
    // new shop without this.
    emit shops->activated(shops->currentIndex());
    type("qty-2", QStringLiteral("5"));
    // Zero keeps this line out of the receipt. With 5 of the 20 open bales taken above, 20 - 5 =
    // 15 bales and all 4 cartons stay open.
    type("qty-3", QStringLiteral("0"));
    press("po-receive");
    ASSERT_TRUE(
        eventually([&] { return barText() == QStringLiteral("GRN-0001 · Stock updated"); }));
    // The new open quantities: 15 bales and the 4 cartons still to come.
    ASSERT_TRUE(eventually([&] { return fieldText("qty-2") == QStringLiteral("15"); }));
    EXPECT_EQ(fieldText("qty-3"), "4");
    // The receipt is counted in base units: 5 bales come in as 50, ten to a bale.
    EXPECT_EQ(shop.receivedInto(103, 12), 50.0);

    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("po-back"), window.get()),
                      Qt::LeftButton);
    list = current<PurchasesScreen>();
    ASSERT_NE(list, nullptr);
    // The list has to show the new status after the return without being told to reload; a row not
    // found counts as not yet, and the wait goes on.
    ASSERT_TRUE(eventually([&] {
        if (list->state().loading) return false;
        for (const Json& row : *list->state().rows)
            if (row.value("id", 0) == 2) return row.value("status", "") == "partial";
        return false;
    }));
}

TEST_F(PurchasingE2ETest, ARecordedPurchaseIsListedWithItsLinesAndItsStockIsInItsShop) {
    // Both shops are read before the purchase so that a booking into the wrong one would show:
    // shop 12 must gain 4 and shop 11 must stay as it was.
    const double inMain = shop.stockIn(11, 1);
    const double inSecond = shop.stockIn(12, 1);
    openFromMore("more-purchases");
    auto* list = current<PurchasesScreen>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(eventually([&] { return !list->state().loading && list->pointOf("po-7"); }));
    // Counted once the list has loaded, to show later that exactly one row was added.
    const std::size_t before = list->state().rows->size();
    press("record-purchase");

    // Four packets of sugar at 3,000 into the second shop, against the
    // supplier's invoice.
    auto* purchase = current<QuickPurchaseScreen>();
    ASSERT_NE(purchase, nullptr);
    ASSERT_TRUE(eventually([&] { return purchase->state().terms.has_value(); }));
    type("purchase-search", QStringLiteral("Sukari"));
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return findByKey<QPushButton>(QStringLiteral("purchase-hit-0"), window.get());
    }));
    press("purchase-hit-0");
    ASSERT_TRUE(eventually([&] { return purchase->state().rows.size() == 1; }));
    type("purchase-row-0-qty", QStringLiteral("4"));
    type("purchase-row-0-cost", QStringLiteral("3,000"));
    QTest::mouseClick(requireByKey<QWidget>(QStringLiteral("terms-head"), window.get()),
                      Qt::LeftButton);
    // The shop box is looked for only after the terms' head has been clicked, and waited for
    // before it is used.
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return findByKey<QComboBox>(QStringLiteral("terms-shop"), window.get());
    }));
    auto* shops = requireByKey<QComboBox>(QStringLiteral("terms-shop"), window.get());
    shops->setCurrentIndex(shops->findText(QStringLiteral("Tawi la Mwenge")));
    emit shops->activated(shops->currentIndex());
    type("terms-reference", QStringLiteral("AZ-7001"));
    press("purchase-save");
    // No payment status is chosen in this test, so the purchase goes through as paid in full.
    ASSERT_TRUE(eventually([&] {
        return barText() == QStringLiteral("PO-0008 · Stock updated. Paid in full");
    })) << barText().toStdString();

    // Back on the list, newest first, as the purchase was answered.
    list = current<PurchasesScreen>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(eventually([&] { return !list->state().loading && list->pointOf("po-8"); }));
    ASSERT_EQ(list->state().rows->size(), before + 1);
    const Json row = (*list->state().rows)[0];
    EXPECT_EQ(list->list()->model()->index(0, 0).data().toString(), "PO-0008 · AZ-7001");
    EXPECT_EQ(row.value("supplier", ""), "Kilimanjaro Distributors");
    EXPECT_EQ(row.value("status", ""), "received");
    EXPECT_TRUE(list->pointOf("repeat-8"));
    EXPECT_EQ(shop.stockIn(12, 1), inSecond + 4);
    EXPECT_EQ(shop.stockIn(11, 1), inMain);

    clickRow(list, "po-8");
    auto* order = current<PurchaseDetailScreen>();
    ASSERT_NE(order, nullptr);
    ASSERT_TRUE(eventually([&] { return order->state().order.has_value(); }));
    QCoreApplication::processEvents();
    // 4 packets x 3,000 = 12,000, shown here without a separator.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("po-status"), window.get())->text(),
              "Status: received · TSh 12000");
    QStringList shown;
    // The order's lines are recognised by their text, so the texts of all labels are collected;
    // they are also printed when a check fails.
    for (const QLabel* l : order->findChildren<QLabel*>()) shown << l->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Sukari 1kg"))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Ordered: 4 Pcs · Received: 4 · TSh 3000")))
        << shown.join('|').toStdString();
    // Nothing is left to receive.
    EXPECT_FALSE(findByKey(QStringLiteral("po-receive"), window.get()));
}

TEST_F(PurchasingE2ETest, ExpensesAreBookedOnlineAndWaitOnTheDeviceWhenTheBackEndIsDown) {
    auto demo = shop.handler("POST", "/expenses");
    auto down = std::make_shared<std::atomic<bool>>(false);
    // Replaces the shop's handler with one that passes requests on to it, or drops them without an
    // answer while down is set. The flag is shared because the back-end keeps the handler and
    // outlives this test's locals, and atomic because the handler may run on another thread than
    // the test.
    backend.handle("POST", "/expenses", [demo, down](const RecordedRequest& r) {
        return *down ? Answer::dropped() : demo(r);
    });
    openFromMore("more-record-expense");
    auto* screen = current<ExpenseScreen>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(eventually([&] { return !screen->state().loading; }));
    const auto spend = [&](const char* amount, const char* account) {
        type("expense-amount", QString::fromLatin1(amount));
        auto* box = requireByKey<QComboBox>(QStringLiteral("expense-account"), window.get());
        box->setCurrentIndex(box->findText(QString::fromLatin1(account)));
        emit box->activated(box->currentIndex());
        press("expense-save");
    };
    spend("150,000", "Rent");
    ASSERT_TRUE(eventually([&] { return barText() == QStringLiteral("Expense saved."); }));
    EXPECT_EQ(shop.recordCount("expense"), 1u);

    *down = true;
    // The bar can show the result before the screen is free again, so the second expense waits
    // until the first save is over.
    ASSERT_TRUE(eventually([&] { return !screen->state().busy; }));
    spend("12,000", "Transport");
    ASSERT_TRUE(eventually([&] {
        return barText() ==
               QStringLiteral("Saved on this phone. It will be sent when the internet is back.");
    }));
    EXPECT_EQ(OfflineActions::pending().value(), 1);
    EXPECT_EQ(shop.recordCount("expense"), 1u);

    *down = false;
    testing::awaitTask(OfflineActions::sync());
    // The second sync must find nothing to send: the count ends at 2, where a repeated upload
    // would make it 3.
    testing::awaitTask(OfflineActions::sync());
    EXPECT_EQ(shop.recordCount("expense"), 2u);
    EXPECT_EQ(OfflineActions::pending().value(), 0);
}

}  // namespace
}  // namespace norix
