// The attendance of all staff over a period: per person the days present and
// the hours, then every daily record. Without a chosen period the back-end
// chooses one and names it.
//
// Element keys: "team-attendance", "team-attendance-loading",
// "team-attendance-failure" (with "-error" and "-retry"),
// "team-attendance-period" (the button; its picker "team-attendance-range-picker"),
// "team-attendance-empty", "team-attendance-list" (rows "team-summary-" +
// n, "team-daily-heading", "team-daily-" + n).
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

namespace staff {
class CardList;
}

struct TeamAttendanceViewState {
    bool loading = true;
    std::optional<Json> reply;
    std::optional<DateRange> period;
    std::optional<QString> error;
};

class TeamAttendanceView : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit TeamAttendanceView(QWidget* parent = nullptr);

    void buildView() override;
    const TeamAttendanceViewState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> pickRange();
    staff::CardList* list() const { return list_; }

  private:
    TeamAttendanceViewState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    staff::CardList* list_ = nullptr;
};

}  // namespace norix
