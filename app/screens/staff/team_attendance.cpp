/*
 * Shows attendance over a period as a button naming the period and one list, in which the
 * per-person summaries are followed by the daily records. load() asks for the period, puts the
 * reply or the error into state_ and calls buildView(), which draws from there; pickRange()
 * changes the period and loads again. The list reads its rows from state_.reply when they are
 * asked for, but its row counts are fixed when it is built, so a new reply must be followed by a
 * rebuild.
 */
#include "app/screens/staff/team_attendance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/my_leave.h"
#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_parts.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/staff/hr_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/icons.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

TeamAttendanceView::TeamAttendanceView(QWidget* parent) : QWidget(parent) {
    setObjectName(S("team-attendance"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    staff::addRefreshKey(this, [this] { startDetached(load(), S("team attendance load")); });
    buildView();
    startDetached(load(), S("team attendance load"));
}

void TeamAttendanceView::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("team-attendance-body"));
    // The old list goes with the body just replaced. list() therefore returns null while the
    // indicator, the failure panel or the bare empty message is shown.
    list_ = nullptr;
    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("team-attendance-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.error || !state_.reply) {
        // "Try again" reads the same period again.
        col->addWidget(
            failurePanel(content_, S("team-attendance-failure"), state_.error.value_or(QString()),
                         [this] { startDetached(load(), S("team attendance load")); }),
            1);
        return;
    }
    const Json& reply = *state_.reply;
    // The dates come from the reply, not from state_.period, which is unset until someone picks a
    // range.
    auto* period = new QPushButton(
        icon(S("calendar_today"), 18, AppTheme::primary()),
        trf(S(":v1  to  :v2"), {toText(reply, "from"), toText(reply, "to")}), content_);
    period->setObjectName(S("team-attendance-period"));
    connect(period, &QPushButton::clicked, this,
            [this] { startDetached(pickRange(), S("team attendance period")); });
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 16, 8);
    top->addWidget(period);
    top->addStretch(1);
    col->addLayout(top);

    const int summaries = static_cast<int>(listOf(reply, "summary").size());
    const int daily = static_cast<int>(listOf(reply, "data").size());
    // Daily records can exist without summaries. The message then keeps its natural height and
    // leaves the rest to the list; with nothing below it, it takes the whole space and is centred.
    if (summaries == 0) {
        auto* empty = new QLabel(norix::tr(S("No attendance in this period")), content_);
        empty->setObjectName(S("team-attendance-empty"));
        empty->setAlignment(Qt::AlignCenter);
        col->addWidget(empty, daily == 0 ? 1 : 0);
    }
    if (summaries == 0 && daily == 0) return;
    list_ = new staff::CardList(content_);
    list_->setObjectName(S("team-attendance-list"));
    // The heading counts as a row only when daily records follow it: 3 summaries and 5 records
    // make 3 + 1 + 5 = 9 rows, 3 summaries alone make 3.
    list_->setSource(
        [summaries, daily] { return summaries + (daily > 0 ? 1 + daily : 0); },
        [this, summaries](int i) {
            const Json& shown = *state_.reply;
            staff::CardContent c;
            if (i < summaries) {
                const Json& s = listOf(shown, "summary")[static_cast<std::size_t>(i)];
                c.key = S("team-summary-") + QString::number(i);
                c.title = toText(s, "user");
                // The third placeholder is the plural ending: 1 gives "1 day present", 4 gives "4
                // days present".
                c.lines.emplace_back(
                    trf(S(":v1 day:v2 present"), {toText(s, "days_present"),
                                                  toNum(s, "days_present") == 1 ? S("") : S("s")}),
                    QColor());
                c.trailing.emplace_back(hoursMinutes(field(s, "minutes_worked")), staff::green());
                return c;
            }
            if (i == summaries) {
                c.key = S("team-daily-heading");
                c.title = norix::tr(S("Daily records"));
                return c;
            }
            // Skips the summaries and the heading. With 3 summaries, row 3 is the heading and row
            // 4 is daily record 4 - 3 - 1 = 0.
            const int n = i - summaries - 1;
            const Json& r = listOf(shown, "data")[static_cast<std::size_t>(n)];
            c.key = S("team-daily-") + QString::number(n);
            c.title = toText(r, "user") + S(" · ") + dateOnly(field(r, "work_date"));
            c.boldTitle = false;
            // A record without a clock-out reads "still in" and gets no worked time at its end.
            const bool open = !isPresent(r, "clock_out");
            c.lines.emplace_back(
                trf(S(":v1 to :v2"), {timeEat(field(r, "clock_in")),
                                      open ? S("still in") : timeEat(field(r, "clock_out"))}),
                QColor());
            if (!open) c.trailing.emplace_back(hoursMinutes(field(r, "minutes_worked")), QColor());
            return c;
        });
    col->addWidget(list_, 1);
}

// Shows the indicator at once, unlike a reload that keeps old content, then stores the outcome and
// redraws. After a failure the earlier reply stays in state_, but buildView() looks at the error
// first.
QCoro::Task<> TeamAttendanceView::load() {
    const int generation = loads_.start();
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    // Both ends stay empty strings until a period has been picked.
    QString from, to;
    if (state_.period) {
        from = LeaveRequestDialogState::fmt(state_.period->from);
        to = LeaveRequestDialogState::fmt(state_.period->to);
    }
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await HrApi::teamAttendance(from, to);
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    // A stale answer returns without clearing loading, because the newer load is still waiting and
    // will clear it itself.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (failure)
        state_.error = failure;
    else
        state_.reply = answer;
    buildView();
}

QCoro::Task<> TeamAttendanceView::pickRange() {
    // Opens on the last picked period, or on the seven days ending today: on the 14th that is the
    // 8th to the 14th, since both ends count. The outer dates handed over are 400 days ago and
    // today.
    const QDate now = QDate::currentDate();
    DateRangePick asked{S("team-attendance-range"), norix::tr(S("Attendance")),
                        state_.period.value_or(DateRange{now.addDays(-6), now}), now.addDays(-400),
                        now};
    auto alive = stillShown(this);
    QCoro::Task<std::optional<DateRange>> picking = pickDateRange(this, std::move(asked));
    const std::optional<DateRange> picked = co_await std::move(picking);
    // Closing the picker without a choice leaves the period and the list on show as they were.
    if (!alive || !picked) co_return;
    state_.period = picked;
    co_await load();
}

}  // namespace norix
