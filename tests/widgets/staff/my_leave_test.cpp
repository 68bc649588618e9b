// The "Leave" tab and the leave dialog through the real views on the test
// back-end: cards by their rules, a cancel for pending requests only, the
// day pickers (a first day after the last moves the last), what is sent, and
// a dialog that cannot be dismissed while its request is on its way.
#include "app/screens/staff/my_leave.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

#include "tests/widgets/staff/staff_fixture.h"

namespace norix {
namespace {

// Feeds leave rows to the "Leave" tab and checks the cards, the request dialog and the bodies that
// reach the back-end. The rows built here give one date with a time and one without, so the cards
// must cut both to the day. mine sets the answer to the next reads, so it is called before
// openView and again before an action that reloads the list. openDialog works on the view that
// openView returns, and pickDay on the dialog that openDialog returns.
Json request(int id, const char* type, Json days, const char* status, Json note = nullptr) {
    return {{"id", id},
            {"type", type},
            {"days", days},
            {"from_date", "2025-03-04T00:00:00Z"},
            {"to_date", "2025-03-06"},
            {"status", status},
            {"decision_note", note}};
}

class MyLeaveTest : public testing::StaffViewTest {
  protected:
    void SetUp() override {
        StaffViewTest::SetUp();
        // One ordinary sales permission is enough here: seeing and asking for one's own leave
        // needs no staff permission.
        signInWith({"sales.checkout"});
    }
    // Replaces the earlier answer, so calling it after the view has loaded changes only what the
    // next read gets.
    void mine(Json rows) {
        backend.answerJson("GET", "/leave/me", 200, Json{{"data", std::move(rows)}});
    }
    // Waits up to three seconds for loading to end. The result is dropped on purpose: after a
    // timeout the test's own checks fail.
    MyLeave* openView() {
        auto* view = open(new MyLeave());
        (void)QTest::qWaitFor([&] { return !view->state().loading; }, 3000);
        settle();
        return view;
    }
    LeaveRequestDialog* openDialog(MyLeave* v) {
        click(shown<QPushButton>("leave-request", v));
        return shown<LeaveRequestDialog>("leave-dialog");
    }
    // Picks a day through the real picker of the button.
    void pickDay(LeaveRequestDialog* d, const char* button, const QDate& day) {
        click(shown<QPushButton>(QString::fromLatin1(button), d));
        // The button's key is the stem of the picker's keys: "leave-first" gives
        // "leave-first-picker", "leave-first-edit" and "leave-first-ok".
        const QString prefix = QString::fromLatin1(button);
        auto* picker = shown<QDialog>(prefix + "-picker");
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_NE(picker, nullptr);
        requireByKey<QDateEdit>(prefix + "-edit", picker)->setDate(day);
        click(requireByKey<QPushButton>(prefix + "-ok", picker));
        // The picker must be gone before the helper returns, or the next call for the same button
        // could find the old one by its key.
        QTRY_VERIFY(findByKey<QDialog>(prefix + "-picker") == nullptr);
        settle();
    }
    // Finds the button anew each time, as the dialog may have been rebuilt; a missing button gives
    // an empty text.
    static QString buttonText(QWidget* root, const char* key) {
        settle();
        auto* b = findByKey<QPushButton>(QString::fromLatin1(key), root);
        return b ? b->text() : QString();
    }
    // Read once for each test, so every offset in a test counts from the same day even if midnight
    // passes.
    const QDate today = QDate::currentDate();
};

// The four rows cover the four statuses, a known and an unknown type, one day and several, and a
// decision note present or null.
TEST_F(MyLeaveTest, CardsAreTitledByTypeAndDaysWithTheirChips) {
    mine({request(1, "annual", 1, "approved", "Enjoy"), request(2, "sick", 3, "pending"),
          request(3, "study", 2, "rejected"), request(4, "unpaid", 1, "cancelled")});
    auto* v = openView();
    auto* list = shown<staff::CardList>("my-leave-list", v);
    ASSERT_NE(list, nullptr);
    const auto one = list->contentOf(0);
    EXPECT_EQ(one.title, "Annual leave · 1 day");
    ASSERT_EQ(one.lines.size(), 2u);
    // The time part of from_date is cut off, so both ends look alike.
    EXPECT_EQ(one.lines[0].first, "2025-03-04 to 2025-03-06");
    EXPECT_EQ(one.lines[1].first, "Enjoy");
    EXPECT_EQ(one.chip->first, "APPROVED");
    EXPECT_EQ(one.chip->second, staff::green());
    EXPECT_TRUE(one.actions.empty());
    const auto pending = list->contentOf(1);
    EXPECT_EQ(pending.title, "Sick leave · 3 days");
    // The note is null, so only the line with the dates is left.
    EXPECT_EQ(pending.lines.size(), 1u);
    EXPECT_EQ(pending.chip->second, staff::orange());
    ASSERT_EQ(pending.actions.size(), 1u);
    EXPECT_EQ(pending.actions[0].text, "Cancel");
    // This type has no label of its own, so it is shown just as the back-end sent it.
    EXPECT_EQ(list->contentOf(2).title, "study · 2 days");
    EXPECT_EQ(list->contentOf(2).chip->second, staff::red());
    EXPECT_TRUE(list->contentOf(2).actions.empty());
    EXPECT_EQ(list->contentOf(3).chip->second, staff::grey());
}

// The second click falls while the first request is still running and must not send another.
TEST_F(MyLeaveTest, CancelAsksNothingSendsOnceAndReadsAgain) {
    mine({request(5, "annual", 3, "pending")});
    auto* v = openView();
    Answer late = Answer::json(200, Json{{"message", "ok"}});
    // Keeps the first request open long enough for the second click to meet it.
    late.delayMs = 300;
    backend.answer("POST", "/leave/5/cancel", late);
    // Set after the first load, so the view starts with the pending row and gets the cancelled one
    // only on its second read.
    mine({request(5, "annual", 3, "cancelled")});
    ASSERT_TRUE(clickAction(v, "my-leave-list", "leave-5", "cancel"));
    ASSERT_TRUE(clickAction(v, "my-leave-list", "leave-5", "cancel"));
    EXPECT_TRUE(sawBar("Leave request cancelled", false));
    // The list is read again after the cancel is answered, so the new chip has to be waited for.
    QTRY_COMPARE(shown<staff::CardList>("my-leave-list", v)->contentOf(0).chip->first,
                 QString("CANCELLED"));
    EXPECT_EQ(sent("POST", "/leave/5/cancel"), 1u);
}

TEST_F(MyLeaveTest, AFailedFirstLoadShowsTryAgainNotAnEmptyList) {
    backend.answer("GET", "/leave/me", Answer::dropped());
    auto* v = openView();
    EXPECT_EQ(text(v, "my-leave-failure-error"), "No connection");
    // A list that could not be read must not claim that there are no requests.
    EXPECT_EQ(text(v, "my-leave-empty"), "");
    mine(Json::array());
    click(shown<QPushButton>("my-leave-failure-retry", v));
    QTRY_COMPARE(text(v, "my-leave-empty"), QString("No leave requests"));
}

TEST_F(MyLeaveTest, ANewRequestIsSentAsAnnualWithoutABlankReason) {
    mine(Json::array());
    auto* v = openView();
    auto* d = openDialog(v);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(requireByKey<QComboBox>("leave-type", d)->currentText(), "Annual leave");
    EXPECT_EQ(buttonText(d, "leave-first"), "First day");
    EXPECT_EQ(buttonText(d, "leave-last"), "Last day");

    const QDate first = today.addDays(10);
    pickDay(d, "leave-first", first);
    // No last day had been chosen, so the first day fills in both.
    EXPECT_EQ(buttonText(d, "leave-last"), LeaveRequestDialogState::fmt(first));
    // A reason of spaces only counts as none.
    QTest::keyClicks(requireByKey<QLineEdit>("leave-reason", d), "   ");
    backend.answerJson("POST", "/leave", 201, Json{{"message", "Submitted"}});
    // Has to be in place before the press, as a successful send reads the list again.
    mine({request(9, "annual", 1, "pending")});
    click(requireByKey<QPushButton>("leave-send", d));
    EXPECT_TRUE(sawBar("Leave request sent", false));
    const auto posts = backend.requestsTo("POST", "/leave");
    ASSERT_EQ(posts.size(), 1u);
    const std::string day = LeaveRequestDialogState::fmt(first).toStdString();
    // The whole body is compared, so a reason key of any kind, even an empty one, would fail here.
    EXPECT_EQ(posts[0].json(), (Json{{"type", "annual"}, {"from_date", day}, {"to_date", day}}));
    QTRY_VERIFY(shown<staff::CardList>("my-leave-list", v, 100) != nullptr);
}

// In days from today, first and last go 5 and 5, 5 and 8, 6 and 8, 9 and 9, then 9 and 2. Only
// choosing a first day can move the other one.
TEST_F(MyLeaveTest, AFirstDayAfterTheLastMovesItAndALastDayIsTakenAsChosen) {
    mine(Json::array());
    auto* v = openView();
    auto* d = openDialog(v);
    ASSERT_NE(d, nullptr);
    pickDay(d, "leave-first", today.addDays(5));
    pickDay(d, "leave-last", today.addDays(8));
    // Before the last day: the last stays.
    pickDay(d, "leave-first", today.addDays(6));
    EXPECT_EQ(d->state().last, today.addDays(8));
    // After it: the last moves.
    pickDay(d, "leave-first", today.addDays(9));
    EXPECT_EQ(d->state().last, today.addDays(9));
    // A last day before the first is sent as chosen.
    pickDay(d, "leave-last", today.addDays(2));
    EXPECT_EQ(d->state().first, today.addDays(9));
    EXPECT_EQ(d->state().last, today.addDays(2));
    QComboBox* type = requireByKey<QComboBox>("leave-type", d);
    type->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is
    // emitted by hand.
    emit type->activated(1);
    QTest::keyClicks(requireByKey<QLineEdit>("leave-reason", d), " Flu ");
    // The dialog does not judge the order of the days itself; the back-end refuses it and its
    // message is shown.
    backend.answerJson("POST", "/leave", 422, Json{{"message", "The to date must be after."}});
    click(requireByKey<QPushButton>("leave-send", d));
    QTRY_COMPARE(text(d, "leave-error"), QString("The to date must be after."));
    const auto posts = backend.requestsTo("POST", "/leave");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].json(),
              (Json{{"type", "sick"},
                    {"from_date", LeaveRequestDialogState::fmt(today.addDays(9)).toStdString()},
                    {"to_date", LeaveRequestDialogState::fmt(today.addDays(2)).toStdString()},
                    {"reason", "Flu"}}));
    // The dialog kept everything typed.
    EXPECT_EQ(requireByKey<QLineEdit>("leave-reason", d)->text(), " Flu ");
    // After a refusal the button works again, so the user can correct the days and send once more.
    EXPECT_TRUE(requireByKey<QPushButton>("leave-send", d)->isEnabled());
}

// No day is picked here, so the dialog stops the send by itself. Its text is checked without
// waiting for an answer.
TEST_F(MyLeaveTest, OneDayOnlyAsksForBothAndSendsNothing) {
    mine(Json::array());
    auto* v = openView();
    auto* d = openDialog(v);
    ASSERT_NE(d, nullptr);
    click(requireByKey<QPushButton>("leave-send", d));
    EXPECT_EQ(text(d, "leave-error"), "Choose the first and last day of leave.");
    EXPECT_EQ(sent("POST", "/leave"), 0u);
    click(requireByKey<QPushButton>("leave-cancel", d));
    QTRY_VERIFY(findByKey<LeaveRequestDialog>("leave-dialog") == nullptr);
    // Leaving by Cancel is silent: no bar is shown, neither for success nor for failure.
    EXPECT_TRUE(bars.empty());
}

TEST_F(MyLeaveTest, WhileSendingTheDialogStaysAndSendsOnce) {
    mine(Json::array());
    auto* v = openView();
    auto* d = openDialog(v);
    ASSERT_NE(d, nullptr);
    pickDay(d, "leave-first", today.addDays(3));
    Answer late = Answer::json(201, Json{{"message", "Submitted"}});
    // Leaves time to try closing the dialog while the request is running.
    late.delayMs = 400;
    backend.answer("POST", "/leave", late);
    QPushButton* send = requireByKey<QPushButton>("leave-send", d);
    click(send);
    settle();
    // Escape reaches QDialog's reject as well; both ways are tried, by key and by a direct call.
    QTest::keyClick(d, Qt::Key_Escape);
    d->reject();
    settle();
    // Looked up by key before d is used again, since a dialog that had closed could already be
    // deleted.
    ASSERT_NE(findByKey<LeaveRequestDialog>("leave-dialog"), nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(requireByKey<QPushButton>("leave-send", d)->isEnabled());
    EXPECT_TRUE(sawBar("Leave request sent", false));
    EXPECT_EQ(sent("POST", "/leave"), 1u);
}

// Month and day are padded to two digits. The last date lies in ISO week 1 of 2026, so a year
// taken from the week would come out wrong.
TEST(LeaveDates, AreYearMonthDayFromTheDatesOwnFields) {
    EXPECT_EQ(LeaveRequestDialogState::fmt(QDate(2026, 1, 9)), "2026-01-09");
    EXPECT_EQ(LeaveRequestDialogState::fmt(QDate(2025, 3, 5)), "2025-03-05");
    EXPECT_EQ(LeaveRequestDialogState::fmt(QDate(2025, 12, 31)), "2025-12-31");
}

}  // namespace
}  // namespace norix
