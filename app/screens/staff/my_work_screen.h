// "My work": the signed-in user's clock card (clock in when starting work,
// clock out when leaving) over three tabs: the own attendance days, the own
// leave requests and the own pay. Times, hours and days are the back-end's.
//
// Element keys: "my-work-title", "my-work-loading", "my-work-failure" (with
// "-error" and "-retry"), "clock-card" with "clock-heading", "clock-detail"
// and the button "clock-in" or "clock-out", "my-work-tabs", and the tab views
// "attendance-list" (rows "attendance-" + day, "attendance-empty"),
// "my-leave" and "my-pay".
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

class MyLeave;
class MyPay;

namespace staff {
class CardList;
}

struct MyWorkScreenState {
    bool loading = true;
    bool busy = false;
    Json rows = Json::array();
    std::optional<QString> error;

    // The row the clock card is about: the first whose "work_date" begins
    // with today's date in UTC+3 at `now`; without one, a row still open
    // (no "clock_out") from the day before, so a shift past midnight can be
    // clocked out. Null when there is neither.
    static const Json* today(const Json& rows, const QDateTime& now);
};

// The attendance days in the order received; "No attendance yet" without any.
class AttendanceList : public QWidget {
    Q_OBJECT

  public:
    explicit AttendanceList(QWidget* parent = nullptr);
    void setRows(Json rows);
    staff::CardList* list() const { return list_; }

  private:
    void build();
    Json rows_ = Json::array();
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    staff::CardList* list_ = nullptr;
};

class MyWorkScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    enum class Clock { In, Out };

    explicit MyWorkScreen(QWidget* parent = nullptr);
    ~MyWorkScreen() override;

    void buildView() override;
    const MyWorkScreenState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> clock(Clock which);

  private:
    MyWorkScreenState state_;
    LatestLoad loads_;
    int tab_ = 0;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    // The tab views outlive the screen's rebuilds, with their own state.
    QPointer<AttendanceList> attendance_;
    QPointer<MyLeave> leave_;
    QPointer<MyPay> pay_;
};

}  // namespace norix
