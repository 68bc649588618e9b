// The owner's dashboard: up to eight requests at once, the set-up checklist
// and the day at a glance above a grid of tiles in the user's own order, the
// customise sheet, and the clock tile while the floating clock is off.
//
// Element keys: "ManagementDashboardScreen" (the screen), "customise",
// "dashboard-error", "dash-grid" with one "tile-" + id per tile (a
// "skeleton-" + id while loading), "tile-value" and "tile-note" inside number
// tiles, "chart-empty", "sales-chart", "top-row-" + rank, "branch-" + index
// with "branch-bar", "recent-row-" + index, "list-empty"; the sheet
// "customise-sheet" with "cust-" + id rows (a "cust-switch" each),
// "cust-save" and "cust-reset".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;
class QToolButton;

namespace norix {
class NotificationBell;
class PageBar;
}  // namespace norix

namespace norix {

struct ManagementDashboardScreenState {
    std::optional<Json> summary, profitLoss, branches, today, onboarding;
    Json trend = Json::array();
    Json recent = Json::array();
    bool shiftOpen = false;
    bool online = true;
    bool loading = true;
    std::optional<QString> error;
    bool saving = false;  // a customisation is being sent
};

// Lays the tiles out left to right in boxes of their size, 12 apart, and
// again whenever its width changes.
class DashGrid : public QWidget {
    Q_OBJECT
  public:
    explicit DashGrid(QWidget* parent = nullptr);
    void addTile(QWidget* tile, const QString& size);
    int columns() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int place(int width, bool apply) const;
    std::vector<std::pair<QWidget*, QString>> tiles_;
};

class ManagementDashboardScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ManagementDashboardScreen(QWidget* parent = nullptr);
    ~ManagementDashboardScreen() override;

    void buildView() override;
    const ManagementDashboardScreenState& state() const { return state_; }
    DashGrid* grid() const { return grid_; }

    QCoro::Task<> load();
    QCoro::Task<> customise();
    static QCoro::Task<std::optional<Json>> tryOrNull(QCoro::Task<Json> request);

  private:
    QCoro::Task<> checkOnline();
    QWidget* buildTile(const QString& id, QWidget* parent);
    QWidget* stat(const QString& id, QWidget* parent);
    QWidget* chart(QWidget* parent);
    QWidget* top(QWidget* parent);
    QWidget* branchCard(QWidget* parent);
    QWidget* recentCard(QWidget* parent);

    ManagementDashboardScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    DashGrid* grid_ = nullptr;
    PageBar* bar_ = nullptr;
    NotificationBell* bell_ = nullptr;
    QToolButton* customiseButton_ = nullptr;
    bool tilesShown_ = false;  // the tiles have entered once since the placeholders
    bool networkChanged_ = false;
    int networkListener_ = 0;
};

}  // namespace norix
