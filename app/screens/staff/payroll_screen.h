// Payroll runs: the list of runs with a new draft for the current month, and
// one run with its totals, each person's line and the actions its status and
// the user's permission keys allow (recalculate and approve a draft, mark an
// approved run as paid). Every figure is the back-end's.
//
// Element keys: "payroll", "payroll-new", "payroll-loading",
// "payroll-failure" (with "-error" and "-retry"), "payroll-empty",
// "payroll-list" (rows "payroll-run-" + id). The run screen: its bar
// "payroll-run-bar" and title "payroll-run-title", "payroll-run-loading",
// "payroll-run-failure", "payroll-run-staff", "payroll-run-status", the
// totals "payroll-total-" + gross, net, paye, nssf, levies, cost,
// "payroll-lines" (rows "payroll-line-" + n), the actions
// "payroll-recalculate", "payroll-approve", "payroll-pay"; a person's line
// "payroll-line-dialog" with "payroll-line-close".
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

struct PayrollViewState {
    bool loading = true;
    bool creating = false;
    Json runs = Json::array();
    std::optional<QString> error;

    // The device's local month: "2025-01".
    static QString periodOf(const QDate& day);
};

class PayrollView : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit PayrollView(QWidget* parent = nullptr);

    void buildView() override;
    const PayrollViewState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> open(qint64 id);
    QCoro::Task<> create();
    staff::CardList* list() const { return list_; }

  private:
    PayrollViewState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    staff::CardList* list_ = nullptr;
};

struct PayrollRunScreenState {
    bool loading = true;
    bool busy = false;
    std::optional<Json> run;
    std::optional<QString> error;
};

class PayrollRunScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    enum class Action { Recalculate, Approve, Pay };

    explicit PayrollRunScreen(qint64 id, QWidget* parent = nullptr);

    void buildView() override;
    qint64 id() const { return id_; }
    const PayrollRunScreenState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> act(Action action);
    QCoro::Task<> line(int index);
    staff::CardList* lines() const { return lines_; }

  private:
    qint64 id_;
    PayrollRunScreenState state_;
    LatestLoad loads_;
    QString title_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    staff::CardList* lines_ = nullptr;
};

}  // namespace norix
