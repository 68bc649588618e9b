// "Team" through the real page on the test back-end: sub-tabs by permission,
// team attendance over a chosen period, and leave decided once per press.
#include <QDateEdit>
#include <QTabBar>

#include "app/screens/staff/team_attendance.h"
#include "app/screens/staff/team_leave.h"
#include "app/screens/staff/team_screen.h"
#include "tests/widgets/staff/staff_fixture.h"

namespace norix {
namespace {

// Builds one leave record in the shape the /leave answer uses. from_date is a bare date while
// to_date carries a time, so the card text "2025-03-04 to 2025-03-06" proves that the time part is
// cut off. Without a reason argument the field is JSON null.
Json leave(int id, const char* user, const char* type, int days, const char* status,
           Json reason = nullptr) {
    return {{"id", id},
            {"user", user},
            {"type", type},
            {"days", days},
            {"from_date", "2025-03-04"},
            {"to_date", "2025-03-06T00:00:00Z"},
            {"reason", reason},
            {"status", status}};
}

// Gives its tests one set of attendance and leave answers, so they can name exact cards and texts.
// The expected strings further down are worked out from these records and change with them.
class TeamTest : public testing::StaffViewTest {
  protected:
    // The base set-up runs first, then the default answers are registered. A test that needs
    // another reply answers the same method and path again before the request goes out, as the
    // failed load test does.
    void SetUp() override {
        StaffViewTest::SetUp();
        backend.answerJson(
            "GET", "/attendance", 200,
            Json{{"from", "2025-03-01"},
                 {"to", "2025-03-07"},
                 {"summary",
                  {{{"user", "Asha"}, {"days_present", 1}, {"minutes_worked", 485}},
                   {{"user", "Juma"}, {"days_present", 4}, {"minutes_worked", 2000}}}},
                 {"data",
                  {{{"user", "Asha"},
                    {"work_date", "2025-03-04T00:00:00Z"},
                    {"clock_in", "2025-03-04T05:00:00Z"},
                    {"clock_out", nullptr},
                    {"minutes_worked", 0}}}}});
        // One pending and one approved request come back whatever the query says, so both kinds of
        // card can be checked even though the view asks for pending ones only.
        backend.answerJson("GET", "/leave", 200,
                           Json{{"data",
                                 {leave(4, "Asha", "annual", 3, "pending", "Family"),
                                  leave(5, "Juma", "sick", 1, "approved")}}});
    }
    // Opens a view and waits up to three seconds for its state to leave loading. The result of the
    // wait is dropped, so a load that never ends shows up as a failed expectation in the calling
    // test. View needs a state() with a loading flag.
    template <class View>
    View* openView() {
        auto* view = open(new View());
        (void)QTest::qWaitFor([&] { return !view->state().loading; }, 3000);
        settle();
        return view;
    }
};

// One row of the permission table: the keys signed in with and the sub-tabs expected, in their
// order on the bar.
struct TabsCase {
    const char* name;
    std::vector<std::string> keys;
    QStringList tabs;  // empty: "Nothing here for your role"
};

class TeamTabsTest : public TeamTest, public ::testing::WithParamInterface<TabsCase> {};

TEST_P(TeamTabsTest, SubTabsFollowThePermissions) {
    signInWith(GetParam().keys);
    auto* s = open(new TeamScreen());
    settle();
    // The bar may be missing, as a role without sub-tabs needs none. The list then stays empty and
    // still compares equal to an empty expectation.
    auto* bar = findByKey<QTabBar>("team-tabs", s);
    QStringList shownTabs;
    if (bar)
        for (int i = 0; i < bar->count(); ++i) shownTabs.append(bar->tabText(i));
    EXPECT_EQ(shownTabs, GetParam().tabs);
    // With tabs present the expected text is empty, so the message must not show beside a working
    // bar.
    EXPECT_EQ(text(s, "team-nothing"),
              GetParam().tabs.isEmpty() ? QString("Nothing here for your role") : QString());
}

// The rows pin down that staff.manage alone opens Attendance but not Staff, which appears once
// staff.view is added, and that either payroll key opens Payroll. The order is always Staff,
// Attendance, Leave, Payroll. The row name becomes part of the test name, so it must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Roles, TeamTabsTest,
    ::testing::Values(
        TabsCase{"AttendanceOnly", {"attendance.view"}, {"Attendance"}},
        TabsCase{"StaffManage", {"staff.manage"}, {"Attendance"}},
        TabsCase{"StaffViewAndManage", {"staff.view", "staff.manage"}, {"Staff", "Attendance"}},
        TabsCase{"LeaveOnly", {"leave.approve"}, {"Leave"}},
        TabsCase{"Manager", {"attendance.view", "leave.approve"}, {"Attendance", "Leave"}},
        TabsCase{"PayrollApprover", {"payroll.approve"}, {"Payroll"}},
        TabsCase{"Owner",
                 {"attendance.view", "leave.approve", "payroll.manage"},
                 {"Attendance", "Leave", "Payroll"}},
        TabsCase{"Cashier", {"sales.checkout"}, {}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The property has to follow the current sub-tab in both directions, so the test goes to Payroll
// and back again.
TEST_F(TeamTest, WhilePayrollShowsTheModeButtonKeepsOffTheBottomRight) {
    signInWith({"attendance.view", "payroll.manage"});
    backend.answerJson("GET", "/payroll/runs", 200, Json{{"data", Json::array()}});
    auto* s = open(new TeamScreen());
    settle();
    EXPECT_FALSE(s->property("keepsBottomRight").toBool());
    // Without leave.approve there is no Leave tab between them, so Attendance is index 0 and
    // Payroll is index 1.
    requireByKey<QTabBar>("team-tabs", s)->setCurrentIndex(1);
    EXPECT_TRUE(s->property("keepsBottomRight").toBool());
    ASSERT_NE(shown<QPushButton>("payroll-new", s), nullptr);
    requireByKey<QTabBar>("team-tabs", s)->setCurrentIndex(0);
    EXPECT_FALSE(s->property("keepsBottomRight").toBool());
}

TEST_F(TeamTest, AttendanceShowsTheBackEndsPeriodThenTheChosenOne) {
    signInWith({"attendance.view"});
    auto* v = openView<TeamAttendanceView>();
    // The first request carries no dates. The back-end picks the period, and the button takes its
    // text from the from and to fields of the reply.
    EXPECT_EQ(backend.requestsTo("GET", "/attendance").at(0).target, "/api/attendance");
    auto* period = shown<QPushButton>("team-attendance-period", v);
    ASSERT_NE(period, nullptr);
    EXPECT_EQ(period->text(), "2025-03-01  to  2025-03-07");
    // Summary and daily records share one flat list: cards 0 and 1 are the two people, 2 is the
    // heading and 3 is the first daily record.
    auto* list = shown<staff::CardList>("team-attendance-list", v);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->contentOf(0).lines.at(0).first, "1 day present");
    // 485 minutes are 8 × 60 + 5, and the minutes are padded to two digits.
    EXPECT_EQ(list->contentOf(0).trailing.at(0).first, "8h 05m");
    EXPECT_EQ(list->contentOf(1).lines.at(0).first, "4 days present");
    EXPECT_EQ(list->contentOf(2).title, "Daily records");
    EXPECT_EQ(list->contentOf(3).title, "Asha · 2025-03-04");
    // The record's 05:00 UTC is shown three hours later as 08:00. A null clock_out reads "still
    // in", and zero minutes worked leave the trailing text out.
    EXPECT_EQ(list->contentOf(3).lines.at(0).first, "08:00 to still in");
    EXPECT_TRUE(list->contentOf(3).trailing.empty());

    click(period);
    auto* picker = shown<QDialog>("team-attendance-range-picker");
    ASSERT_NE(picker, nullptr);
    auto* from = requireByKey<QDateEdit>("team-attendance-range-from", picker);
    auto* to = requireByKey<QDateEdit>("team-attendance-range-to", picker);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(from->maximumDate(), today);
    EXPECT_EQ(from->minimumDate(), today.addDays(-400));
    // Both dates lie within the picker's limits, from 400 days ago to today. A date outside them
    // would be clamped by QDateEdit and the query would not match.
    from->setDate(today.addDays(-30));
    to->setDate(today.addDays(-2));
    click(requireByKey<QPushButton>("team-attendance-range-ok", picker));
    // The count includes the request made on opening, so two means that one more went out, and
    // index 1 below is the one with the chosen dates.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/attendance", 2));
    const auto second = backend.requestsTo("GET", "/attendance").at(1);
    EXPECT_EQ(second.queryValue("from"), today.addDays(-30).toString(Qt::ISODate).toStdString());
    EXPECT_EQ(second.queryValue("to"), today.addDays(-2).toString(Qt::ISODate).toStdString());
}

TEST_F(TeamTest, AFailedAttendanceLoadOffersTryAgain) {
    signInWith({"attendance.view"});
    // Replaces the answer from SetUp before the view opens, so the very first load fails without
    // any HTTP reply.
    backend.answer("GET", "/attendance", Answer::dropped());
    auto* v = openView<TeamAttendanceView>();
    EXPECT_EQ(text(v, "team-attendance-failure-error"), "No connection");
    // The new answer must be in place before the retry is pressed. The period strings are
    // arbitrary, since only the empty-list text is checked.
    backend.answerJson(
        "GET", "/attendance", 200,
        Json{{"from", "a"}, {"to", "b"}, {"summary", Json::array()}, {"data", Json::array()}});
    click(shown<QPushButton>("team-attendance-failure-retry", v));
    // The reload is asynchronous, so the text is polled until it changes.
    QTRY_COMPARE(text(v, "team-attendance-empty"), QString("No attendance in this period"));
}

TEST_F(TeamTest, LeaveOpensOnPendingAndAllAsksWithoutAQuery) {
    signInWith({"leave.approve"});
    auto* v = openView<TeamLeaveView>();
    EXPECT_EQ(backend.requestsTo("GET", "/leave").at(0).target, "/api/leave?status=pending");
    auto* list = shown<staff::CardList>("team-leave-list", v);
    ASSERT_NE(list, nullptr);
    const auto pending = list->contentOf(0);
    EXPECT_EQ(pending.title, "Asha");
    EXPECT_EQ(pending.lines.at(0).first, "annual · 3 days");
    EXPECT_EQ(pending.lines.at(1).first, "2025-03-04 to 2025-03-06");
    EXPECT_EQ(pending.lines.at(2).first, "Family");
    // The size is asserted before indexing, so a card without buttons ends the test here and not
    // in an out-of-range read.
    ASSERT_EQ(pending.actions.size(), 2u);
    EXPECT_EQ(pending.actions[0].text, "Reject");
    EXPECT_EQ(pending.actions[1].text, "Approve");
    EXPECT_EQ(list->contentOf(1).lines.at(0).first, "sick · 1 day");
    // A request that is already decided offers no buttons.
    EXPECT_TRUE(list->contentOf(1).actions.empty());

    // "All" leaves the status parameter out altogether instead of sending an empty one.
    click(shown<QPushButton>("team-leave-filter-all", v));
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/leave", 2));
    EXPECT_EQ(backend.requestsTo("GET", "/leave").at(1).target, "/api/leave");
}

// Pairs the text typed into the dialog with the exact request body it must lead to.
struct NoteCase {
    const char* name;
    const char* typed;
    const char* body;
};

class DecisionNoteTest : public TeamTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(DecisionNoteTest, TheNoteIsSentTrimmedOrNotAtAll) {
    signInWith({"leave.approve"});
    auto* v = openView<TeamLeaveView>();
    QString title;
    const QString typed = QString::fromUtf8(GetParam().typed);
    // The responder stands in for the user and must be set before the press that opens the dialog.
    // It accepts with the typed text and keeps the title, which is captured by reference so that
    // it can be checked afterwards.
    Dialogs::setTestResponder([&title, typed](const DialogRequest& r) {
        title = r.title;
        return DialogAnswer{true, typed};
    });
    backend.answerJson("POST", "/leave/4/approve", 200, Json{{"message", "Leave approved"}});
    ASSERT_TRUE(clickAction(v, "team-leave-list", "team-leave-4", "approve"));
    EXPECT_TRUE(sawBar("Leave approved", false));
    EXPECT_EQ(title, "Approve Asha's leave?");
    const auto posts = backend.requestsTo("POST", "/leave/4/approve");
    ASSERT_EQ(posts.size(), 1u);
    // The body is compared as raw text, so "{}" proves that the note key is absent, not null or
    // empty. "  Enjoy  " has to arrive as "Enjoy".
    EXPECT_EQ(posts[0].body, GetParam().body);
    // A successful decision loads the list again: one request from opening and one after the
    // reply.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/leave", 2));
}

INSTANTIATE_TEST_SUITE_P(Notes, DecisionNoteTest,
                         ::testing::Values(NoteCase{"Empty", "", "{}"},
                                           NoteCase{"Blanks", "   ", "{}"},
                                           NoteCase{"Note", "  Enjoy  ", R"({"note":"Enjoy"})"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TeamTest, ASecondPressWhileTheDecisionIsSentSendsNothing) {
    signInWith({"leave.approve"});
    auto* v = openView<TeamLeaveView>();
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    Answer late = Answer::json(200, Json{{"message", "Leave rejected"}});
    // The delay keeps the first POST unanswered while the next two presses are made.
    late.delayMs = 400;
    backend.answer("POST", "/leave/4/reject", late);
    ASSERT_TRUE(clickAction(v, "team-leave-list", "team-leave-4", "reject"));
    ASSERT_TRUE(clickAction(v, "team-leave-list", "team-leave-4", "reject"));
    // The other button on the same card is blocked too, so the guard covers the leave request and
    // not just one action.
    ASSERT_TRUE(clickAction(v, "team-leave-list", "team-leave-4", "approve"));
    EXPECT_FALSE(v->list()->contentOf(0).actions.at(0).enabled);
    EXPECT_TRUE(sawBar("Leave rejected", false));
    // Counted after the bar has appeared, when the delayed reply is in and a second request would
    // have been recorded.
    EXPECT_EQ(sent("POST", "/leave/4/reject"), 1u);
    EXPECT_EQ(sent("POST", "/leave/4/approve"), 0u);
}

TEST_F(TeamTest, ARefusedDecisionShowsItsMessageAndFreesTheCard) {
    signInWith({"leave.approve"});
    auto* v = openView<TeamLeaveView>();
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    // The 422 reply has its own message, which must reach the bar as an error: the second argument
    // of sawBar is true here and false for successes.
    backend.answerJson("POST", "/leave/4/approve", 422,
                       Json{{"message", "This request has already been decided."}});
    ASSERT_TRUE(clickAction(v, "team-leave-list", "team-leave-4", "approve"));
    EXPECT_TRUE(sawBar("This request has already been decided.", true));
    // Polled, because the id may leave the deciding set slightly after the bar shows. Until then
    // the card's buttons stay disabled.
    QTRY_VERIFY(v->state().deciding.empty());
    // A refusal does not reload the list, so the request made on opening remains the only one.
    EXPECT_EQ(sent("GET", "/leave"), 1u);
    EXPECT_TRUE(v->list()->contentOf(0).actions.at(1).enabled);
}

}  // namespace
}  // namespace norix
