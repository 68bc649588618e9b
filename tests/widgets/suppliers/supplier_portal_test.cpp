// The supplier portal through the real screen: the four reads, all or the
// error; the order sheet; and a sign-out that never waits long.
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include "app/screens/suppliers/supplier_portal_screen.h"
#include "app/services/secure_store.h"
#include "app/widgets/bottom_sheet.h"
#include "tests/widgets/suppliers/suppliers_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::SuppliersViewTest;

// Runs the supplier portal screen in a real window against scripted back-end answers and checks
// what the user would read. Each test signs in, scripts its routes and only then opens the screen,
// then waits on a condition before it looks at widgets, because answers come through the event
// loop. The four portal reads share one set of good answers, and a test replaces a single route to
// make one of them fail. Signing out is checked by the route left on the navigator and by the
// stored token and user.
class SupplierPortalTest : public SuppliersViewTest {
  protected:
    // May be called again in mid-test: a later answer for the same route takes the place of the
    // earlier one, so this also undoes a scripted failure.
    void answerAll() {
        backend.answerJson("GET", "/supplier-portal", 200,
                           Json{{"supplier", {{"name", "Kili <b>Ltd</b>"}}},
                                {"business", {{"name", "Duka"}}},
                                {"owed", 12000},
                                {"overdue", "0"}});
        // The time is late in the UTC day: at UTC+3 it is already 2 March, yet the row must read
        // 2025-03-01, the date as it was sent.
        backend.answerJson("GET", "/supplier-portal/orders", 200,
                           Json{{"data", Json::array({{{"id", 31},
                                                       {"po_no", "PO-31"},
                                                       {"created_at", "2025-03-01T22:15:00Z"},
                                                       {"status", "received"},
                                                       {"total", 450000}}})}});
        backend.answerJson("GET", "/supplier-portal/bills", 200,
                           Json{{"data", Json::array({{{"due_date", "2025-04"},
                                                       {"status", "partial"},
                                                       {"paid", 2500},
                                                       {"amount", 10000}}})}});
        // An object without a "data" list must count as no payments, not as a failed read.
        backend.answerJson("GET", "/supplier-portal/payments", 200, Json::object());
    }
};

TEST_F(SupplierPortalTest, ShowsTheFourReadsAndTheOrderSheet) {
    signInWith({});
    answerAll();
    backend.answerJson("GET", "/supplier-portal/orders/31", 200,
                       Json{{"po_no", "PO-31"},
                            {"total", 450000},
                            {"items", Json::array({{{"product", "Sukari"},
                                                    {"qty_ordered", 2.5},
                                                    {"uom", "Bag"},
                                                    {"qty_received", 1200},
                                                    {"total", 310000}}})}});
    auto* screen = open(new SupplierPortalScreen());
    NORIX_WAIT_TRUE(!screen->state().loading);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-title"))->text(), "Kili <b>Ltd</b>");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-who"))->text(), "Duka · Amina");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-owed"))->text(), "TSh 12,000");
    // The overdue sum comes as the text "0" and must still count as zero, which leaves the label
    // without a style of its own.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-overdue"))->styleSheet(), "");
    const auto& orders = requireByKey<RowList>(QStringLiteral("portal-orders"))->rowModel()->rows();
    EXPECT_EQ(orders.at(0).subtitle, "2025-03-01 · received");
    auto* tabs = requireByKey<QTabWidget>(QStringLiteral("portal-tabs"));
    EXPECT_EQ(tabs->tabText(0), "Orders");
    tabs->setCurrentIndex(1);
    EXPECT_EQ(
        requireByKey<RowList>(QStringLiteral("portal-bills"))->rowModel()->rows().at(0).trailing,
        "TSh 2,500 / TSh 10,000");
    tabs->setCurrentIndex(2);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-payments-empty"))->text(),
              "No payments yet.");
    // Back to the orders tab first: the row is clicked with a real mouse event, so its list has to
    // be the one in view.
    tabs->setCurrentIndex(0);

    clickRow(QStringLiteral("portal-orders"), QStringLiteral("order-31"));
    // The condition is polled from before the sheet exists, so the null test must stand ahead of
    // isVisible().
    NORIX_WAIT_TRUE(findByKey<QLabel>(QStringLiteral("order-sheet-total")) != nullptr &&
                    findByKey<QLabel>(QStringLiteral("order-sheet-total"))->isVisible());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("order-sheet-total"))->text(),
              "Total: TSh 450,000");
    // The sheet opens at half the window and can be dragged.
    auto* sheet = requireByKey<BottomSheet>(QStringLiteral("order-sheet"));
    EXPECT_EQ(sheet->heightFraction(), std::optional<double>(0.5));
    // In a window 720 high the panel should be 360 high, give or take 4 pixels.
    EXPECT_NEAR(sheet->panelGeometry().height(), window->height() / 2, 4);
    // A fraction gets two decimals (2.5 becomes 2.50), a whole number none (1200 becomes 1,200).
    EXPECT_EQ(
        requireByKey<RowList>(QStringLiteral("order-lines"))->rowModel()->rows().at(0).subtitle,
        "2.50 Bag · Received: 1,200");
}

TEST_F(SupplierPortalTest, WhenOneReadFailsNothingOfTheOthersShows) {
    signInWith({});
    answerAll();
    // Must follow answerAll(), which would otherwise put the good bills answer back.
    backend.answerJson("GET", "/supplier-portal/bills", 500, {{"message", "Server busy"}});
    auto* screen = open(new SupplierPortalScreen());
    NORIX_WAIT_TRUE(!screen->state().loading);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-error"))->text(), "Server busy");
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("portal-orders")), nullptr);
    // The read that carries the supplier's name did succeed, but the title stays at its general
    // text.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-title"))->text(), "Supplier portal");

    // A dropped connection brings no message from the back-end, so the text expected below is the
    // app's own.
    backend.answer("GET", "/supplier-portal/bills", Answer::dropped());
    press(QStringLiteral("portal-retry"));
    NORIX_WAIT_TRUE(!screen->state().loading &&
                    findByKey<QLabel>(QStringLiteral("portal-error")) != nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-error"))->text(), "No connection");

    answerAll();
    press(QStringLiteral("portal-retry"));
    NORIX_WAIT_TRUE(findByKey<QWidget>(QStringLiteral("portal-orders")) != nullptr);
}

TEST_F(SupplierPortalTest, SignOutWaitsAtMostItsLimitThenClearsTheTokenAnyway) {
    signInWith({});
    answerAll();
    // 400 ms is well under the 1500 ms the logout answer takes. The override is static, and the
    // fixture's TearDown resets it for the tests that follow.
    ApiService::limitOverride = std::chrono::milliseconds(400);
    Answer hang = Answer::json(200, {{"message", "ok"}});
    hang.delayMs = 1500;
    backend.answer("POST", "/auth/logout", hang);
    // Signing out goes to this route, so a bare widget takes the place of the login screen.
    nav->setRoute(QStringLiteral("/login"), [] {
        auto* w = new QWidget();
        w->setObjectName(QStringLiteral("login-stand-in"));
        return w;
    });
    open(new SupplierPortalScreen());
    NORIX_WAIT_TRUE(findByKey<QToolButton>(QStringLiteral("portal-sign-out")) != nullptr);
    QElapsedTimer clock;
    clock.start();
    press(QStringLiteral("portal-sign-out"));
    // The whole stack is compared: the portal must be gone from it, not just covered by the login
    // route.
    NORIX_WAIT_EQ(nav->routeNames(), QStringList{QStringLiteral("/login")});
    EXPECT_LT(clock.elapsed(), 2500);
    // Reaching the limit must not send the logout a second time.
    EXPECT_EQ(backend.requestsTo("POST", "/auth/logout").size(), 1u);
    EXPECT_FALSE(awaitTask(ApiService::getToken()).has_value());
    EXPECT_TRUE(Session::user().value().is_null() || Session::user().value().empty());
}

}  // namespace
}  // namespace norix
