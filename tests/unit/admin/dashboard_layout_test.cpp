// Which tiles a user sees and in which order, the customise sheet's lists,
// the grid's columns, and the save of an arrangement against the demo shop.
#include "app/services/admin/dashboard_layout.h"

#include <gtest/gtest.h>

#include <QUrl>

#include "app/services/api_service.h"
#include "app/services/safe_link.h"
#include "app/services/session.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// A null dashboard adds no key at all, so the default call gives a user who has never saved a
// layout. That is a different input from a layout that is empty or malformed, and the cases below
// use both.
Json userWith(std::initializer_list<const char*> keys, Json dashboard = Json()) {
    Json perms = Json::array();
    for (const char* k : keys) perms.push_back(k);
    Json u = {{"id", 7}, {"permissions", perms}};
    if (!dashboard.is_null()) u["dashboard"] = std::move(dashboard);
    return u;
}

QStringList ids(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* s : list) out.append(QString::fromLatin1(s));
    return out;
}

// This is the table order itself. It serves as the expected table, as the result for a user with
// both report permissions, and as the state after a reset, so a tile added to or moved in the
// table must be changed here too.
const QStringList kAllTiles =
    ids({"clock", "today_sales", "month_revenue", "gross_profit", "expenses", "customer_debts",
         "low_stock", "sales_chart", "top_products", "branch_performance", "recent_transactions"});

TEST(DashWidgets, TheTableHoldsElevenTilesInTheDefaultOrder) {
    QStringList got;
    for (const DashWidgetDef& d : dashWidgets()) got.append(d.id);
    EXPECT_EQ(got, kAllTiles);
    EXPECT_EQ(dashWidget(QStringLiteral("sales_chart"))->size, QStringLiteral("l"));
    EXPECT_EQ(dashWidget(QStringLiteral("clock"))->size, QStringLiteral("m"));
    // An unknown id gives a null pointer, so a caller holding an id from saved data must test the
    // result before reading the size.
    EXPECT_EQ(dashWidget(QStringLiteral("nope")), nullptr);
}

struct VisibleCase {
    const char* name;
    Json user;
    QStringList expected;
};

// The expected lists come from three steps: saved ids the user may see, each at its first place;
// then the other allowed tiles in table order; then hidden ones taken out. With reports.sales and
// the order top_products, bogus, clock, today_sales, the unknown id drops out, those three tiles
// lead, and month_revenue follows as the next one in the table. gross_profit and expenses stay
// away because that permission does not cover them.
TEST(DashWidgets, VisibleWidgetsFollowsOrderPermissionsAndHidden) {
    const std::vector<VisibleCase> cases = {
        {"no layout: every allowed tile in table order",
         userWith({"reports.sales", "reports.profit"}), kAllTiles},
        {"no permissions: only the clock", userWith({}), ids({"clock"})},
        {"debtors only", userWith({"reports.debtors"}), ids({"clock", "customer_debts"})},
        {"saved order first, unknown ids ignored, the rest in table order",
         userWith({"reports.sales"},
                  {{"order", {"top_products", "bogus", "clock", "today_sales"}}}),
         ids({"top_products", "clock", "today_sales", "month_revenue", "customer_debts",
              "low_stock", "sales_chart", "branch_performance", "recent_transactions"})},
        {"hidden tiles left out",
         userWith({"reports.sales"}, {{"hidden", {"clock", "sales_chart"}}}),
         ids({"today_sales", "month_revenue", "customer_debts", "low_stock", "top_products",
              "branch_performance", "recent_transactions"})},
        {"forbidden tiles left out even when the order names them",
         userWith({"inventory.view"}, {{"order", {"gross_profit", "low_stock"}}}),
         ids({"low_stock", "clock"})},
        {"an id the order repeats counts at its first place only",
         userWith({"inventory.view"}, {{"order", {"low_stock", "clock", "low_stock"}}}),
         ids({"low_stock", "clock"})},
        {"ids given as numbers or other values are read as text",
         userWith({}, {{"order", {7, nullptr, "clock"}}, {"hidden", Json::object()}}),
         ids({"clock"})},
        {"a layout that is not an object", userWith({}, "junk"), ids({"clock"})},
    };
    for (const VisibleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visibleWidgets(c.user), c.expected);
    }
}

// The saved order names low_stock twice and gross_profit without permission. The repeat and the
// forbidden id fall out, leaving low_stock and customer_debts, and clock is added at the end
// because it is allowed but was not named. A hidden tile keeps its row in the order and is missing
// from shown only, so the sheet can still offer to switch it on.
TEST(DashboardArrangementTest, TheSheetListsAllowedTilesWithHiddenOnesSwitchedOff) {
    const Json user =
        userWith({"inventory.view", "reports.debtors"},
                 {{"order", {"low_stock", "gross_profit", "customer_debts", "low_stock"}},
                  {"hidden", {"customer_debts"}}});
    const DashboardArrangement a = DashboardArrangement::of(user);
    EXPECT_EQ(a.order, ids({"low_stock", "customer_debts", "clock"}));
    EXPECT_EQ(a.shown, ids({"low_stock", "clock"}));
    // The order sent holds only allowed ids.
    EXPECT_EQ(a.choice(), (Json{{"order", {"low_stock", "customer_debts", "clock"}},
                                {"shown", {"low_stock", "clock"}}}));
}

// The target is a gap, not a row: with four rows it runs from 0, before the first, to 4, after the
// last.
struct MoveCase {
    int from;
    int to;
    QStringList expected;
};

// Taking the row out first shifts the gaps behind it. For 0 to 2, removing "a" leaves b, c, d, the
// target drops to 1, and the result is b, a, c, d. For 1 to 2 the target drops to 1, so the row
// goes back where it was. A source row out of range changes nothing.
TEST(DashboardArrangementTest, DraggingMovesARowIntoTheGapBeforeTheTarget) {
    const std::vector<MoveCase> cases = {
        {0, 2, ids({"b", "a", "c", "d"})},  // forward: the target lowers by one
        {0, 4, ids({"b", "c", "d", "a"})},  // to the end
        {3, 0, ids({"d", "a", "b", "c"})},  // backward
        {1, 1, ids({"a", "b", "c", "d"})},  // onto itself
        {1, 2, ids({"a", "b", "c", "d"})},  // the gap just after itself
        {9, 0, ids({"a", "b", "c", "d"})},  // no such row
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to);
        DashboardArrangement a;
        a.order = ids({"a", "b", "c", "d"});
        a.move(c.from, c.to);
        EXPECT_EQ(a.order, c.expected);
    }
}

TEST(DashboardArrangementTest, SwitchingOffAndOnMovesATileToTheEndOfShownOnly) {
    DashboardArrangement a = DashboardArrangement::of(userWith({"inventory.view"}));
    ASSERT_EQ(a.shown, ids({"clock", "low_stock"}));
    a.setShown(QStringLiteral("clock"), false);
    a.setShown(QStringLiteral("clock"), true);
    // Switching on a tile that is already on must not add it a second time, or the list sent to
    // the server would hold a duplicate.
    a.setShown(QStringLiteral("clock"), true);
    EXPECT_EQ(a.shown, ids({"low_stock", "clock"}));
    // The row order is independent of the switches, so the tile keeps its row in the sheet
    // although it moved to the end of shown.
    EXPECT_EQ(a.order, ids({"clock", "low_stock"}));
}

// The figures fit a row 32 narrower than the content, gaps of 12 between columns, and fractions
// cut off. At 1000 the row is 968, so "s" is (968 - 36) / 4 = 233, "m" is two columns and a gap,
// 478, and "l" is the whole row. At 639 "s" is 297.5 cut to 297. The pairs 639/640 and 999/1000
// sit on either side of the column changes, and a width of 20 must give 0 rather than a negative
// size.
TEST(DashGrid, ColumnsAndBoxWidthsFollowTheContentWidth) {
    struct Case {
        int width;
        int columns;
        int s, m, l;
    };
    const std::vector<Case> cases = {
        {639, 2, 297, 607, 607},  // "m" fills the row
        {640, 3, 194, 401, 608},  {999, 3, 314, 640, 967},
        {1000, 4, 233, 478, 968}, {20, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(dashColumns(c.width), c.columns);
        EXPECT_EQ(dashTileWidth(QStringLiteral("s"), c.width), c.s);
        EXPECT_EQ(dashTileWidth(QStringLiteral("m"), c.width), c.m);
        EXPECT_EQ(dashTileWidth(QStringLiteral("l"), c.width), c.l);
    }
}

// Unreadable values give no value instead of 0, so a caller can tell a missing figure from a real
// zero.
TEST(DashNumber, ReadsNumbersAndNumericTextOnly) {
    EXPECT_EQ(dashNumber(Json(12.5)), 12.5);
    EXPECT_EQ(dashNumber(Json("1250.5")), 1250.5);
    EXPECT_EQ(dashNumber(Json(" 7 ")), 7.0);
    EXPECT_EQ(dashNumber(Json()), std::nullopt);
    EXPECT_EQ(dashNumber(Json("abc")), std::nullopt);
    EXPECT_EQ(dashNumber(Json::array({1})), std::nullopt);
    EXPECT_EQ(dashNumber(Json::object()), std::nullopt);
}

TEST(SafeLink, OnlyWebAddressesPass) {
    EXPECT_TRUE(isWebLink(QUrl(QStringLiteral("https://norix.co.tz/guide"))));
    // QUrl turns the scheme to lower case when it parses, so capitals in the typed address make no
    // difference.
    EXPECT_TRUE(isWebLink(QUrl(QStringLiteral("HTTP://norix.co.tz"))));
    for (const char* bad : {"file:///etc/passwd", "ms-settings:privacy", "javascript:alert(1)",
                            "norix.co.tz/guide", "", "https://", "smb://host/share"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(isWebLink(QUrl(QString::fromLatin1(bad))));
    }
}

// --- saving against the demo shop ---------------------------------------

class DashboardSave : public testing::ApiFixture {
  protected:
    // The base set-up has to run before the shop is mounted on its backend. Signing in alone is
    // not enough here: the user record is also saved in the session, because that is the record a
    // saved arrangement is merged into. The request log is cleared last, so a test sees only its
    // own traffic.
    void SetUp() override {
        ApiFixture::SetUp();
        shop.mount(backend);
        Json answer = awaitTask(ApiService::login(DemoShop::kOwnerEmail, "pw-demo"));
        ASSERT_TRUE(answer["token"].is_string()) << answer.dump();
        awaitTask(Session::save(answer["user"]));
        backend.clearRequests();
    }
    DemoShop shop{"pw-demo"};
};

TEST_F(DashboardSave, AChoiceIsSentStoredAsOrderAndHiddenAndMergedIntoTheRecord) {
    const Json choice = {{"order", {"sales_chart", "clock"}}, {"shown", {"clock"}}};
    EXPECT_TRUE(awaitTask(DashboardPrefs::save(choice)));
    const auto puts = backend.requestsTo("PUT", "/auth/preferences");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].json(), (Json{{"dashboard", choice}}));
    const Json layout = field(Session::user().value(), "dashboard");
    // The choice goes out as order and shown but comes back as order and hidden. Hidden is what
    // the order names and shown does not: sales_chart and clock less clock leaves sales_chart.
    EXPECT_EQ(layout, (Json{{"order", {"sales_chart", "clock"}}, {"hidden", {"sales_chart"}}}));
    // sales_chart leads the order but is hidden, so clock comes first, and today_sales is the next
    // tile in table order.
    EXPECT_EQ(visibleWidgets(Session::user().value()).mid(0, 2), ids({"clock", "today_sales"}));

    // A new sign-in brings the arrangement back with the user record.
    EXPECT_EQ(awaitTask(ApiService::login(DemoShop::kOwnerEmail, "pw-demo"))["user"]["dashboard"],
              layout);

    EXPECT_TRUE(awaitTask(DashboardPrefs::save(DashboardPrefs::resetChoice())));
    EXPECT_EQ(visibleWidgets(Session::user().value()), kAllTiles);
    // After a reset the hidden list is present and empty, not missing from the record.
    EXPECT_EQ(fieldAt(Session::user().value(), {"dashboard", "hidden"}), Json::array());
}

TEST_F(DashboardSave, AFailureLeavesTheRecordAsItWas) {
    // This is a copy, so a later change to the session's record cannot alter what it is compared
    // with.
    const Json before = Session::user().value();
    backend.answerJson("PUT", "/auth/preferences", 500, Json{{"message", "Server Error"}});
    EXPECT_FALSE(awaitTask(DashboardPrefs::save(DashboardPrefs::resetChoice())));
    EXPECT_EQ(Session::user().value(), before);
    // The first failure is an answer with an error status, the second a connection that brings no
    // answer. Both must come back as false and not as an exception.
    backend.answer("PUT", "/auth/preferences", Answer::dropped());
    EXPECT_FALSE(awaitTask(DashboardPrefs::save(DashboardPrefs::resetChoice())));
    EXPECT_EQ(Session::user().value(), before);
}

TEST_F(DashboardSave, AnAnswerForAUserWhoIsNoLongerSignedInIsDropped) {
    Answer slow = Answer::json(200, Json{{"dashboard", {{"order", {"clock"}}, {"hidden", {}}}}});
    // The delay keeps the request open long enough for the user to change before the answer
    // arrives.
    slow.delayMs = 300;
    backend.answer("PUT", "/auth/preferences", slow);
    // Starting from true means the final check passes only if the save itself reported false.
    bool result = true;
    // The coroutine reads its captures through the lambda object, so the lambda must outlive the
    // task. Calling an unnamed lambda in place would leave the resumed coroutine with a dangling
    // reference.
    auto run = [&]() -> QCoro::Task<> {
        result = co_await DashboardPrefs::save(DashboardPrefs::resetChoice());
    };
    // A QCoro task starts running when it is called, so the save is already under way before
    // anything awaits it.
    QCoro::Task<> saving = run();
    // The user may change only once the request has reached the backend. Otherwise the save could
    // begin under the new user and the test would no longer cover a late answer.
    ASSERT_TRUE(backend.waitForRequestsTo("PUT", "/auth/preferences", 1));
    awaitTask(Session::save(Json{{"id", 99}, {"name", "Other"}}));
    awaitTask(std::move(saving));
    EXPECT_FALSE(result);
    EXPECT_EQ(Session::user().value(), (Json{{"id", 99}, {"name", "Other"}}));
}

}  // namespace
}  // namespace norix
