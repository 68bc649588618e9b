// The "Pay" tab of "My work": this month's commission (when the user earns
// one) and the payslips of the approved and paid payroll runs, each opening
// its breakdown from basic salary to net pay. Every amount is the back-end's.
//
// Element keys: "my-pay-loading", "my-pay-failure" (with "-error" and
// "-retry"), "my-pay-commission" with "my-pay-commission-rate",
// "my-pay-commission-amount" and "my-pay-commission-base", "my-pay-empty",
// "my-pay-list" (rows "payslip-" + period). The payslip dialog is
// "payslip-dialog" with "payslip-title", rows "payslip-" + row name with
// "-label" and "-amount", and "payslip-close".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

namespace staff {
class CardList;
}

struct MyPayState {
    bool loading = true;
    Json payslips = Json::array();
    std::optional<Json> commission;
    std::optional<QString> error;
};

class MyPay : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit MyPay(QWidget* parent = nullptr);

    void buildView() override;
    const MyPayState& state() const { return state_; }
    QCoro::Task<> load();
    // Opens the payslip of the row and waits until it is closed.
    QCoro::Task<> show(int row);
    staff::CardList* list() const { return list_; }

  private:
    MyPayState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    staff::CardList* list_ = nullptr;
};

}  // namespace norix
