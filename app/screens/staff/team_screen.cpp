/*
 * Builds a page of sub-tabs whose views outlive the page body around them. The constructor makes a
 * view for each permission check that passes and keeps it in tabs_; buildView then wraps those
 * same views in a new tab bar and stack. A view has the same index in tabs_, in the bar and in the
 * stack, and tab_ holds the chosen index across rebuilds.
 */
#include "app/screens/staff/team_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/screens/staff/payroll_screen.h"
#include "app/screens/staff/staff_list.h"
#include "app/screens/staff/team_attendance.h"
#include "app/screens/staff/team_leave.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {
QString S(const char* text) {
    return QString::fromUtf8(text);
}
}  // namespace

TeamScreen::TeamScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(S("TeamScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The sub-tabs present for the user when the page is built.
    if (Session::can(S("staff.view"))) tabs_.push_back({"Staff", new StaffListView(this)});
    if (Session::canAny({S("attendance.view"), S("staff.manage")}))
        tabs_.push_back({"Attendance", new TeamAttendanceView(this)});
    if (Session::can(S("leave.approve"))) tabs_.push_back({"Leave", new TeamLeaveView(this)});
    if (Session::canAny({S("payroll.manage"), S("payroll.approve")}))
        tabs_.push_back({"Payroll", new PayrollView(this)});
    for (auto& t : tabs_) t.view->hide();
    buildView();
}

void TeamScreen::buildView() {
    for (auto& t : tabs_)
        if (t.view) {
            // After a first build the views sit inside the old body's stack, and Qt deletes
            // children with their parent. Moving them back to the page before renewPageBody runs
            // keeps them and their contents alive; hiding them keeps them from showing loose on
            // the page.
            t.view->hide();
            t.view->setParent(this);
        }
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("team-screen"));
    col->addWidget(new PageBar(content_, S("team"), norix::tr(S("Team"))));
    if (tabs_.empty()) {
        auto* nothing = new QLabel(norix::tr(S("Nothing here for your role")), content_);
        nothing->setObjectName(S("team-nothing"));
        nothing->setAlignment(Qt::AlignCenter);
        QPalette pal = nothing->palette();
        pal.setColor(QPalette::WindowText, AppTheme::muted());
        nothing->setPalette(pal);
        col->addWidget(nothing, 1);
        return;
    }
    auto* bar = new QTabBar(content_);
    bar->setObjectName(S("team-tabs"));
    bar->setExpanding(false);
    bar->setDrawBase(false);
    auto* stack = new QStackedWidget(content_);
    for (auto& t : tabs_) {
        bar->addTab(norix::tr(S(t.label)));
        stack->addWidget(t.view);
        // The cast gives null for a view that is not Rebuildable, and such a view is left as it
        // is.
        if (auto* r = dynamic_cast<Rebuildable*>(t.view.data())) r->buildView();
    }
    bar->setCurrentIndex(tab_);
    stack->setCurrentIndex(tab_);
    auto showTab = [this, stack](int index) {
        tab_ = index;
        stack->setCurrentIndex(index);
        SubTab& t = tabs_[static_cast<std::size_t>(index)];
        t.view->show();
        // While Payroll shows, the mode button leaves "New payroll run" free.
        setProperty("keepsBottomRight", qobject_cast<PayrollView*>(t.view.data()) != nullptr);
    };
    showTab(tab_);
    // Connected after the tabs are added: QTabBar emits currentChanged for the first tab it gets,
    // which would set tab_ to 0 and lose the chosen tab. The direct call above does the first
    // showing instead.
    connect(bar, &QTabBar::currentChanged, this, showTab);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(bar);
    row->addStretch(1);
    col->addLayout(row);
    col->addWidget(stack, 1);
}

}  // namespace norix
