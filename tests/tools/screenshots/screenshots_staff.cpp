// The pictures of the staff and payroll screens.
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <stdexcept>

#include "app/screens/staff/my_work_screen.h"
#include "app/screens/staff/payroll_screen.h"
#include "app/screens/staff/staff_profile_edit_screen.h"
#include "app/screens/staff/staff_profile_screen.h"
#include "app/screens/staff/team_screen.h"
#include "app/services/staff/hr_api.h"
#include "app/widgets/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using testing::awaitTask;

// My work's tabs, Team's sub-tabs, the draft payroll run, a person's HR
// profile and its editor.
void Pictures::takeStaff() {
    Navigator* nav = root_->navigator();
    auto* work = new MyWorkScreen();
    nav->push(work);
    waitFor([&] { return !work->state().loading; }, "my work");
    // The names stand in the order of the tabs, because the loop uses one index for both. A tab
    // put in between would shift the pictures to wrong names.
    const char* const workTabs[] = {"my-work-clock", "my-work-leave", "my-work-pay"};
    for (int tab = 0; tab < 3; ++tab) {
        requireByKey<QTabBar>(QStringLiteral("my-work-tabs"), work)->setCurrentIndex(tab);
        // There is no state to poll for a tab's content, so a fixed wait is used: 300 ms here and
        // settle's own on top.
        QTest::qWait(300);
        settle();
        save(QString::fromLatin1(workTabs[tab]));
    }
    nav->pop();

    auto* team = new TeamScreen();
    nav->push(team);
    auto* subTabs = requireByKey<QTabBar>(QStringLiteral("team-tabs"), team);
    // The count comes from the tab bar itself, so a sub-tab added to Team gets its picture without
    // a change here.
    for (int tab = 0; tab < subTabs->count(); ++tab) {
        subTabs->setCurrentIndex(tab);
        QTest::qWait(400);
        settle();
        // Named by the sub-tab's view, the same in both languages.
        auto* stack = team->findChild<QStackedWidget*>();
        // Without a stack or a current page the tab's position serves as the name, so the first
        // tab would be saved as team-1.
        QString view = stack && stack->currentWidget() ? stack->currentWidget()->objectName()
                                                       : QString::number(tab + 1);
        // Ten is the length of "-list-view": "team-leave-list-view" would become "team-leave".
        if (view.endsWith(QStringLiteral("-list-view"))) view.chop(10);
        // The prefix is added just where the view's name lacks it, so it is never doubled.
        save(view.startsWith(QStringLiteral("team-")) ? view : QStringLiteral("team-") + view);
    }
    nav->pop();

    // The newest run: the demo keeps a draft, an approved and a paid one.
    const Json runs = awaitTask(HrApi::payrollRuns());
    // The first element is read only when the list has one, and this relies on the back-end
    // listing the newest run first. An empty list gives no id and ends in the exception below.
    const std::optional<qint64> runId =
        listOf(runs, "data").empty() ? std::nullopt : wholeId(listOf(runs, "data")[0], "id");
    if (!runId) throw std::runtime_error("no payroll run");
    auto* run = new PayrollRunScreen(*runId);
    nav->push(run);
    waitFor([&] { return !run->state().loading; }, "the payroll run");
    settle();
    save(QStringLiteral("payroll-run"));
    nav->pop();

    auto* profile = new StaffProfileScreen(21);
    nav->push(profile);
    waitFor([&] { return !profile->state().busy; }, "the staff profile");
    settle();
    save(QStringLiteral("staff-profile"));
    // The name stays empty when the profile came without a user, so the editor still opens.
    const QString name = profile->state().user ? toText(*profile->state().user, "name") : QString();
    // The editor is handed the profile that the screen beneath has already read, so it must be
    // built after that screen has stopped being busy. Settling is then enough before the picture.
    auto* edit = new StaffProfileEditScreen(21, name, profile->state().profile);
    nav->push(edit);
    settle();
    save(QStringLiteral("staff-profile-edit"));
    // Two pops, for the editor and then the profile under it.
    nav->pop();
    nav->pop();
}

}  // namespace norix::screenshots
