// "Inventory": every product's stock and the low-stock list, from the
// back-end when it can be reached and from the device's product cache when
// it cannot. The low-stock list can be sent as a chat message, and each of
// its products restocked with a one-row stock change for the user's shop.
//
// Element keys: "inventory-title", "inventory-scan", "inventory-refresh",
// "inventory-tabs", "inventory-loading", "inventory-list" (rows "stock-" +
// id), "inventory-failure" / "inventory-failure-error" /
// "inventory-failure-retry", "inventory-low-loading", "inventory-low-empty",
// "inventory-whatsapp", "inventory-low-list" (rows "low-" + id; the button
// "Restock" through CardList::buttonPoint).
#pragma once

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace norix {

namespace stock {
class CardList;
}

struct InventoryScreenState {
    Json products = Json::array();
    Json lowStock = Json::array();
    bool loading = true;
    // The last load's failure (kept lists stay on screen under it).
    std::optional<QString> error;
    // The lists came from the device's cache.
    bool fromCache = false;
};

class InventoryScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit InventoryScreen(QWidget* parent = nullptr);
    ~InventoryScreen() override;

    void buildView() override;
    const InventoryScreenState& state() const { return state_; }

    QCoro::Task<> loadInventory();
    // The restock dialog for one low-stock row, then the change.
    QCoro::Task<> restock(Json row);
    QCoro::Task<> sendLowStock();
    bool restocking(qint64 id) const { return restocking_.contains(id); }

    stock::CardList* stockList() const { return stockList_; }
    stock::CardList* lowList() const { return lowList_; }
    void showTab(int index);

  private:
    void buildStockList(QWidget* page);
    void buildLowStockList(QWidget* page);

    InventoryScreenState state_;
    int generation_ = 0;
    int tab_ = 0;
    QSet<qint64> restocking_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    stock::CardList* stockList_ = nullptr;
    stock::CardList* lowList_ = nullptr;
};

}  // namespace norix
