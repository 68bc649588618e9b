// Staff and payroll through the whole app against the demo shop: the owner
// clocks in and out on "My work", decides a leave request on "Team" and takes
// the month's draft payroll through recalculation, approval and payment.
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
#include "app/screens/staff/team_leave.h"
#include "app/screens/staff/team_screen.h"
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

using StaffE2ETest = testing::ShellE2EFixture;

TEST_F(StaffE2ETest, TheOwnerClocksInAndOutAndIsDoneForToday) {
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    auto* work = openTab<MyWorkScreen>(shell, QStringLiteral("My work"));
    ASSERT_NE(work, nullptr);
    QTRY_VERIFY(findByKey<QPushButton>(QStringLiteral("clock-in"), work));
    click(requireByKey<QPushButton>(QStringLiteral("clock-in"), work));
    EXPECT_TRUE(sawBar(QStringLiteral("Clocked in"), false));
    QTRY_VERIFY(findByKey<QPushButton>(QStringLiteral("clock-out"), work) && !work->state().busy);
    click(requireByKey<QPushButton>(QStringLiteral("clock-out"), work));
    EXPECT_TRUE(sawBar(QStringLiteral("Clocked out"), false));
    QTRY_VERIFY(!work->state().busy);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("clock-heading"), work)->text(),
              "Done for today");
    auto* days = requireByKey<staff::CardList>(QStringLiteral("attendance-list"), work);
    EXPECT_EQ(days->contentOf(0).trailing.at(0).first, "0h 00m");
    EXPECT_GE(days->rows(), 20);
}

TEST_F(StaffE2ETest, TheOwnerApprovesLeaveAndTakesTheDraftPayrollToPaid) {
    MainScreen* shell = signIn(DemoShop::kOwnerEmail);
    ASSERT_NE(shell, nullptr);
    auto* team = openTab<TeamScreen>(shell, QStringLiteral("Team"));
    ASSERT_NE(team, nullptr);
    auto* tabs = requireByKey<QTabBar>(QStringLiteral("team-tabs"), team);
    ASSERT_EQ(tabs->count(), 4);
    tabs->setCurrentIndex(2);
    auto* leave = requireByKey<TeamLeaveView>(QStringLiteral("team-leave"), team);
    QTRY_VERIFY(!leave->state().loading && leave->list());
    const QString first = leave->list()->contentOf(0).key;
    Dialogs::setTestResponder([](const DialogRequest&) {
        return DialogAnswer{true, QStringLiteral(" Enjoy ")};
    });
    ASSERT_TRUE(testing::clickRowWhenShown(
        [&] { return leave->list(); },
        [&] {
            return leave->list() ? leave->list()->actionPoint(first, "approve") : std::nullopt;
        }));
    EXPECT_TRUE(sawBar(QStringLiteral("Leave approved"), false));

    tabs->setCurrentIndex(3);
    auto* payroll = requireByKey<PayrollView>(QStringLiteral("payroll"), team);
    QTRY_VERIFY(!payroll->state().loading && payroll->list());
    EXPECT_EQ(payroll->list()->contentOf(0).chip->first, "DRAFT");
    const QString draft = payroll->list()->contentOf(0).key;
    ASSERT_TRUE(testing::clickRowWhenShown([&] { return payroll->list(); },
                                           [&] { return payroll->list()->rowPoint(draft); }));
    PayrollRunScreen* run = nullptr;
    QTRY_VERIFY((run = qobject_cast<PayrollRunScreen*>(root->navigator()->currentScreen())));
    QTRY_VERIFY(!run->state().loading);
    Dialogs::setTestResponder([](const DialogRequest&) { return DialogAnswer{true, {}}; });
    for (const char* step : {"payroll-recalculate", "payroll-approve", "payroll-pay"}) {
        QTRY_VERIFY(findByKey<QPushButton>(QString::fromLatin1(step), run) && !run->state().busy);
        click(requireByKey<QPushButton>(QString::fromLatin1(step), run));
        QTRY_VERIFY(!run->state().busy);
    }
    EXPECT_TRUE(sawBar(QStringLiteral("Payroll marked as paid"), false));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("payroll-run-status"), run)->text(), "PAID");
    // Back on the list, the run shows its new status.
    ASSERT_TRUE(root->navigator()->pop());
    QTRY_VERIFY(!payroll->state().loading && payroll->list() &&
                payroll->list()->contentOf(0).chip->first == QStringLiteral("PAID"));
}

}  // namespace
}  // namespace norix
