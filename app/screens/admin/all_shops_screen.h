// The "All shops" tab: today's and this month's sales of the whole business
// and of each shop, from one report. A report once shown stays through a
// failed refresh.
//
// Element keys: "all-shops" (the screen), "all-shops-refresh",
// "all-shops-loading", "all-shops-error" with "all-shops-retry",
// "all-shops-today", "all-shops-summary", "all-shops-debt", one card
// "shop-" + n per shop holding "shop-name", "shop-region", "shop-today",
// "shop-summary" and its chips "shop-chip-low", "shop-chip-open",
// "shop-chip-quiet".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct AllShopsScreenState {
    std::optional<Json> report;
    bool loading = true;
    std::optional<QString> error;
};

class AllShopsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("all-shops");

    explicit AllShopsScreen(QWidget* parent = nullptr);
    void buildView() override;
    const AllShopsScreenState& state() const { return state_; }

    QCoro::Task<> load();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* shopCard(const Json& shop, int index, QWidget* parent);

    AllShopsScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
