// Till shifts and TRA receipts through the whole app against the demo shop:
// a cashier's shift from float to blind count, a manager's reconciliation,
// and the owner's retries of sales waiting for a fiscal receipt.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/screens/shift/shift_review_view.h"
#include "app/screens/shift/shift_screen.h"
#include "app/services/api_service.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/row_clicks.h"
#include "tests/support/shell_e2e_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

using ShiftE2ETest = testing::ShellE2EFixture;

// Drives till and fiscal screens with real clicks and typing, finding widgets by key, then checks
// both what the widgets show and what the backend recorded. Each test signs in through the shared
// fixture as a different kind of user and opens its screen, and screens load asynchronously, so a
// step waits for the view's state or a widget before it goes on. The fixture's backend records
// requests and passes them to the shop, which lets a test replace one route's handler or read the
// shop's own counters.
TEST_F(ShiftE2ETest, ACashierOpensDropsAndClosesWithTypedThousands) {
    MainScreen* shell = signIn(DemoShop::kCashierEmail);
    ASSERT_NE(shell, nullptr);
    auto* screen = openTab<ShiftScreen>(shell, QStringLiteral("Shift"));
    ASSERT_NE(screen, nullptr);
    // The cashier also holds "reports.drawer": both tabs.
    ASSERT_NE(findByKey<QTabWidget>(QStringLiteral("shift-tabs"), screen), nullptr);
    MyShiftView* mine = screen->myShift();
    // The shop must start this cashier without an open shift. The view shows that only once its
    // first load has finished, hence the wait.
    QTRY_VERIFY(findByKey(QStringLiteral("shift-none-title"), mine));

    auto* opening = requireByKey<QLineEdit>(QStringLiteral("shift-opening-cash"), mine);
    // Typed keys are inserted at the cursor, so text already in the field would become part of the
    // amount.
    opening->clear();
    QTest::keyClicks(opening, "50,000");
    click(requireByKey<QPushButton>(QStringLiteral("shift-open"), mine));
    QTRY_VERIFY_WITH_TIMEOUT(findByKey(QStringLiteral("shift-open-title"), mine), 5000);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("shift-float"), mine)->text(),
              "Opening float TSh 50,000");

    click(requireByKey<QPushButton>(QStringLiteral("shift-cash-drop"), mine));
    QDialog* drop = shownDialog(QStringLiteral("cash-drop-dialog"));
    ASSERT_NE(drop, nullptr);
    QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("cash-drop-amount"), drop), "20,000");
    click(requireByKey<QPushButton>(QStringLiteral("cash-drop-record"), drop));
    EXPECT_TRUE(sawBar(QStringLiteral("Cash drop recorded"), false));
    // Both conditions are needed: the label alone could still show the figure from before the
    // drop. Expected cash is the float less the drop, 50,000 - 20,000 = 30,000.
    QTRY_VERIFY(!mine->state().busy && findByKey(QStringLiteral("shift-expected"), mine));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("shift-expected"), mine)->text(),
              "Expected in drawer TSh 30,000");

    click(requireByKey<QPushButton>(QStringLiteral("shift-close"), mine));
    QDialog* count = shownDialog(QStringLiteral("close-shift-dialog"));
    ASSERT_NE(count, nullptr);
    // The count is far from the expected 30,000 on purpose of the check: a blind count is accepted
    // as typed, and two separators have to be stripped from it.
    QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("close-shift-counted"), count),
                     "1,234,500");
    click(requireByKey<QPushButton>(QStringLiteral("close-shift-submit"), count));
    QTRY_VERIFY_WITH_TIMEOUT(findByKey(QStringLiteral("shift-none-title"), mine), 5000);

    const auto opens = backend.requestsTo("POST", "/shifts/open");
    ASSERT_EQ(opens.size(), 1u);
    // Comparing the JSON text pins the type as well as the value: "50,000" must arrive as the
    // number 50000.0, not as a string.
    EXPECT_EQ(toJsonString(opens[0].json()["opening_cash"]), "50000.0");
    std::vector<RecordedRequest> dropPosts, closePosts;
    // The wildcard covers several shift actions, so the path decides which list a request belongs
    // to.
    for (const auto& r : backend.requestsTo("POST", "/shifts/*")) {
        if (r.path.find("/cash-drop") != std::string::npos) dropPosts.push_back(r);
        if (r.path.find("/close") != std::string::npos) closePosts.push_back(r);
    }
    ASSERT_EQ(dropPosts.size(), 1u);
    EXPECT_EQ(toJsonString(dropPosts[0].json()["amount"]), "20000.0");
    // The test never enters a reason, so this is the one the dialog sends when the cashier leaves
    // it alone.
    EXPECT_EQ(dropPosts[0].json()["reason"], "To safe");
    ASSERT_EQ(closePosts.size(), 1u);
    EXPECT_EQ(toJsonString(closePosts[0].json()["counted_cash"]), "1234500.0");
}

// Tries to reconcile the same shift twice in one dialog, first without notes and then with them.
// Both attempts reach the server, which the two recorded posts at the end prove.
TEST_F(ShiftE2ETest, AManagerReconcilesAfterTheRefusalForMissingNotes) {
    MainScreen* shell = signIn(DemoShop::kMultiEmail);
    ASSERT_NE(shell, nullptr);
    auto* screen = openTab<ShiftScreen>(shell, QStringLiteral("Shift"));
    ASSERT_NE(screen, nullptr);
    auto* tabs = requireByKey<QTabWidget>(QStringLiteral("shift-tabs"), screen);
    EXPECT_EQ(tabs->tabText(0), "My shift");
    EXPECT_EQ(tabs->tabText(1), "Review");
    tabs->setCurrentIndex(1);
    ShiftReviewView* review = screen->review();
    QTRY_VERIFY(!review->state().loading);
    // Closed shifts off by 0, -500 and -2,500, the latest first.
    ASSERT_EQ(review->state().rows.size(), 3u);
    // Index 1 is the shift that is 500 short, which relies on the latest-first order. The variance
    // check below guards that choice before the row is used.
    const Json off = review->state().rows[1];
    EXPECT_EQ(toJsonString(off["variance"]), "-500.0");
    const QString key = QStringLiteral("shift-") + toText(off, "id");
    ASSERT_TRUE(review->rowOf(key).isValid());
    // The list and the point are passed as callbacks so that they are looked up when needed. A row
    // that is not in the model gives no point instead of a wrong one.
    ASSERT_TRUE(testing::clickRowWhenShown([review] { return review->list(); },
                                           [review, key]() -> std::optional<QPoint> {
                                               const QModelIndex at = review->rowOf(key);
                                               if (!at.isValid()) return std::nullopt;
                                               return review->list()->visualRect(at).center();
                                           }));
    QDialog* d = shownDialog(QStringLiteral("shift-detail"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("shift-detail-variance"), d)->text(), "TSh -500");
    auto* reconcile = requireByKey<QPushButton>(QStringLiteral("shift-reconcile"), d);
    click(reconcile);
    // The error label is in the dialog from the start but hidden, so the wait is for it to be
    // shown, not for it to exist.
    QTRY_VERIFY(!requireByKey<QLabel>(QStringLiteral("shift-reconcile-error"), d)->isHidden());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("shift-reconcile-error"), d)->text(),
              "Notes are required when the drawer is off.");
    EXPECT_TRUE(d->isVisible());

    QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("shift-reconcile-notes"), d),
                     "Short 500: change given twice");
    click(reconcile);
    EXPECT_TRUE(sawBar(QStringLiteral("Shift reconciled"), false));
    // A reconciled shift leaves the review list, so the three rows become two once the reload is
    // over.
    QTRY_VERIFY(!review->state().loading && review->state().rows.size() == 2u);
    const auto posts = backend.requestsTo("POST", "/shifts/*");
    ASSERT_EQ(posts.size(), 2u);
    // With the notes field empty the body carries no "notes" key at all, rather than an empty
    // string.
    EXPECT_EQ(posts[0].body, "{}");
    EXPECT_EQ(posts[1].json()["notes"], "Short 500: change given twice");
}

TEST_F(ShiftE2ETest, TheOwnerRetriesOneSaleThenTheOfflineOnesUntilARefusal) {
    // The second retry of the run is refused; the others go to the shop.
    auto real = shop.handler("POST", "/invoices/*");
    // The handler holds the counter through a shared pointer, so copies of the handler go on
    // counting together.
    auto count = std::make_shared<std::atomic<int>>(0);
    backend.handle("POST", "/invoices/*", [real, count](const RecordedRequest& req) {
        // The count includes the single retry made first: sale 5000 is 1, sale 5001 is 2, and the
        // next offline sale is 3 and gets the 422.
        if (++*count == 3) return Answer::json(422, Json{{"message", "TRA service unavailable"}});
        return real(req);
    });
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    auto* screen = openTab<FiscalQueueScreen>(shell, QStringLiteral("TRA receipts"));
    ASSERT_NE(screen, nullptr);
    QTRY_VERIFY(!screen->state().loading);
    // The rows are only the part of the queue loaded so far, 15 of them, while the total counts
    // all 45 waiting sales.
    ASSERT_EQ(screen->state().rows.size(), 15u);
    EXPECT_EQ(screen->state().total, 45);
    EXPECT_FALSE(
        requireByKey<QLabel>(QStringLiteral("fiscal-tax-numbers"), screen)->text().isEmpty());

    // One pending sale: registered, gone, the total down.
    ASSERT_TRUE(testing::clickRowWhenShown(
        [screen] { return screen->list(); },
        [screen] { return screen->pointOf(QStringLiteral("fiscal-retry-5000")); }));
    EXPECT_TRUE(sawBar(QStringLiteral("Registered with TRA"), false));
    EXPECT_EQ(screen->state().total, 44);
    // The key without "retry" names the row itself, so no point here means the sale has left the
    // list, not just its button.
    EXPECT_FALSE(screen->pointOf(QStringLiteral("fiscal-5000")));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("fiscal-waiting"), screen)->text(),
              "44 sales waiting for a TRA receipt");

    click(requireByKey<QPushButton>(QStringLiteral("fiscal-filter-offline"), screen));
    // The chips rebuild the view; its new widgets show from the event loop.
    QTest::qWait(20);
    // Looked up only after the filter has rebuilt the view, since a pointer taken earlier could
    // belong to the replaced widgets.
    auto* all = requireByKey<QPushButton>(QStringLiteral("fiscal-retry-all"), screen);
    EXPECT_EQ(all->text(), "Retry all offline (5)");
    // The responder has to be in place before the click, because it answers the confirmation that
    // the click asks for.
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    click(all);
    EXPECT_TRUE(sawBar(QStringLiteral("Stopped: TRA service unavailable"), true));
    // The first offline sale went; the refused one and those after it stay.
    EXPECT_EQ(screen->state().total, 43);
    // These counters belong to the shop's own handler. The refused sale was answered before
    // reaching it, so it counts 0 just like the sales that were never tried.
    EXPECT_EQ(shop.fiscalRetriesOf(5001), 1u);
    EXPECT_EQ(shop.fiscalRetriesOf(5004), 0u);
    EXPECT_EQ(shop.fiscalRetriesOf(5007), 0u);
    EXPECT_TRUE(all->isEnabled());
    // One of the five offline sales was registered before the stop, which leaves 5 - 1 = 4 to
    // retry.
    EXPECT_EQ(all->text(), "Retry all offline (4)");
}

// Narrows the permissions of a signed-in owner and opens the queue afresh, to show that the tax
// figures and the rows need less than the retry actions do.
TEST_F(ShiftE2ETest, ReportsTaxAloneSeesTheVatLinesAndNoRetry) {
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    // The same owner's session, held with the tax key alone.
    Json user = Session::user().value();
    user["permissions"] = Json::array({"reports.tax"});
    // The save has to finish before the screen is created, so that the screen finds the reduced
    // permissions.
    awaitTask(Session::save(user));
    auto* screen = new FiscalQueueScreen();
    // Pushed straight onto the navigator, so the test does not depend on which tabs the shell
    // offers.
    root->navigator()->push(screen);
    QTRY_VERIFY(!screen->state().loading);
    // The VAT line below comes from the summary, so a missing summary ends the test here with a
    // clear cause.
    ASSERT_TRUE(screen->state().summary.has_value());
    EXPECT_TRUE(requireByKey<QLabel>(QStringLiteral("fiscal-vat"), screen)
                    ->text()
                    .startsWith(QStringLiteral("This month: output VAT TSh 2,745,763")));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("fiscal-tax-numbers"), screen)->text(),
              "TIN 123-456-789   VRN 40-012345-K");
    // The button is still in the widget tree, only hidden. It is therefore found first and then
    // asked whether it is visible.
    EXPECT_FALSE(findByKey<QPushButton>(QStringLiteral("fiscal-retry-all"), screen)->isVisible());
    // The two checks belong together: the row of sale 5000 has a place on screen while its retry
    // action has none, so the missing action is not due to a missing row.
    EXPECT_FALSE(screen->pointOf(QStringLiteral("fiscal-retry-5000")));
    EXPECT_TRUE(screen->pointOf(QStringLiteral("fiscal-5000")));
}

}  // namespace
}  // namespace norix
