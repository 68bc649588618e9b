// Staff and payroll through the whole app against the demo shop: the owner
// clocks in and out on "My work", decides a leave request on "Team" and takes
// the month's draft payroll through recalculation, approval and payment, and
// changes a person's salary from a pay line's profile.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <memory>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/screens/staff/my_work_screen.h"
#include "app/screens/staff/payroll_screen.h"
#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_profile_edit_screen.h"
#include "app/screens/staff/staff_profile_screen.h"
#include "app/screens/staff/team_leave.h"
#include "app/screens/staff/team_screen.h"
#include "app/services/api_service.h"
#include "app/services/formats.h"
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

using StaffE2ETest = testing::ShellE2EFixture;

// Takes the owner through attendance, leave and payroll by clicking the real screens, each test
// starting from a fresh sign-in. Tabs and lists load asynchronously, so the steps wait until a
// view is neither loading nor busy and its list exists, and only then read or click rows. Rows are
// remembered by key rather than by position or pointer, since a reload can rebuild the list.
// Dialogs that ask for confirmation are answered by a responder, which has to be set before the
// click that opens them.
TEST_F(StaffE2ETest, TheOwnerClocksInAndOutAndIsDoneForToday) {
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    auto* work = openTab<MyWorkScreen>(shell, QStringLiteral("My work"));
    ASSERT_NE(work, nullptr);
    QTRY_VERIFY(findByKey<QPushButton>(QStringLiteral("clock-in"), work));
    click(requireByKey<QPushButton>(QStringLiteral("clock-in"), work));
    EXPECT_TRUE(sawBar(QStringLiteral("Clocked in"), false));
    // The second button replaces the first once the clock-in is stored. Waiting for busy to end as
    // well keeps the next click from landing during the request.
    QTRY_VERIFY(findByKey<QPushButton>(QStringLiteral("clock-out"), work) && !work->state().busy);
    click(requireByKey<QPushButton>(QStringLiteral("clock-out"), work));
    EXPECT_TRUE(sawBar(QStringLiteral("Clocked out"), false));
    QTRY_VERIFY(!work->state().busy);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("clock-heading"), work)->text(),
              "Done for today");
    auto* days = requireByKey<staff::CardList>(QStringLiteral("attendance-list"), work);
    // Row 0 is today's entry. Clocking out moments after clocking in gives a worked time of no
    // hours and no minutes.
    EXPECT_EQ(days->contentOf(0).trailing.at(0).first, "0h 00m");
    // A lower bound is enough here: the list must also carry the earlier days, not just today's.
    EXPECT_GE(days->rows(), 20);
}

// Uses one team screen for both jobs, leave on tab 2 and payroll on tab 3, counted from 0. The tab
// count is asserted first because those indexes depend on it.
TEST_F(StaffE2ETest, TheOwnerApprovesLeaveAndTakesTheDraftPayrollToPaid) {
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    auto* team = openTab<TeamScreen>(shell, QStringLiteral("Team"));
    ASSERT_NE(team, nullptr);
    auto* tabs = requireByKey<QTabBar>(QStringLiteral("team-tabs"), team);
    ASSERT_EQ(tabs->count(), 4);
    tabs->setCurrentIndex(2);
    auto* leave = requireByKey<TeamLeaveView>(QStringLiteral("team-leave"), team);
    // The list can be null until the first load is done, so both conditions must hold before a row
    // is read.
    QTRY_VERIFY(!leave->state().loading && leave->list());
    const QString first = leave->list()->contentOf(0).key;
    // Confirms the approval and supplies a text along with it, as if the owner had typed a note.
    Dialogs::setTestResponder([](const DialogRequest&) {
        return DialogAnswer{true, QStringLiteral(" Enjoy ")};
    });
    ASSERT_TRUE(testing::clickRowWhenShown(
        [&] { return leave->list(); },
        [&] {
            // Reloading may leave no list for a moment, so a null list gives no point instead of
            // being dereferenced.
            return leave->list() ? leave->list()->actionPoint(first, "approve") : std::nullopt;
        }));
    EXPECT_TRUE(sawBar(QStringLiteral("Leave approved"), false));

    tabs->setCurrentIndex(3);
    auto* payroll = requireByKey<PayrollView>(QStringLiteral("payroll"), team);
    QTRY_VERIFY(!payroll->state().loading && payroll->list());
    EXPECT_EQ(payroll->list()->contentOf(0).chip->first, "DRAFT");
    // A copy of the key, taken while the run is still the draft in row 0, used below to find the
    // row again.
    const QString draft = payroll->list()->contentOf(0).key;
    ASSERT_TRUE(testing::clickRowWhenShown([&] { return payroll->list(); },
                                           [&] { return payroll->list()->rowPoint(draft); }));
    PayrollRunScreen* run = nullptr;
    // The assignment sits inside the condition, so each retry looks at the current screen again
    // and the pointer is set once the run is open.
    QTRY_VERIFY((run = qobject_cast<PayrollRunScreen*>(root->navigator()->currentScreen())));
    QTRY_VERIFY(!run->state().loading);
    // Replaces the leave responder, so the payroll confirmations are accepted without any text.
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    // The order matters: approval follows recalculation and payment follows approval. Each step
    // waits for its own button, so a step that did not take effect stops the test at the next one.
    for (const char* step : {"payroll-recalculate", "payroll-approve", "payroll-pay"}) {
        QTRY_VERIFY(findByKey<QPushButton>(QString::fromLatin1(step), run) && !run->state().busy);
        click(requireByKey<QPushButton>(QString::fromLatin1(step), run));
        QTRY_VERIFY(!run->state().busy);
    }
    EXPECT_TRUE(sawBar(QStringLiteral("Payroll marked as paid"), false));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("payroll-run-status"), run)->text(), "PAID");
    // Back on the list, the run shows its new status.
    ASSERT_TRUE(root->navigator()->pop());
    // The list is checked for null before its first row is read, and the wait goes on until the
    // reloaded row says "PAID" in place of "DRAFT".
    QTRY_VERIFY(!payroll->state().loading && payroll->list() &&
                payroll->list()->contentOf(0).chip->first == QStringLiteral("PAID"));
}

// Goes from payroll run to pay line, profile and editor, then back to the same profile. The new
// salary is worked out from the stored one, so the test does not depend on a fixed amount.
TEST_F(StaffE2ETest, TheOwnerChangesASalaryFromAPayLinesProfile) {
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    auto* team = openTab<TeamScreen>(shell, QStringLiteral("Team"));
    ASSERT_NE(team, nullptr);
    requireByKey<QTabBar>(QStringLiteral("team-tabs"), team)->setCurrentIndex(3);
    auto* payroll = requireByKey<PayrollView>(QStringLiteral("payroll"), team);
    QTRY_VERIFY(!payroll->state().loading && payroll->list());
    const QString draft = payroll->list()->contentOf(0).key;
    ASSERT_TRUE(testing::clickRowWhenShown([&] { return payroll->list(); },
                                           [&] { return payroll->list()->rowPoint(draft); }));
    PayrollRunScreen* run = nullptr;
    QTRY_VERIFY((run = qobject_cast<PayrollRunScreen*>(root->navigator()->currentScreen())));
    QTRY_VERIFY(!run->state().loading && run->state().run && run->lines());
    // The line of person 21 when the run has one, else the first.
    const Json& lines = listOf(*run->state().run, "lines");
    ASSERT_FALSE(lines.empty());
    // Starts at the first line, so the test still has a line to open when person 21 is not in the
    // run.
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (wholeId(field(lines[i], "user"), "id") == 21) at = i;
    const qint64 id = wholeId(field(lines[at], "user"), "id").value_or(0);
    // Line keys use the position in the run, not the person: the fifth line is "payroll-line-4".
    // The person's id is kept apart, to check that the right profile opens.
    const QString key = QStringLiteral("payroll-line-") + QString::number(at);
    ASSERT_TRUE(testing::clickRowWhenShown([&] { return run->lines(); },
                                           [&] { return run->lines()->rowPoint(key); }));
    QDialog* line = shownDialog(QStringLiteral("payroll-line-dialog"));
    ASSERT_NE(line, nullptr);
    click(requireByKey<QPushButton>(QStringLiteral("payroll-line-profile"), line));
    StaffProfileScreen* profile = nullptr;
    QTRY_VERIFY((profile = qobject_cast<StaffProfileScreen*>(root->navigator()->currentScreen())));
    EXPECT_EQ(profile->id(), id);
    QTRY_VERIFY(!profile->state().busy && profile->state().profile);
    // Read before the edit, because the confirmation text and the final label are both compared
    // with it.
    const double stored = toNum(*profile->state().profile, "basic_salary");
    const double raised = stored + 50000;

    QTRY_VERIFY(findByKey<QAbstractButton>(QStringLiteral("staff-profile-edit"), profile));
    click(requireByKey<QAbstractButton>(QStringLiteral("staff-profile-edit"), profile));
    StaffProfileEditScreen* edit = nullptr;
    QTRY_VERIFY((edit = qobject_cast<StaffProfileEditScreen*>(root->navigator()->currentScreen())));
    auto* salary = requireByKey<QLineEdit>(QStringLiteral("profile-edit-basic_salary"), edit);
    EXPECT_EQ(salary->text(), editableNumber(*profile->state().profile, "basic_salary"));
    // Empties the field with key presses, as a person would, so the typed amount replaces the old
    // one instead of being added to it.
    salary->selectAll();
    QTest::keyClick(salary, Qt::Key_Delete);
    // The cast to a whole number matters: QString::number would write a double such as 1250000 as
    // "1.25e+06".
    QTest::keyClicks(salary, groupDigits(QString::number(static_cast<qint64>(raised))));
    QString asked;
    Dialogs::setTestResponder([&asked](const DialogRequest& r) {
        // Keeps the question for the check below. If nothing was asked the text stays empty and
        // that check fails.
        asked = r.message;
        return DialogAnswer{true, {}};
    });
    click(requireByKey<QPushButton>(QStringLiteral("profile-edit-save"), edit));
    // Compares pointers, so saving must return to the profile screen that opened the editor, not
    // to a new one.
    QTRY_COMPARE(root->navigator()->currentScreen(), static_cast<QWidget*>(profile));
    // The confirmation has to name both amounts, old before new. With a stored 600,000 the new one
    // would be 650,000.
    EXPECT_TRUE(asked.contains(QStringLiteral("Basic salary: ") + tsh(Json(stored)) +
                               QStringLiteral(" → ") + tsh(Json(raised))))
        << asked.toStdString();
    EXPECT_TRUE(sawBar(QStringLiteral("Profile saved"), false));
    // The profile may still be reloading when it is shown again, so the label is compared until it
    // carries the new salary.
    QTRY_COMPARE(requireByKey<QLabel>(QStringLiteral("staff-profile-salary"), profile)->text(),
                 tsh(Json(raised)) + QStringLiteral(" / month"));
}

}  // namespace
}  // namespace norix
