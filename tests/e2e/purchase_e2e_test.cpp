// Buying stock through the whole application as the demo shop's people: the
// owner records a purchase from the More page with a typed hit, a crate code
// through the scanner screen, a new product and part payment by bank; the
// manager's purchase waits for approval, listed as pending; one product is
// restocked from the sheet, and the sheet hands over to the record purchase
// screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/purchasing/restock_product.h"
#include "app/screens/purchasing/restock_sheet.h"
#include "app/screens/selling/barcode_scanner_screen.h"
#include "app/services/api_service.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "app/widgets/typed_code_input.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Plays whole purchases in a real application window against a demo shop served by a test
// back-end, using synthetic mouse and key events. SetUp prepares only the back-end and the
// process-wide hooks, so a test must call startAs before anything that uses nav(), as root is null
// until then. openFromMore then walks from the shell to the purchase screen and waits for its
// terms. Screens answer asynchronously, so steps wait for widgets or state, and results are
// checked on the message bar, in the screens' state and in the shop's stock.
class PurchaseE2ETest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        resetSignInOnce();
        // The tests move to /main themselves; an hour's wait keeps the splash from moving on by
        // its own timer in the middle of a test.
        SplashScreen::setWaitTime(1h);
        ShellHooks::showWelcomeTips = nullptr;
        shop.mount(backend);
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    }
    // The window goes first, then the objects it left for deferred deletion, then the detached
    // tasks; the sign-in and splash hooks are reset after the application has been taken down.
    void TearDown() override {
        Dialogs::clearTestResponder();
        window.reset();
        // deleteLater takes effect only when its event is delivered, and no event loop is running
        // at this point, so the deletions are pushed through by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::drainDetachedTasks(5000ms);
        SplashScreen::resetHooks();
        resetSignInOnce();
        AppFixture::TearDown();
    }
    void startAs(const char* email, std::optional<Json> tenant = std::nullopt) {
        const SignInOutcome signedIn = awaitTask(
            ApiService::signIn(QString::fromLatin1(email), QStringLiteral("pw-e2e"), tenant));
        ASSERT_TRUE(signedIn.stored);
        window = std::make_unique<QMainWindow>();
        // The width matters: at this size the shell lays itself out with the rail, whose More
        // button openFromMore clicks.
        window->resize(1280, 720);
        root = new NorixApp();
        // The window takes ownership of root here, so resetting window also deletes it and root
        // must not be used afterwards.
        window->setCentralWidget(root);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        root->navigator()->pushNamedAndRemoveAll(QStringLiteral("/main"));
    }
    Navigator* nav() const { return root->navigator(); }
    // Polls for up to five seconds until the key is found and the widget is visible, since a
    // widget may exist before it is shown. A timeout adds a non-fatal failure and gives null, even
    // if a hidden widget was found, so callers have to cope with null.
    template <class T = QWidget>
    T* waitFor(const QString& key, QWidget* under = nullptr) {
        T* w = nullptr;
        const bool found = QTest::qWaitFor(
            [&] { return (w = findByKey<T>(key, under)) != nullptr && w->isVisible(); }, 5000);
        if (!found) ADD_FAILURE() << "no visible " << key.toStdString();
        return found ? w : nullptr;
    }
    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    static void type(QLineEdit* e, const QString& text) {
        ASSERT_NE(e, nullptr);
        e->setFocus();
        // Backspace over the full selection empties the field, then the text goes in key by key,
        // so the field sends the same edit signals as for a user; setText would not emit
        // textEdited.
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    QString barText() const {
        auto* host = MessageBarHost::forWindow(window.get());
        return host && host->currentBar() ? host->currentBar()->text() : QString();
    }
    // ASSERT macros need a void function, so this one uses EXPECT with early returns, and callers
    // check the result for null.
    QuickPurchaseScreen* openFromMore() {
        auto* shell = qobject_cast<MainScreen*>(nav()->currentScreen());
        EXPECT_NE(shell, nullptr);
        if (!shell) return nullptr;
        QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                          Qt::LeftButton);
        auto* more = qobject_cast<MoreScreen*>(nav()->currentScreen());
        EXPECT_NE(more, nullptr);
        if (!more) return nullptr;
        QTest::mouseClick(
            requireByKey<QAbstractButton>(QStringLiteral("more-record-purchase"), more),
            Qt::LeftButton);
        QuickPurchaseScreen* screen = nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                screen = qobject_cast<QuickPurchaseScreen*>(nav()->currentScreen());
                return screen && screen->state().terms;
            },
            5000);
        EXPECT_TRUE(ready);
        return screen;
    }

    // startAs signs in with the same password, so the two change together. Declared before
    // backend, the shop is destroyed after it and outlives the server it is mounted on.
    DemoShop shop{"pw-e2e"};
    TestBackend backend;
    std::unique_ptr<QMainWindow> window;
    NorixApp* root = nullptr;
};

TEST_F(PurchaseE2ETest, TheOwnerRecordsAPurchaseAndIsToldWhatIsOwed) {
    startAs(DemoShop::kOwnerEmail);
    QuickPurchaseScreen* screen = openFromMore();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("purchase-title"), screen)->text(),
              QStringLiteral("Record Purchase"));

    // A typed hit.
    auto* search = waitFor<QLineEdit>(QStringLiteral("purchase-search"), screen);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("Sukari"));
    // Rows are addressed by index from here on: this hit becomes row 0, the scanned crate row 1
    // and the new product row 2.
    click(waitFor<QPushButton>(QStringLiteral("purchase-hit-0"), screen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().rows.size() == 1; }));

    // The crate's code through the scanner screen: a row of its own.
    click(requireByKey<QToolButton>(QStringLiteral("purchase-scan"), screen));
    BarcodeScannerScreen* scanner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (scanner = qobject_cast<BarcodeScannerScreen*>(nav()->currentScreen())) != nullptr;
    }));
    auto* code = waitFor<QLineEdit>(TypedCodeInput::kFieldKey, scanner);
    type(code, QStringLiteral("6201234500059"));
    QTest::keyClick(code, Qt::Key_Return);
    click(waitFor<QPushButton>(QStringLiteral("scanner-add"), scanner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().rows.size() == 2; }, 5000));
    EXPECT_EQ(screen->state().rows[1].name, QStringLiteral("Maji 500ml"));
    // The unit id shows that the code stood for the crate and not for a single bottle, which is
    // why this row costs 8,400.
    EXPECT_EQ(screen->state().rows[1].uomId, std::optional<qint64>(5));

    // The separator has to be accepted and the cost read as 1200, or the total below would not
    // come out.
    type(waitFor<QLineEdit>(QStringLiteral("purchase-row-0-cost"), screen),
         QStringLiteral("1,200"));

    // A new product.
    click(requireByKey<QToolButton>(QStringLiteral("purchase-new"), screen));
    auto* dialog = waitFor<QDialog>(QStringLiteral("new-product-dialog"));
    ASSERT_NE(dialog, nullptr);
    type(requireByKey<QLineEdit>(QStringLiteral("new-product-name"), dialog),
         QStringLiteral("Chumvi ya mawe"));
    click(requireByKey<QPushButton>(QStringLiteral("new-product-add"), dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().rows.size() == 3; }));
    type(waitFor<QLineEdit>(QStringLiteral("purchase-row-2-cost"), screen), QStringLiteral("500"));

    // Paid part, 1,500 by bank with its slip number.
    click(waitFor<QWidget>(QStringLiteral("terms-head"), screen));
    click(waitFor<QRadioButton>(QStringLiteral("terms-status-partial"), screen));
    type(waitFor<QLineEdit>(QStringLiteral("terms-amount-paid"), screen), QStringLiteral("1,500"));
    auto* method = waitFor<QComboBox>(QStringLiteral("terms-method"), screen);
    ASSERT_NE(method, nullptr);
    const int bank = method->findData(QStringLiteral("bank"));
    method->setCurrentIndex(bank);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted by hand for the screen to take the method.
    emit method->activated(bank);
    type(waitFor<QLineEdit>(QStringLiteral("terms-pay-ref"), screen), QStringLiteral("SLIP-77"));

    click(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen));
    // No test responder is installed in this test, so the real dialog opens and its text can be
    // read.
    auto* confirm = waitFor<QDialog>(QStringLiteral("confirm-dialog"));
    ASSERT_NE(confirm, nullptr);
    // 1 x 1,200 + 3 crates x 8,400 ... the crate came in at one: 8,400; salt 500.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("dialog-message"), confirm)->text(),
              QStringLiteral("Total: TSh 10,100\nDuka Kuu - Kariakoo · Kilimanjaro Distributors · "
                             "Paid part (BANK)"));
    click(requireByKey<QPushButton>(QStringLiteral("dialog-confirm"), confirm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return barText().startsWith(QStringLiteral("PO-")); }, 5000));
    // The total of 10,100 less the 1,500 paid leaves 8,600 owed.
    EXPECT_TRUE(barText().endsWith(QStringLiteral(" · Stock updated. We owe: TSh 8,600")))
        << barText().toStdString();
    EXPECT_EQ(qobject_cast<QuickPurchaseScreen*>(nav()->currentScreen()), nullptr);
}

TEST_F(PurchaseE2ETest, TheManagersPurchaseWaitsForApproval) {
    startAs(DemoShop::kMultiEmail, Json(1));
    QuickPurchaseScreen* screen = openFromMore();
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(waitFor<QLabel>(QStringLiteral("purchase-approval-notice"), screen), nullptr);
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen)->text(),
              QStringLiteral("Save purchase"));
    // The row is added straight to the state, without a search; at quantity one and the last cost
    // of 900 the order comes to 900, the total checked at the end.
    ASSERT_TRUE(screen->state().add(
        {{"id", 5}, {"name", "Sabuni ya kufulia"}, {"last_cost", 900}, {"units", Json::array()}}));
    // This answers the confirmation before saving. The result dialog does not go through the
    // responder, so it still opens and has to be clicked away.
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    const double before = shop.stockOf(5);
    click(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen));
    auto* result = waitFor<QDialog>(QStringLiteral("purchase-result"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("purchase-result-message"), result)->text(),
              QStringLiteral("You can record this purchase, but it will wait for approval before "
                             "the stock is added."));
    click(requireByKey<QPushButton>(QStringLiteral("purchase-result-ok"), result));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !qobject_cast<QuickPurchaseScreen*>(nav()->currentScreen()); }));
    EXPECT_DOUBLE_EQ(shop.stockOf(5), before);

    // Listed among the purchase orders, waiting for approval.
    auto* list = new PurchasesScreen();
    nav()->push(list);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !list->state().loading && list->pointOf(QStringLiteral("po-8")); }, 5000));
    // The rows may be read because loading has ended, and the new order is expected first.
    const Json row = (*list->state().rows)[0];
    EXPECT_EQ(row.value("status", ""), "pending");
    // The default is the opposite of the expected value, so a missing field fails the check.
    EXPECT_EQ(row.value("can_receive", true), false);
    EXPECT_EQ(row.value("total", 0.0), 900.0);
}

TEST_F(PurchaseE2ETest, RestockingSavesOneProductAndBuyingMoreOpensTheScreen) {
    startAs(DemoShop::kOwnerEmail);
    QWidget* page = nav()->currentScreen();
    // The task is kept and not awaited yet, because it ends only when the sheet is done; awaiting
    // it here would hold up the very steps that finish it.
    auto restocked = restockProduct(page, {{"id", 1}, {"name", "Sukari 1kg"}});
    auto* sheet = waitFor<RestockSheet>(QStringLiteral("restock-sheet"));
    ASSERT_NE(sheet, nullptr);
    auto* unit = waitFor<QComboBox>(QStringLiteral("restock-unit"), sheet);
    ASSERT_NE(unit, nullptr);
    unit->setCurrentIndex(1);
    emit unit->activated(1);
    QTRY_COMPARE(sheet->state().unitId, std::optional<qint64>(2));
    type(waitFor<QLineEdit>(QStringLiteral("restock-qty"), sheet), QStringLiteral("3"));
    const double before = shop.stockOf(1);
    click(requireByKey<QPushButton>(QStringLiteral("restock-save"), sheet));
    EXPECT_TRUE(awaitTask(std::move(restocked)));
    // The chosen unit holds 20 pieces, so 3 of them add 3 x 20 = 60 to the stock.
    EXPECT_DOUBLE_EQ(shop.stockOf(1), before + 60);
    EXPECT_TRUE(barText().startsWith(QStringLiteral("PO-")));

    auto again = restockProduct(page, {{"id", 1}, {"name", "Sukari 1kg"}});
    sheet = waitFor<RestockSheet>(QStringLiteral("restock-sheet"));
    ASSERT_NE(sheet, nullptr);
    click(waitFor<QPushButton>(QStringLiteral("restock-more"), sheet));
    QuickPurchaseScreen* screen = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            screen = qobject_cast<QuickPurchaseScreen*>(nav()->currentScreen());
            return screen && screen->state().rows.size() == 1;
        },
        5000));
    EXPECT_EQ(screen->state().rows[0].productId, std::optional<qint64>(1));
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    click(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen));
    // This second task is still open after the hand-over; its true comes from the purchase saved
    // on the other screen.
    EXPECT_TRUE(awaitTask(std::move(again)));
}

}  // namespace
}  // namespace norix
