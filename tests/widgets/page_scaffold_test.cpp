// A way back from every page: each named route and each page the More page
// opens shows a back arrow, and the arrow, Escape and Alt+Left all return to
// the page below; a page whose money action is busy stays put on the keys.
#include "app/widgets/page_scaffold.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/screens/stock/inventory_screen.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/navigator.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

// An owner who may do everything the More page offers.
const Json kOwner = {{"id", 7},
                     {"name", "Amina"},
                     {"tenant_id", 3},
                     {"mode", "management"},
                     {"permissions",
                      {"sales.checkout", "reports.sales", "inventory.view", "inventory.adjust",
                       "inventory.count", "inventory.receive", "purchase.view", "purchase.create",
                       "bookkeeping.manage", "catalog.manage", "margins.view", "smartscan.scan"}}};

// Rows that tell something in place (a report, a toast, a dialog) or sign
// out, rather than open a page.
const QStringList kRowsWithoutPage = {"more-daily-report",      "more-sales-analytics",
                                      "more-send-daily-report", "more-daily-summary-on-whatsapp",
                                      "more-report-history",    "more-logout"};

// The page's back arrow: the scaffold's own, or the key a page kept from
// before it (tests of those pages find it by that key).
QAbstractButton* backArrow(QWidget* page) {
    for (auto* b : page->findChildren<QAbstractButton*>()) {
        const QString key = b->objectName();
        if (!b->isVisibleTo(page)) continue;
        if (key == PageBar::kBackKey || key == MoreScreen::kBackKey ||
            (key.endsWith(QStringLiteral("-back")) && b->window() == page->window() &&
             !key.contains(QStringLiteral("confirm"))))
            return b;
    }
    return nullptr;
}

// Where a key press lands: the view with the focus when it is on the page,
// else the page itself.
QWidget* keyTarget(QWidget* page) {
    QWidget* focus = QApplication::focusWidget();
    return focus && page->isAncestorOf(focus) ? focus : page;
}

enum class Way { Arrow, Escape, AltLeft };

const char* nameOf(Way way) {
    switch (way) {
        case Way::Arrow:
            return "back arrow";
        case Way::Escape:
            return "Escape";
        case Way::AltLeft:
            return "Alt+Left";
    }
    return "";
}

class WayBackTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        resetSignInOnce();
        SplashScreen::setWaitTime(1h);
        ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
        testing::awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        testing::awaitTask(Session::save(kOwner));
        ShellHooks::showWelcomeTips = nullptr;
        // Every dialog a page may open on its way in is answered "no".
        Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{false, {}}; });
        window = std::make_unique<QMainWindow>();
        window->resize(1280, 720);
        root = new NorixApp();
        window->setCentralWidget(root);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        nav()->pushNamedAndRemoveAll(QStringLiteral("/main"));
    }
    void TearDown() override {
        testing::drainDetachedTasks(2s);
        Dialogs::clearTestResponder();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SplashScreen::resetHooks();
        resetSignInOnce();
        AppFixture::TearDown();
    }
    Navigator* nav() const { return root->navigator(); }

    MoreScreen* openMore() {
        auto* shell = qobject_cast<MainScreen*>(nav()->currentScreen());
        if (!shell) return nullptr;
        QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                          Qt::LeftButton);
        return qobject_cast<MoreScreen*>(nav()->currentScreen());
    }

    // Leaves the top page one way and checks the page below is shown again.
    void goBack(QWidget* below, Way way, const QString& what) {
        QWidget* page = nav()->currentScreen();
        ASSERT_NE(page, below) << what.toStdString();
        const int depth = nav()->depth();
        // A page that rebuilds once its load ends shows its bar a moment later.
        QAbstractButton* arrow = nullptr;
        const bool shown =
            QTest::qWaitFor([&] { return (arrow = backArrow(page)) && arrow->isVisible(); }, 2000);
        ASSERT_TRUE(shown) << what.toStdString() << ": no back arrow";
        switch (way) {
            case Way::Arrow:
                QTest::mouseClick(arrow, Qt::LeftButton);
                break;
            case Way::Escape:
                QTest::keyClick(keyTarget(page), Qt::Key_Escape);
                break;
            case Way::AltLeft:
                QTest::keyClick(keyTarget(page), Qt::Key_Left, Qt::AltModifier);
                break;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return nav()->depth() == depth - 1; }, 2000))
            << what.toStdString() << ": " << nameOf(way) << " did not go back";
        EXPECT_EQ(nav()->currentScreen(), below) << what.toStdString() << ": " << nameOf(way);
    }

    TestBackend backend;
    std::unique_ptr<QMainWindow> window;
    NorixApp* root = nullptr;
};

TEST_F(WayBackTest, EveryPageTheMorePageOpensLeadsBackByArrowEscapeAndAltLeft) {
    MoreScreen* more = openMore();
    ASSERT_NE(more, nullptr);
    QStringList rows;
    auto* scroll = requireByKey<QScrollArea>(QStringLiteral("more-scroll"), more);
    for (auto* row :
         scroll->widget()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!kRowsWithoutPage.contains(row->objectName())) rows << row->objectName();
    // The rows of every section this owner may use, so the walk covers them.
    for (const char* key :
         {"more-purchases", "more-what-to-buy", "more-stock-expiry", "more-fill-purchase-prices",
          "more-bulk-edit-stock", "more-smartscan", "more-barcode-scanner", "more-profile"})
        ASSERT_TRUE(rows.contains(QString::fromLatin1(key))) << key;

    for (const QString& key : rows) {
        for (Way way : {Way::Arrow, Way::Escape, Way::AltLeft}) {
            SCOPED_TRACE(key.toStdString() + " / " + nameOf(way));
            const int depth = nav()->depth();
            auto* row = requireByKey<QAbstractButton>(key, more);
            scroll->ensureWidgetVisible(row);
            QTest::mouseClick(row, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return nav()->depth() == depth + 1; }, 2000))
                << key.toStdString() << " opened no page";
            goBack(more, way, key);
            if (HasFatalFailure()) return;
        }
    }
    // The More page itself goes back to the shell.
    goBack(nav()->screens().first(), Way::Escape, QStringLiteral("more"));
}

TEST_F(WayBackTest, EveryNamedRouteAboveTheShellLeadsBack) {
    QWidget* shell = nav()->currentScreen();
    // "/", "/login" and "/main" start a stack of their own: they replace
    // every page and have none below.
    for (const QString& name : NorixApp::routeTable().keys()) {
        if (name == QStringLiteral("/") || name == QStringLiteral("/login") ||
            name == QStringLiteral("/main"))
            continue;
        for (Way way : {Way::Arrow, Way::Escape, Way::AltLeft}) {
            SCOPED_TRACE(name.toStdString() + " / " + nameOf(way));
            nav()->pushNamed(name);
            goBack(shell, way, name);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(WayBackTest, TheSellPageOpenedOverAnotherPageLeadsBack) {
    // As a quotation's "Make sale" opens it: over the sales records.
    QWidget* shell = nav()->currentScreen();
    nav()->push(new PosScreen());
    goBack(shell, Way::Arrow, QStringLiteral("sell"));
    nav()->push(new PosScreen());
    goBack(shell, Way::Escape, QStringLiteral("sell"));
}

TEST_F(WayBackTest, TheInventorysScanPageLeadsBackToTheInventory) {
    auto* inventory = new InventoryScreen();
    nav()->push(inventory);
    for (Way way : {Way::Arrow, Way::Escape}) {
        auto* scan = requireByKey<QAbstractButton>(QStringLiteral("inventory-scan"), inventory);
        ASSERT_TRUE(QTest::qWaitFor([&] { return scan->isVisible(); }));
        QTest::mouseClick(scan, Qt::LeftButton);
        ASSERT_EQ(nav()->depth(), 3);
        goBack(inventory, way, QStringLiteral("smartscan"));
        if (HasFatalFailure()) return;
    }
}

TEST_F(WayBackTest, TheShellItselfShowsNoBackArrowAndIgnoresEscape) {
    QWidget* shell = nav()->currentScreen();
    QTest::keyClick(keyTarget(shell), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(nav()->currentScreen(), shell);
    EXPECT_EQ(nav()->depth(), 1);
    for (auto* bar : shell->findChildren<PageBar*>())
        EXPECT_FALSE(bar->backButton()->isVisible()) << bar->objectName().toStdString();
}

TEST_F(WayBackTest, EveryBarsActionsAreKeptClearOfTheFloatingClock) {
    auto* shell = qobject_cast<MainScreen*>(nav()->currentScreen());
    ASSERT_NE(shell, nullptr);
    // The till and the sales history among them (its Returns and Refresh sat
    // under the clock), over the shell and over a page opened above it.
    nav()->push(new PosScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChildren<PageBar*>().isEmpty(); }));
    int actions = 0;
    for (auto* bar : window->findChildren<PageBar*>()) {
        for (auto* w : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w == static_cast<QWidget*>(bar->title()) || w == bar->backButton()) continue;
            QApplication::processEvents();
            EXPECT_TRUE(w->property(FloatingClockLayer::kKeepClear).toBool())
                << bar->objectName().toStdString() << " / " << w->objectName().toStdString();
            ++actions;
        }
    }
    EXPECT_GT(actions, 0);
}

// A page with a search field and a busy money action, as a form has.
class BusyPageTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        window->setCentralWidget(nav);
        window->resize(600, 400);
        below = new QWidget();
        nav->push(below);
        page = new QWidget();
        auto* col = new QVBoxLayout(page);
        bar = new PageBar(page, QStringLiteral("form"), QStringLiteral("Form"));
        bar->setBusy([this] { return busy; });
        col->addWidget(bar);
        field = new QLineEdit(page);
        col->addWidget(field);
        nav->push(page);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppFixture::TearDown();
    }

    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
    QWidget* below = nullptr;
    QWidget* page = nullptr;
    PageBar* bar = nullptr;
    QLineEdit* field = nullptr;
    bool busy = false;
};

TEST_F(BusyPageTest, EscapeAndAltLeftDoNothingWhileTheMoneyActionIsBusy) {
    busy = true;
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(page, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(nav->currentScreen(), page);
    EXPECT_EQ(nav->depth(), 2);

    // Once the answer is in, the same key goes back.
    busy = false;
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(nav->currentScreen(), below);
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(BusyPageTest, EscapeInAListsCellEditorEndsTheEditAndKeepsThePage) {
    auto* list = new QListWidget(page);
    page->layout()->addWidget(list);
    auto* item = new QListWidgetItem(QStringLiteral("Sugar 1 kg"), list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list->show();
    list->editItem(item);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        editor = list->viewport()->findChild<QLineEdit*>();
        return editor && editor->isVisible();
    }));
    editor->setFocus();
    const QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(nav->currentScreen(), page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }));

    // The list itself with the focus: Escape goes back.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(nav->currentScreen(), below);
}

TEST_F(BusyPageTest, OtherKeysAndTheBottomPageAreLeftAlone) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(nav->currentScreen(), page);
    EXPECT_TRUE(bar->backButton()->isVisible());
    EXPECT_EQ(bar->backButton()->objectName(), PageBar::kBackKey);

    // With nothing below, the arrow hides and Escape stays on the page.
    nav->pushAndRemoveAll(page = [this] {
        auto* p = new QWidget();
        auto* col = new QVBoxLayout(p);
        bar = new PageBar(p, QStringLiteral("home"), QStringLiteral("Home"));
        col->addWidget(bar);
        return p;
    }());
    QApplication::processEvents();
    EXPECT_FALSE(bar->backButton()->isVisible());
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(nav->currentScreen(), page);
}

}  // namespace
}  // namespace norix
