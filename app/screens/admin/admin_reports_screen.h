// The cashier set's "Reports" tab: the day's sales report and the sales trend
// as a strip of bars, for the period of the chip chosen ("Today" sends the
// plain requests; "Week" and "Month" send "period").
//
// Element keys: "AdminReportsScreen" (the screen), "reports-loading",
// "chip-today", "chip-week", "chip-month" (checked: the period shown),
// "card-total", "card-cash", "card-credit", "card-invoices" (each with
// "card-value"), "top-empty", "top-" + index (with "top-name", "top-sold",
// "top-revenue"), "trend-empty", "trend-strip-bars" (the painted columns).
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <vector>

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

// The trend's columns, 60 wide with 8 after each, painted: the label on top,
// the bar, the date beneath, all aligned to the bottom.
class TrendStrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kColumnWidth = 60;
    static constexpr int kColumnGap = 8;
    struct Column {
        QString label;
        int barHeight = 0;
        QString date;
    };
    explicit TrendStrip(QWidget* parent = nullptr);
    void setColumns(std::vector<Column> columns);
    const std::vector<Column>& columns() const { return columns_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Column> columns_;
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
