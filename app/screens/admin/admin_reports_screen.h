// The cashier set's "Reports" tab: the day's sales report and the sales trend
// as a strip of bars, for the period of the chip chosen ("Today" sends the
// plain requests; "Week" and "Month" send "period").
//
// Element keys: "AdminReportsScreen" (the screen), "reports-loading",
// "chip-today", "chip-week", "chip-month" (checked: the period shown),
// "card-total", "card-cash", "card-credit", "card-invoices" (each with
// "card-value"), "top-empty", "top-" + index (with "top-name", "top-sold",
// "top-revenue"), "trend-empty", "trend-" + index (with "trend-label",
// "trend-bar", "trend-date").
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct AdminReportsScreenState {
    Json daily = Json::object();
    Json trend = Json::array();
    bool loading = true;
    QString selected = QStringLiteral("today");  // the chip marked
    QString shown = QStringLiteral("today");     // the period of the figures on screen
};

class AdminReportsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit AdminReportsScreen(QWidget* parent = nullptr);

    void buildView() override;
    const AdminReportsScreenState& state() const { return state_; }
    QCoro::Task<> loadReports();
    void choosePeriod(const QString& period);

    // A bar's height for a total against the largest total.
    static double barHeight(double total, double largest);

  private:
    AdminReportsScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
