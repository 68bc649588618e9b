// The staff list through the real view on the test back-end: pages, the
// search the next page asks for, next pages overtaken by a new search, and
// the cards' role, branch and switched-off accounts.
#include "app/screens/staff/staff_list.h"

#include <QLineEdit>

#include "app/screens/staff/staff_profile_screen.h"
#include "tests/widgets/staff/staff_fixture.h"

namespace norix {
namespace {

// Drives the staff list with prepared pages of people and checks what it shows and what it asks
// for next. person makes a row and page wraps rows with paging numbers, each of which can be left
// out. The fixture signs in before each test, openView waits for the first page, and later replies
// are registered just before the step that fetches them. Because one path serves first pages, next
// pages and searches alike, the order of registering and clicking decides which request gets which
// reply.
Json person(int id, const char* name, Json extra = Json::object()) {
    Json r = {{"id", id}, {"name", name}, {"role", "cashier"}, {"branch", {{"name", "Kariakoo"}}}};
    // Extras overwrite the defaults whole: {"branch", 12} replaces the branch object by a bare
    // number.
    for (auto& [k, v] : extra.items()) r[k] = v;
    return r;
}

Json page(std::vector<Json> rows, Json current, Json last, Json total) {
    Json p = {{"data", rows}};
    // Null drops the key, which lets a test send a reply without paging numbers.
    if (!current.is_null()) p["current_page"] = current;
    if (!last.is_null()) p["last_page"] = last;
    if (!total.is_null()) p["total"] = total;
    return p;
}

class StaffListTest : public testing::StaffViewTest {
  protected:
    void SetUp() override {
        StaffViewTest::SetUp();
        // Comes after the base SetUp, which prepares the back-end and session services it uses.
        signInWith({"staff.view"});
    }
    StaffListView* openView() {
        auto* v = open(new StaffListView());
        (void)QTest::qWaitFor([&] { return !v->state().busy; }, 3000);
        settle();
        return v;
    }
    // Full request targets with their query, oldest first, so back() is the latest one.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : backend.requestsTo("GET", "/users")) out.push_back(r.target);
        return out;
    }
};

TEST_F(StaffListTest, CardsShowRoleBranchAndSwitchedOffAccounts) {
    // With no paging numbers the total falls back to the 3 rows received and no further page is
    // offered.
    backend.answerJson("GET", "/users", 200,
                       page({person(1, "Asha", {{"is_active", false}}),
                             person(2, "Baraka", {{"branch", 12}, {"role", "manager"}}),
                             person(3, "Chande", {{"role", "tea_maker"}, {"is_active", true}})},
                            nullptr, nullptr, nullptr));
    auto* v = openView();
    EXPECT_EQ(text(v, "staff-total"), "3 staff");
    EXPECT_EQ(findByKey<QPushButton>("staff-more", v), nullptr);
    auto* list = shown<staff::CardList>("staff-list", v);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->contentOf(0).lines.at(0).first, "Cashier · Kariakoo");
    // Only an explicit false gives the chip: the second person has no is_active key, the third has
    // true, and neither is marked.
    EXPECT_EQ(list->contentOf(0).chip->first, "INACTIVE");
    // A branch sent as a bare number has no name to show, so the line holds the role alone.
    EXPECT_EQ(list->contentOf(1).lines.at(0).first, "Branch Manager");
    EXPECT_FALSE(list->contentOf(1).chip.has_value());
    // A role without a known label is shown as it was sent.
    EXPECT_EQ(list->contentOf(2).lines.at(0).first, "tea_maker · Kariakoo");
    EXPECT_FALSE(list->contentOf(2).chip.has_value());
}

TEST_F(StaffListTest, ACardOpensTheProfileAndTheListReloadsAfterIt) {
    backend.answerJson("GET", "/users", 200,
                       page({person(1, "Asha"), person(21, "Neema")}, 1, 1, 2));
    backend.answerJson("GET", "/staff/21/profile", 200,
                       Json{{"user", person(21, "Neema")}, {"profile", nullptr}});
    auto* v = openView();
    ASSERT_TRUE(clickCard(v, "staff-list", "staff-21"));
    StaffProfileScreen* p = nullptr;
    QTRY_VERIFY((p = qobject_cast<StaffProfileScreen*>(nav->currentScreen())) != nullptr);
    EXPECT_EQ(p->id(), 21);
    // Opening the profile must not reload the list; the second request may come only after the pop
    // below.
    EXPECT_EQ(sent("GET", "/users"), 1u);
    nav->pop();
    QTRY_COMPARE(sent("GET", "/users"), std::size_t{2});
}

TEST_F(StaffListTest, LoadMoreAsksForTheShownSearchAndKeepsTheTotal) {
    backend.answerJson("GET", "/users", 200, page({person(1, "Asha")}, 1, 2, 7));
    auto* v = openView();
    EXPECT_EQ(text(v, "staff-total"), "7 staff");
    // Typed, not submitted: the shown rows are still those of no search.
    QTest::keyClicks(requireByKey<QLineEdit>("staff-search", v), "juma");
    // The total of 99 differs from the first page's 7 on purpose, to show that a next page does
    // not change the total.
    backend.answerJson("GET", "/users", 200, page({person(2, "Baraka")}, 2, 2, 99));
    click(shown<QPushButton>("staff-more", v));
    QTRY_COMPARE(static_cast<int>(v->state().rows.size()), 2);
    // The unsubmitted "juma" is not in the query; adding its matches to unfiltered rows would mix
    // two lists.
    EXPECT_EQ(targets().back(), "/api/users?page=2");
    EXPECT_EQ(text(v, "staff-total"), "7 staff");
    EXPECT_EQ(findByKey<QPushButton>("staff-more", v), nullptr);
    EXPECT_EQ(requireByKey<QLineEdit>("staff-search", v)->text(), "juma");
}

// Lets a slow second page and a new search cross, and checks that the older reply is discarded
// when it finally lands.
TEST_F(StaffListTest, ANextPageOvertakenByANewSearchAddsNothing) {
    backend.answerJson("GET", "/users", 200, page({person(1, "Asha")}, 1, 3, 12));
    auto* v = openView();
    Answer late = Answer::json(200, page({person(2, "Stale")}, 2, 3, 12));
    late.delayMs = 400;
    backend.answer("GET", "/users", late);
    click(shown<QPushButton>("staff-more", v));
    // The slow request must have reached the back-end before the reply is swapped below, or it
    // would be given the search result instead.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/users", 2));
    backend.answerJson("GET", "/users", 200, page({person(5, "Juma")}, 1, 1, 1));
    auto* search = requireByKey<QLineEdit>("staff-search", v);
    QTest::keyClicks(search, "juma");
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_VERIFY(!v->state().busy && v->state().rows.size() == 1u &&
                v->state().rows[0]["name"] == "Juma");
    // Outlasts the 400 ms delay, so the stale page has had time to arrive; checking earlier would
    // prove nothing.
    QTest::qWait(600);
    ASSERT_EQ(v->state().rows.size(), 1u);
    EXPECT_EQ(v->state().rows[0]["name"], "Juma");
    EXPECT_FALSE(v->state().loadingMore);
    // A new search starts again from page 1, whatever page was loading.
    EXPECT_EQ(targets().back(), "/api/users?page=1&search=juma");
}

// A refused next page must leave the list as usable as before: same row, button back and enabled
// for another try.
TEST_F(StaffListTest, ARefusedNextPageKeepsTheRowsAndLoadMore) {
    backend.answerJson("GET", "/users", 200, page({person(1, "Asha")}, 1, 2, 2));
    auto* v = openView();
    backend.answerJson("GET", "/users", 500, Json{{"message", "Server busy"}});
    click(shown<QPushButton>("staff-more", v));
    EXPECT_TRUE(sawBar("Server busy", true));
    QTRY_VERIFY(!v->state().loadingMore);
    EXPECT_EQ(v->state().rows.size(), 1u);
    ASSERT_NE(shown<QPushButton>("staff-more", v), nullptr);
    EXPECT_TRUE(shown<QPushButton>("staff-more", v)->isEnabled());
}

TEST_F(StaffListTest, AFailedFirstPageShowsTryAgainAndNoStaffFoundOnlyWhenEmpty) {
    backend.answer("GET", "/users", Answer::dropped());
    auto* v = openView();
    EXPECT_EQ(text(v, "staff-failure-error"), "No connection");
    // A failed load says nothing about whether there are staff, so the empty text must stay away
    // until a reply with no rows arrives.
    EXPECT_EQ(text(v, "staff-empty"), "");
    backend.answerJson("GET", "/users", 200, page({}, 1, 1, 0));
    click(shown<QPushButton>("staff-failure-retry", v));
    QTRY_COMPARE(text(v, "staff-empty"), QString("No staff found"));
}

}  // namespace
}  // namespace norix
