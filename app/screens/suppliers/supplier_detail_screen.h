// One supplier: its contact and bank details and the products it supplies
// with their prices and preferred mark. "Repeat last order" for users holding
// "purchase.create"; edit, "Add a product", tapping a link and its delete icon
// for users holding "suppliers.manage". One link change runs at a time: from
// Save or a delete press until the reload after it has answered, the cards,
// delete icons and "Add a product" are disabled.
//
// Element keys: "supplier-detail", "supplier-detail-title",
// "supplier-repeat", "supplier-edit", "add-item", "supplier-detail-error",
// "supplier-detail-loading", "supplier-details", "supplier-products-heading",
// "supplier-no-products", "item-" + product_id, "delete-item-" + product_id;
// the link dialog "link-dialog" with "buy-price", "sell-price",
// "preferred", "cancel-item", "save-item".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <optional>

#include "app/services/json.h"
#include "app/services/purchasing/supplier_calls.h"
#include "app/widgets/rebuildable.h"

class QToolButton;
class QVBoxLayout;

namespace norix {

struct SupplierDetailScreenState {
    std::optional<Json> record;
    std::optional<QString> error;
};

class SupplierDetailScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit SupplierDetailScreen(qint64 supplierId, QWidget* parent = nullptr);

    void buildView() override;
    const SupplierDetailScreenState& state() const { return state_; }
    qint64 supplierId() const { return id_; }
    // A link change (or its reload) is under way.
    bool changing() const { return changing_; }

    QCoro::Task<> load();
    // Runs one change, then reloads; a refusal shows in the message bar.
    QCoro::Task<> guard(std::function<QCoro::Task<>()> change);
    QCoro::Task<> editItem(Json link);
    QCoro::Task<> addProduct();
    QCoro::Task<> removeItem(Json link);
    QCoro::Task<> editSupplier();
    void repeatLastOrder();

    // The details card's lines after its first: label and value.
    static QList<std::pair<QString, QString>> detailLines(const Json& record);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showChanging();
    void placeAddButton();

    qint64 id_;
    SupplierDetailScreenState state_;
    LatestLoad loads_;
    bool changing_ = false;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
    QToolButton* addButton_ = nullptr;
};

}  // namespace norix
