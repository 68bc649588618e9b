// The More page: which entries each user sees, what they open, signing out
// and the scanner's report.
#include "app/screens/more_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/main/norix_app.h"
#include "app/screens/admin/business_profile_screen.h"
#include "app/screens/admin/profit_loss_screen.h"
#include "app/screens/admin/support_screens.h"
#include "app/screens/display_settings_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/offline/offline_access_screen.h"
#include "app/screens/placeholder_screens.h"
#include "app/screens/purchasing/expense_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/selling/printer_settings_screen.h"
#include "app/screens/staff/my_work_screen.h"
#include "app/screens/stock/expiry_screen.h"
#include "app/services/api_service.h"
#include "app/services/lang.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "app/widgets/notification_bell.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

// The permission keys become the user's "permissions" array and the rest stays fixed, so two users
// made here differ only in what they may do. An empty list still writes the field, so "no
// permissions" is stated rather than left out.
Json userWith(const std::vector<std::string>& keys) {
    return Json{{"id", 7}, {"name", "Amina"}, {"tenant_id", 3}, {"permissions", keys}};
}

// Element keys of the page's headers and rows, top to bottom.
QStringList entries(MoreScreen* page) {
    // Walks the column's layout rather than the child list, so the result is the order on screen.
    // Spacers and nested layouts have no widget and are skipped. A widget without a name would add
    // an empty string and make an exact comparison fail.
    QStringList out;
    auto* scroll = requireByKey<QScrollArea>(QStringLiteral("more-scroll"), page);
    QLayout* col = scroll->widget()->layout();
    for (int i = 0; i < col->count(); ++i)
        if (QWidget* w = col->itemAt(i)->widget()) out << w->objectName();
    return out;
}

// The Tools and Account rows are expected in each of the row cases, whatever the keys. An expected
// page is therefore the case's own rows, then this list, the report rows if allowed, and the
// account rows.
const QStringList kTools = {"more-section-tools",      "more-offline-access-and-security",
                            "more-text-and-icon-size", "more-help-support",
                            "more-printer-settings",   "more-barcode-scanner"};
const QStringList kAccount = {"more-section-account", "more-business-profile", "more-profile",
                              "more-logout"};
// These rows follow the last tool with no header of their own, so they count as a continuation of
// the Tools section.
const QStringList kReportTools = {"more-send-daily-report", "more-daily-summary-on-whatsapp",
                                  "more-report-history"};

struct RowsCase {
    const char* name;
    std::vector<std::string> keys;
    QStringList before;  // entries above the Tools section
    bool reportTools;
};

// GoogleTest finds this through the namespace of RowsCase and prints the case name on failure.
// Without it the parameter would be printed as raw bytes.
void PrintTo(const RowsCase& c, std::ostream* os) {
    *os << c.name;
}

// Puts a real Navigator inside a shown window, so that tests click rows as a user would and read
// the outcome from the route stack. Tests call openPage() before tap(), which searches whatever
// screen is on top.
class MorePageTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        window = std::make_unique<QMainWindow>();
        nav = new Navigator();
        // The application's own route table is used, so a row or test that opens a named route
        // such as "/main" or "/profile" gets the real screen.
        nav->setRoutes(NorixApp::routeTable());
        Navigator::setCurrent(nav);
        window->setCentralWidget(nav);
        window->resize(500, 800);
        window->show();
        // Visibility checks and clicks need a window that is really on screen. A fatal failure
        // here makes GoogleTest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // A test's responder may hold references to locals of the test body, which are already
        // gone when TearDown runs.
        Dialogs::clearTestResponder();
        // The global pointer is cleared before the window goes, so nothing running during
        // destruction can reach the navigator through it.
        Navigator::setCurrent(nullptr);
        window.reset();
        // Objects given to deleteLater() would otherwise wait for an event loop. Flushing them
        // here destroys them before the base fixture takes its own state down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppFixture::TearDown();
    }
    MoreScreen* openPage(const Json& user, QList<AppTab> tabs = {}) {
        // The user has to be in the session before the page is constructed, so that its first
        // build already sees these permissions.
        Session::user().set(user);
        auto* page = new MoreScreen(std::move(tabs));
        nav->push(page, QStringLiteral("more"));
        return page;
    }
    // A token and a saved user, as after a password sign-in.
    void signIn() {
        // awaitTask() waits for each step to end, so the token is stored before the user is saved
        // and both are in place when the test goes on.
        testing::awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        testing::awaitTask(Session::save(userWith({})));
    }
    void tap(const QString& key) {
        // The lookup starts at the top screen. After a row has opened another page, that page must
        // be popped before a second row of the More page can be tapped.
        auto* row = requireByKey<QAbstractButton>(key, nav->currentScreen());
        QTest::mouseClick(row, Qt::LeftButton);
    }

    // Owns the navigator and, through it, the pushed screens. The plain nav pointer below is dead
    // once this is reset.
    std::unique_ptr<QMainWindow> window;
    Navigator* nav = nullptr;
};

class MoreRowsTest : public MorePageTest, public ::testing::WithParamInterface<RowsCase> {};

// Compares the whole list, so a row that is missing, extra or out of order fails the case.
TEST_P(MoreRowsTest, EachEntryShowsOnlyForTheKeysThatAllowIt) {
    const RowsCase& c = GetParam();
    MoreScreen* page = openPage(userWith(c.keys));
    QStringList expected = c.before;
    expected << kTools;
    if (c.reportTools) expected << kReportTools;
    expected << kAccount;
    EXPECT_EQ(entries(page), expected);
}

// Each case names the keys and the rows they must produce above Tools. A section header appears
// only together with at least one row. Some rows need two conditions: "smartscan.scan" alone shows
// nothing, while "smartscan.review" with "inventory.adjust" shows the smartscan row. Others accept
// alternatives: "purchase.view" and "bookkeeping.manage" each bring the payables row. The last
// case shows that keys match whole: "reports.*", "purchase" and "inventory" grant nothing. Case
// names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, MoreRowsTest,
    ::testing::Values(
        RowsCase{"nokeys", {}, {}, false},
        RowsCase{"count",
                 {"inventory.count"},
                 {"more-section-purchasing-stock", "more-bulk-edit-stock"},
                 false},
        // The header's test fails first, so purchase prices stay hidden.
        RowsCase{"marginsonly", {"margins.view", "catalog.manage"}, {}, false},
        RowsCase{
            "marginsandstock",
            {"catalog.manage", "margins.view", "inventory.view"},
            {"more-section-purchasing-stock", "more-stock-expiry", "more-fill-purchase-prices"},
            false},
        RowsCase{"reports",
                 {"reports.sales"},
                 {"more-section-reports", "more-daily-report", "more-sales-analytics"},
                 true},
        RowsCase{"bookkeeping",
                 {"bookkeeping.manage"},
                 {"more-section-purchasing-stock", "more-record-expense", "more-supplier-payables"},
                 false},
        RowsCase{"buyer",
                 {"purchase.view"},
                 {"more-section-purchasing-stock", "more-purchases", "more-suppliers-distributors",
                  "more-supplier-payables", "more-what-to-buy"},
                 false},
        RowsCase{"creator",
                 {"purchase.create"},
                 {"more-section-purchasing-stock", "more-record-purchase", "more-what-to-buy"},
                 false},
        RowsCase{"receiver",
                 {"inventory.receive"},
                 {"more-section-purchasing-stock", "more-purchases", "more-suppliers-distributors"},
                 false},
        RowsCase{"scanonly", {"smartscan.scan"}, {}, false},
        RowsCase{"scanandstock",
                 {"smartscan.review", "inventory.adjust"},
                 {"more-section-purchasing-stock", "more-bulk-edit-stock", "more-smartscan"},
                 false},
        RowsCase{"prefix", {"reports.*", "purchase", "inventory"}, {}, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MorePageTest, ExtraTabsAreListedTranslatedWithEnglishSubtitlesAndOpenTheirScreen) {
    QList<AppTab> tabs;
    // The lambda is a factory: it makes the screen when called, so listing a tab does not need the
    // screen to exist.
    tabs.append({QStringLiteral("My work"),
                 QStringLiteral("badge"),
                 [] { return new MyWorkScreen(); },
                 {}});
    // This tab carries a permission key that the test's user lacks, and its row is still expected.
    // The page lists the tabs it is handed and does not filter them again.
    tabs.append({QStringLiteral("Profit & loss"),
                 QStringLiteral("trending_up"),
                 [] { return new ProfitLossScreen(); },
                 {QStringLiteral("reports.profit")}});
    // The language is switched before the page is built, so the first build already uses Swahili.
    testing::awaitTask(Lang::set(QStringLiteral("sw"), false));
    MoreScreen* page = openPage(userWith({}), tabs);

    // Row keys come from the English label even in Swahili: "Profit & loss" is lower-cased and the
    // run " & " becomes one hyphen, giving "more-tab-profit-loss".
    const QStringList all = entries(page);
    EXPECT_EQ(all.mid(0, 3),
              (QStringList{"more-section-sections", "more-tab-my-work", "more-tab-profit-loss"}));
    EXPECT_EQ(requireByKey<QLabel>("more-section-sections", page)->text(),
              QStringLiteral("SECTIONS"));
    // Section headers stay in English here, as do the subtitles. Of the texts checked, only the
    // row title is translated.
    EXPECT_EQ(requireByKey<QLabel>("more-section-tools", page)->text(), QStringLiteral("TOOLS"));
    EXPECT_EQ(requireByKey<QLabel>("more-tab-my-work-title", page)->text(),
              QStringLiteral("Kazi yangu"));
    EXPECT_EQ(requireByKey<QLabel>("more-tab-my-work-subtitle", page)->text(),
              QStringLiteral("Open my work"));
    EXPECT_EQ(requireByKey<QLabel>("more-tab-profit-loss-subtitle", page)->text(),
              QStringLiteral("Open profit & loss"));

    tap(QStringLiteral("more-tab-profit-loss"));
    // Depth 2 is the More page plus the opened screen, so the row pushed a page and did not
    // replace the one below.
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_NE(qobject_cast<ProfitLossScreen*>(nav->currentScreen()), nullptr);
}

TEST_F(MorePageTest, EntriesOpenTheirScreensAsNewPages) {
    // Each row opens a screen of its own class: a stand-in of another class
    // that happens to carry the same name does not count.
    struct OpenCase {
        const char* row;
        std::function<bool(QWidget*)> isExpected;
    };
    // The null pointer argument only carries the type, since a lambda's template parameter cannot
    // be named directly in a plain call. dynamic_cast then accepts the class itself or a subclass.
    const auto is = []<class Screen>(Screen*) {
        return [](QWidget* w) { return dynamic_cast<Screen*>(w) != nullptr; };
    };
    // Three keys for the three rows that need one: "purchase.create" shows record purchase,
    // "bookkeeping.manage" record expense and "inventory.view" stock expiry. The other rows tapped
    // below show for everyone.
    openPage(userWith({"purchase.create", "bookkeeping.manage", "inventory.view"}));
    const OpenCase cases[] = {
        {"more-record-purchase", is(static_cast<QuickPurchaseScreen*>(nullptr))},
        {"more-record-expense", is(static_cast<ExpenseScreen*>(nullptr))},
        {"more-stock-expiry", is(static_cast<ExpiryScreen*>(nullptr))},
        {"more-offline-access-and-security", is(static_cast<OfflineAccessScreen*>(nullptr))},
        {"more-help-support", is(static_cast<SupportScreen*>(nullptr))},
        {"more-printer-settings", is(static_cast<PrinterSettingsScreen*>(nullptr))},
        {"more-business-profile", is(static_cast<BusinessProfileScreen*>(nullptr))},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.row);
        tap(QString::fromLatin1(c.row));
        // Stops the test if nothing opened, because the pop below and the next tap both rely on
        // the More page lying directly underneath.
        ASSERT_EQ(nav->depth(), 2);
        EXPECT_TRUE(c.isExpected(nav->currentScreen()));
        nav->pop();
    }
    // "Text and icon size" opens the real display settings screen, not a
    // placeholder standing in for it.
    tap(QStringLiteral("more-text-and-icon-size"));
    ASSERT_EQ(nav->depth(), 2);
    QWidget* opened = nav->currentScreen();
    EXPECT_NE(qobject_cast<DisplaySettingsScreen*>(opened), nullptr);
    // The cast above would also accept a subclass, so the class name is compared to pin the exact
    // type.
    EXPECT_STREQ(opened->metaObject()->className(), "norix::DisplaySettingsScreen");
    EXPECT_EQ(dynamic_cast<PlaceholderScreen*>(opened), nullptr);
    nav->pop();

    tap(QStringLiteral("more-profile"));
    // This entry is checked by its route name, since it goes through the named route table.
    EXPECT_EQ(nav->routeNames().last(), QStringLiteral("/profile"));
}

TEST_F(MorePageTest, APageAboveAnotherLeadsBackAndTheFirstHasNoBackButton) {
    MoreScreen* first = openPage(userWith({}));
    // Lets posted events run before visibility is read.
    QTest::qWait(0);
    EXPECT_FALSE(requireByKey<QAbstractButton>(MoreScreen::kBackKey, first)->isVisible());

    // As the rail opens it: a page of its own above the shell.
    auto* above = new MoreScreen(QList<AppTab>{});
    // Pushed without a route name. What decides the back button is that another page lies below.
    nav->push(above);
    QTest::qWait(0);
    auto* back = requireByKey<QAbstractButton>(MoreScreen::kBackKey, above);
    ASSERT_TRUE(back->isVisible());
    EXPECT_FALSE(back->icon().isNull());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(nav->depth(), 1);
    // The same object is on top again, so going back uncovers the first page and does not build a
    // new one.
    EXPECT_EQ(nav->currentScreen(), first);
}

TEST_F(MorePageTest, TheTitleBarCarriesTheBellBeforeTheThemeAndLanguage) {
    MoreScreen* page = openPage(userWith({}));
    auto* bell = requireByKey<QWidget>(NotificationBell::kKey, page);
    auto* title = requireByKey<QWidget>(MoreScreen::kTitleKey, page);
    // Both must share a parent, because the positions compared below are only meaningful within
    // one layout.
    ASSERT_EQ(bell->parentWidget(), title->parentWidget());
    auto* bar = bell->parentWidget()->layout();
    // indexOf() gives -1 for a widget the layout does not hold directly, so this also fails if the
    // bell is not in the bar itself.
    EXPECT_GT(bar->indexOf(bell), bar->indexOf(title));
    // The bell comes first of the views at the right.
    EXPECT_EQ(bar->indexOf(bell), bar->indexOf(title) + 1);
}

TEST_F(MorePageTest, ARebuildKeepsThePlaceScrolledTo) {
    // These keys add enough rows, and the low window set next leaves little enough room, for the
    // page to scroll well past 200.
    MoreScreen* page = openPage(userWith({"reports.sales", "purchase.view", "inventory.view"}));
    window->resize(800, 400);
    QTest::qWait(0);
    QScrollBar* bar =
        requireByKey<QScrollArea>(QStringLiteral("more-scroll"), page)->verticalScrollBar();
    // A scroll bar clamps its value to its range. With a shorter page the value would never reach
    // 200 and the final check would say nothing about the rebuild.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    testing::awaitTask(Lang::set(QStringLiteral("sw"), false));
    page->buildView();
    QTest::qWait(0);
    // The scroll area is looked up afresh, since a rebuild may have replaced the one the earlier
    // pointer belonged to.
    EXPECT_EQ(requireByKey<QScrollArea>(QStringLiteral("more-scroll"), page)
                  ->verticalScrollBar()
                  ->value(),
              200);
}

TEST_F(MorePageTest, AnalyticsSaysItIsComingSoon) {
    MoreScreen* page = openPage(userWith({"reports.sales"}));
    // A spy records only what is emitted after it is made, so it has to exist before the tap.
    QSignalSpy shown(MessageBarHost::forView(page), &MessageBarHost::barShown);
    tap(QStringLiteral("more-sales-analytics"));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.first().first().toString(), QStringLiteral("Analytics coming soon"));
}

TEST_F(MorePageTest, TheScannerEntryReportsAProductAddedOnlyWhenTheCartTookIt) {
    struct ScanCase {
        const char* name;
        bool hasCart;
        bool cartTakes;
        bool returnsProduct;
        bool reported;
    };
    // The "cart refuses" row is the telling one: the hook is called once with the product, yet no
    // message may appear, because the report follows the hook's answer and not the call.
    const ScanCase cases[] = {
        {"no cart yet", false, false, true, false},
        {"cart refuses", true, false, true, false},
        {"cart takes it", true, true, true, true},
        {"closed without a product", true, true, false, false},
    };
    MoreScreen* page = openPage(userWith({}));
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes down a bar left by the round before, so that each round counts from a clear state.
        MessageBarHost::forView(page)->dismissCurrent();
        QSignalSpy shown(MessageBarHost::forView(page), &MessageBarHost::barShown);
        QList<Json> added;
        // Resets the hook for the round without a cart, and drops the previous round's lambda,
        // which refers to a list that no longer exists.
        MoreHooks::addToCart = nullptr;
        if (c.hasCart)
            MoreHooks::addToCart = [&added, take = c.cartTakes](const Json& product) {
                // The list is held by reference so the test can count calls; the answer is a copy
                // taken for this round.
                added.append(product);
                return take;
            };
        tap(QStringLiteral("more-barcode-scanner"));
        ASSERT_EQ(nav->depth(), 2);
        EXPECT_EQ(nav->currentScreen()->objectName(), QStringLiteral("BarcodeScannerScreen"));
        const Json sugar = {{"id", 12}, {"name", "Sugar 1kg"}, {"price", 3500}};
        // An invalid QVariant is what the page receives when the scanner is closed without a
        // product.
        nav->pop(c.returnsProduct ? QVariant::fromValue(sugar) : QVariant());
        QTest::qWait(0);
        EXPECT_EQ(nav->depth(), 1);
        // The hook is expected once when there is both a cart and a product, whether or not the
        // cart accepts it.
        EXPECT_EQ(added.size(), c.hasCart && c.returnsProduct ? 1 : 0);
        if (c.reported) {
            ASSERT_EQ(shown.count(), 1);
            EXPECT_EQ(shown.first().first().toString(), QStringLiteral("Added Sugar 1kg to cart"));
        } else {
            EXPECT_EQ(shown.count(), 0);
        }
    }
}

TEST_F(MorePageTest, CancellingTheLogoutQuestionChangesNothing) {
    signIn();
    QList<DialogRequest> asked;
    // Answers in place of a user and keeps each request, so the dialog's wording can be checked.
    // The first field of the answer is the choice: false means cancelled.
    Dialogs::setTestResponder([&asked](const DialogRequest& r) {
        asked.append(r);
        return DialogAnswer{false, {}};
    });
    openPage(userWith({}));
    tap(QStringLiteral("more-logout"));
    QTest::qWait(0);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, QStringLiteral("Logout"));
    EXPECT_EQ(asked[0].message, QStringLiteral("Are you sure you want to logout?"));
    EXPECT_EQ(asked[0].confirmLabel, QStringLiteral("Logout"));
    EXPECT_EQ(asked[0].cancelLabel, QStringLiteral("Cancel"));
    // Signing out ends the session: its button is the red one.
    EXPECT_TRUE(asked[0].destructive);
    EXPECT_EQ(nav->depth(), 1);
    // The token stored by signIn() must still be there, and so must the user: a cancelled question
    // touches neither.
    EXPECT_TRUE(testing::awaitTask(ApiService::getToken()).has_value());
    EXPECT_FALSE(Session::user().value().empty());
}

TEST_F(MorePageTest, LogoutForgetsThePushTokenAndTheSessionAndLeavesOnlyTheSignInScreen) {
    signIn();
    QStringList order;
    // Both hooks write to one list, so the test can check their order and not just that they ran.
    MoreHooks::forgetPushToken = [&order]() -> QCoro::Task<> {
        order << QStringLiteral("push.stop");
        // Even a failing request must not keep the user signed in.
        throw std::runtime_error("no connection");
        // Never reached, but its presence makes the lambda a coroutine. The exception is then kept
        // in the task and appears where the task is awaited, not at the call.
        co_return;
    };
    Session::resetNotificationsHook = [&order] { order << QStringLiteral("notifications.reset"); };
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    // Cleared before the shell is opened, so that no tips hook runs along with it.
    ShellHooks::showWelcomeTips = nullptr;
    // Puts the shell under the More page, so that signing out has more than one screen to remove
    // and the timer check at the end has a real shell to look at.
    nav->pushNamed(QStringLiteral("/main"));
    openPage(userWith({"reports.sales"}));
    ASSERT_EQ(nav->depth(), 2);

    tap(QStringLiteral("more-logout"));
    // Signing out runs through several asynchronous steps, so the test polls until the sign-in
    // route is the only one left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->routeNames() == QStringList{"/login"}; }));
    // Only the first two steps are compared, so later entries in the list would not fail the test.
    EXPECT_EQ(order.mid(0, 2).join(u','), QStringLiteral("push.stop,notifications.reset"));
    EXPECT_FALSE(testing::awaitTask(ApiService::getToken()).has_value());
    // The stored copy is read as well, because a token left there could outlast the running
    // program.
    EXPECT_FALSE(testing::awaitTask(SecureStore::read(QStringLiteral("token"))).has_value());
    EXPECT_TRUE(Session::user().value().empty());
    // No shell timer may outlive the shell, or it would keep firing after the session has ended.
    EXPECT_EQ(MainScreen::runningTimers(), 0);
}

}  // namespace
}  // namespace norix
