// "My work" through the real screen on the test back-end: the clock card's
// states by today's row in UTC+3, the attendance list, one clock request per
// press with busy over the request and its reload, and the failures shown.
#include <QPushButton>
#include <QTabBar>

#include "app/screens/staff/my_work_screen.h"
#include "app/services/lang.h"
#include "tests/widgets/staff/staff_fixture.h"

namespace norix {
namespace {

// Opens "My work" at a fixed moment and checks the clock card, the attendance list, the tabs and
// the requests sent. Moments are given in UTC and shown three hours later, so 09:00 here is 12:00
// on the screen. at sets the clock and attendance the rows, both before openScreen; calling
// attendance again later prepares the reload that follows a clock request. The busy state spans
// the request and that reload, so tests wait for it to end before they count requests.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// out is Json so that it can be null for a shift still open. The minutes are given by hand and are
// not worked out from the two times.
Json row(const char* day, const char* in, Json out, int minutes) {
    return {{"work_date", day}, {"clock_in", in}, {"clock_out", out}, {"minutes_worked", minutes}};
}

class MyWorkTest : public testing::StaffViewTest {
  protected:
    void SetUp() override {
        StaffViewTest::SetUp();
        signInWith({"sales.checkout"});
        at("2025-03-04T09:00:00Z");
        // Opening the leave tab reads this, so an answer is ready for every test.
        backend.answerJson("GET", "/leave/me", 200, Json{{"data", Json::array()}});
    }
    void at(const char* moment) {
        const QDateTime now = utc(moment);
        // The moment is captured by value, as the local is gone when the clock is asked. Time then
        // stands still until at is called again.
        WallClock::now = [now] { return now; };
    }
    void attendance(Json rows) {
        backend.answerJson("GET", "/attendance/me", 200, Json{{"data", std::move(rows)}});
    }
    MyWorkScreen* openScreen() {
        auto* screen = open(new MyWorkScreen());
        (void)QTest::qWaitFor([&] { return !screen->state().loading; }, 3000);
        settle();
        return screen;
    }
    // Gives null for a hidden button as well as for a missing one, so a result means that the user
    // can see it. Tests call it again after a change instead of keeping the pointer, since the
    // card may be rebuilt.
    QPushButton* button(MyWorkScreen* s, const char* key) {
        settle();
        auto* b = findByKey<QPushButton>(QString::fromLatin1(key), s);
        return b && b->isVisible() ? b : nullptr;
    }
};

struct CardCase {
    const char* name;
    const char* now;
    Json rows;
    const char* heading;
    const char* detail;
    // The key of the one button expected.
    const char* button;  // "" for none
};

class ClockCardTest : public MyWorkTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(ClockCardTest, ShowsTodaysRowInEastAfricaTime) {
    const CardCase& c = GetParam();
    at(c.now);
    attendance(c.rows);
    auto* s = openScreen();
    EXPECT_EQ(text(s, "clock-heading"), c.heading);
    EXPECT_EQ(text(s, "clock-detail"), c.detail);
    // Both keys are tried in each case, so the button that must not be there is checked too; an
    // empty expected key means neither.
    for (const char* key : {"clock-in", "clock-out"})
        EXPECT_EQ(button(s, key) != nullptr, std::string(c.button) == key) << key;
}

// 05:02 and 14:07 UTC show as 08:02 and 17:07, and 545 minutes as 9h 05m. At 21:00 UTC it is
// midnight at the start of 5 March, at 20:59 still 23:59 on the 4th. In the last case it is 01:30
// on the 5th, yet the open row of the 4th still counts.
INSTANTIATE_TEST_SUITE_P(
    States, ClockCardTest,
    ::testing::Values(
        CardCase{"NoRows", "2025-03-04T09:00:00Z", Json::array(), "Not clocked in",
                 "Clock in when you start work.", "clock-in"},
        CardCase{"OpenToday",
                 "2025-03-04T09:00:00Z",
                 {row("2025-03-04", "2025-03-04T05:02:00Z", nullptr, 0)},
                 "Clocked in",
                 "Since 08:02",
                 "clock-out"},
        CardCase{"DoneToday",
                 "2025-03-04T15:00:00Z",
                 {row("2025-03-04", "2025-03-04T05:02:00Z", "2025-03-04T14:07:00Z", 545)},
                 "Done for today",
                 "08:02 to 17:07 · 9h 05m",
                 ""},
        CardCase{"DayWithTime",
                 "2025-03-04T09:00:00Z",
                 {row("2025-03-04T00:00:00Z", "2025-03-04T05:02:00Z", nullptr, 0)},
                 "Clocked in",
                 "Since 08:02",
                 "clock-out"},
        // From 21:00 UTC it is the next day in Dar es Salaam: yesterday's
        // finished row is no longer today's.
        CardCase{"NextDayFrom2100Utc",
                 "2025-03-04T21:00:00Z",
                 {row("2025-03-04", "2025-03-04T05:02:00Z", "2025-03-04T14:07:00Z", 545)},
                 "Not clocked in",
                 "Clock in when you start work.",
                 "clock-in"},
        CardCase{"StillTodayAt2059Utc",
                 "2025-03-04T20:59:00Z",
                 {row("2025-03-04", "2025-03-04T05:02:00Z", "2025-03-04T14:07:00Z", 545)},
                 "Done for today",
                 "08:02 to 17:07 · 9h 05m",
                 ""},
        // A shift past midnight can still be clocked out.
        CardCase{"OpenFromYesterday",
                 "2025-03-04T22:30:00Z",
                 {row("2025-03-04", "2025-03-04T16:00:00Z", nullptr, 0)},
                 "Clocked in",
                 "Since 19:00",
                 "clock-out"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The finished row turns 05:00 and 13:05 UTC into 08:00 and 16:05, and 485 minutes into 8h 05m.
// The open row has no hours at its end, and a work date with a time is cut to the day.
TEST_F(MyWorkTest, TheAttendanceListShowsHoursOrStillIn) {
    attendance({row("2025-03-04", "2025-03-04T05:02:00Z", nullptr, 0),
                row("2025-03-03T00:00:00Z", "2025-03-03T05:00:00Z", "2025-03-03T13:05:00Z", 485)});
    auto* s = openScreen();
    auto* list = shown<staff::CardList>("attendance-list", s);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows(), 2);
    const auto open = list->contentOf(0);
    EXPECT_EQ(open.title, "2025-03-04");
    EXPECT_EQ(open.lines.at(0).first, "08:02 to still in");
    EXPECT_TRUE(open.trailing.empty());
    const auto done = list->contentOf(1);
    EXPECT_EQ(done.title, "2025-03-03");
    EXPECT_EQ(done.lines.at(0).first, "08:00 to 16:05");
    EXPECT_EQ(done.trailing.at(0).first, "8h 05m");
}

TEST_F(MyWorkTest, NoRowsShowNoAttendanceYet) {
    attendance(Json::array());
    auto* s = openScreen();
    EXPECT_EQ(text(s, "attendance-empty"), "No attendance yet");
}

TEST_F(MyWorkTest, ADoubleClickClocksInOnceAndBusyCoversTheReload) {
    attendance(Json::array());
    auto* s = openScreen();
    QPushButton* in = button(s, "clock-in");
    ASSERT_NE(in, nullptr);
    Answer late = Answer::json(200, Json{{"message", "Clocked in at 12:00"}});
    // The two delays stretch the request and the reload, so that each can be looked at while it is
    // running.
    late.delayMs = 300;
    backend.answer("POST", "/attendance/clock-in", late);
    Answer slowReload =
        Answer::json(200, Json{{"data", {row("2025-03-04", "2025-03-04T09:00:00Z", nullptr, 0)}}});
    slowReload.delayMs = 300;
    // Replaces the empty answer after the first load, so only the reload sees the new row.
    backend.answer("GET", "/attendance/me", slowReload);
    click(in);
    // Comes straight after the first click, before the events are settled, as the fast second
    // press of a real user would.
    QTest::mouseDClick(in, Qt::LeftButton);
    settle();
    ASSERT_NE(button(s, "clock-in"), nullptr);
    EXPECT_FALSE(button(s, "clock-in")->isEnabled());
    // A click on the disabled button must not send anything either.
    click(button(s, "clock-in"));
    // Answered, the reload still running: still disabled.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/attendance/me", 2));
    EXPECT_TRUE(s->state().busy);
    QTRY_VERIFY(!s->state().busy);
    EXPECT_EQ(sent("POST", "/attendance/clock-in"), 1u);
    EXPECT_TRUE(sawBar("Clocked in at 12:00", false));
    ASSERT_NE(button(s, "clock-out"), nullptr);
    EXPECT_TRUE(button(s, "clock-out")->isEnabled());
    EXPECT_EQ(text(s, "clock-heading"), "Clocked in");
}

TEST_F(MyWorkTest, AnAnswerWithoutMessageOrBodyIsDoneInEnglish) {
    attendance({row("2025-03-04", "2025-03-04T05:02:00Z", nullptr, 0)});
    // Another language is set, so the English texts expected below show that they are used
    // whatever the language.
    testing::awaitTask(Lang::set(QStringLiteral("sw"), false));
    auto* s = openScreen();
    // An answer of 204 has no body, so there is no message to show and the bar falls back to
    // "Done".
    backend.answer("POST", "/attendance/clock-out", Answer::text(204, ""));
    // Prepares the reload that follows the clock-out; the card changes only through this row.
    attendance({row("2025-03-04", "2025-03-04T05:02:00Z", "2025-03-04T14:07:00Z", 545)});
    click(button(s, "clock-out"));
    EXPECT_TRUE(sawBar("Done", false));
    QTRY_COMPARE(text(s, "clock-heading"), QString("Done for today"));
    EXPECT_EQ(text(s, "clock-detail"), "08:02 to 17:07 · 9h 05m");
}

TEST_F(MyWorkTest, ARefusedClockShowsItsMessageAndReadsNothingAgain) {
    attendance(Json::array());
    auto* s = openScreen();
    backend.answerJson("POST", "/attendance/clock-in", 422,
                       Json{{"message", "You are already clocked in."}});
    click(button(s, "clock-in"));
    EXPECT_TRUE(sawBar("You are already clocked in.", true));
    // Waiting for the end of busy gives a reload time to show itself, so the count of one below is
    // the first load alone.
    QTRY_VERIFY(!s->state().busy);
    EXPECT_EQ(sent("GET", "/attendance/me"), 1u);
    ASSERT_NE(button(s, "clock-in"), nullptr);
    // A refusal leaves the card as it was, and its button can be pressed again.
    EXPECT_TRUE(button(s, "clock-in")->isEnabled());
}

// A dropped line does not tell whether the clock-in was booked, so the screen reads the rows
// again, unlike after a refusal.
TEST_F(MyWorkTest, AClockWithoutAnswerSaysNoConnectionAndReadsTheCardAgain) {
    attendance(Json::array());
    auto* s = openScreen();
    backend.answer("POST", "/attendance/clock-in", Answer::dropped());
    // The back-end booked it before the line went.
    attendance({row("2025-03-04", "2025-03-04T05:02:00Z", nullptr, 0)});
    click(button(s, "clock-in"));
    EXPECT_TRUE(sawBar("No connection", true));
    QTRY_VERIFY(!s->state().busy);
    // One read for opening the screen and one after the failed request.
    EXPECT_EQ(sent("GET", "/attendance/me"), 2u);
    EXPECT_EQ(text(s, "clock-heading"), "Clocked in");
}

TEST_F(MyWorkTest, ALoadWithoutAnswerShowsNoConnectionWithTryAgain) {
    backend.answer("GET", "/attendance/me", Answer::dropped());
    auto* s = openScreen();
    EXPECT_EQ(text(s, "my-work-failure-error"), "No connection");
    // The failure takes the place of the whole content: neither the card nor the tabs are there.
    EXPECT_EQ(text(s, "clock-heading"), "");
    EXPECT_EQ(findByKey<QTabBar>("my-work-tabs", s), nullptr);

    attendance(Json::array());
    click(shown<QPushButton>("my-work-failure-retry", s));
    QTRY_COMPARE(text(s, "clock-heading"), QString("Not clocked in"));

    // F5 reads again too.
    backend.answerJson("GET", "/attendance/me", 500, Json{{"message", "Server busy"}});
    // Qt handles shortcuts only in the active window, so the window is activated and the screen
    // focused before the key is sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    s->setFocus();
    QTest::keyClick(s, Qt::Key_F5);
    // A failed reload replaces content that had already loaded.
    QTRY_COMPARE(text(s, "my-work-failure-error"), QString("Server busy"));
}

TEST_F(MyWorkTest, TheTabsKeepTheirViewsOverARebuild) {
    attendance(Json::array());
    // Ready for the pay tab in case its view is created along with the others.
    backend.answerJson("GET", "/payslips/me", 200, Json{{"data", Json::array()}});
    backend.answerJson("GET", "/commissions/me", 200, Json{{"commission_rate", 0}});
    auto* s = openScreen();
    auto* tabs = shown<QTabBar>("my-work-tabs", s);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Attendance");
    tabs->setCurrentIndex(1);
    ASSERT_NE(shown("my-leave", s), nullptr);
    // Waits until the leave view has sent its first read, so the count at the end starts from a
    // known point.
    ASSERT_TRUE(backend.waitForRequestsTo("GET", "/leave/me", 1));
    // Called directly to force the rebuild; the tab chosen and the view inside it must both
    // survive.
    s->buildView();
    settle();
    ASSERT_NE(shown("my-leave", s), nullptr);
    EXPECT_EQ(shown<QTabBar>("my-work-tabs", s)->currentIndex(), 1);
    settle();
    // A leave view created anew would have read its list a second time, so one request shows that
    // the old view was kept.
    EXPECT_EQ(sent("GET", "/leave/me"), 1u);
}

}  // namespace
}  // namespace norix
