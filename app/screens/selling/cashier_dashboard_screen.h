// The cashier's home: a large Sell button and the figures of the cashier's
// day from the back-end's cashier summary, with the sales waiting on the
// device.
//
// Element keys: "cashier-dashboard" (the screen), "dashboard-title",
// "sell-button", "dashboard-error", "dashboard-refresh", and the cards
// "card-sales", "card-shift", "card-waiting" and "card-low-stock", each with
// "card-title", "card-value" and "card-note".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct CashierDashboardScreenState {
    std::optional<Json> summary;
    std::optional<QString> error;
};

class CashierDashboardScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("cashier-dashboard");

    explicit CashierDashboardScreen(std::function<void()> onSell, QWidget* parent = nullptr);

    void buildView() override;
    const CashierDashboardScreenState& state() const { return state_; }
    // The Sell button's action.
    void sell() const {
        if (onSell_) onSell_();
    }
    QCoro::Task<> load();

  private:
    std::function<void()> onSell_;
    CashierDashboardScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
