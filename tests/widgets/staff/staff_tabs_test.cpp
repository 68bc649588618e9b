// The shell's "My work" and "Team" tabs open the real pages.
#include <memory>

#include "app/screens/app_tabs.h"
#include "app/screens/staff/my_work_screen.h"
#include "app/screens/staff/team_screen.h"
#include "tests/widgets/staff/staff_fixture.h"

namespace norix {
namespace {

// The page checks depend on what each tab's factory builds, so a tab that keeps its label but
// opens another widget fails here.
class StaffTabsTest : public testing::StaffViewTest {};

TEST_F(StaffTabsTest, MyWorkAndTeamAreTheRealPages) {
    signInWith({"attendance.view"});
    backend.answerJson("GET", "/attendance/me", 200, Json{{"data", Json::array()}});
    backend.answerJson("GET", "/attendance", 200, Json{{"summary", Json::array()}});
    // Both flags start false, so a tab missing from visibleTabs() fails the test just as a wrong
    // page type does.
    bool work = false;
    bool team = false;
    for (const AppTab& tab : visibleTabs()) {
        if (tab.label != QLatin1String("My work") && tab.label != QLatin1String("Team")) continue;
        // The pointer owns the page only for this pass of the loop, so the cast below has to
        // happen before the pass ends.
        std::unique_ptr<QWidget> page(tab.screen());
        if (tab.label == QLatin1String("My work"))
            work = qobject_cast<MyWorkScreen*>(page.get()) != nullptr;
        else
            team = qobject_cast<TeamScreen*>(page.get()) != nullptr;
    }
    EXPECT_TRUE(work);
    EXPECT_TRUE(team);
}

}  // namespace
}  // namespace norix
