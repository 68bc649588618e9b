// Two screens that start from a product: the full-page product picker, which
// closes with the chosen product record, and "Compare suppliers and prices",
// which lists the suppliers linked to one product with their prices.
//
// Element keys: picker: "product-picker", "picker-search", "picker-list"
// (rows "pick-" + id); comparison: "product-suppliers", "pick-product",
// "offers-empty", "offers-list" (rows "offer-" + supplier_id).
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/purchasing/supplier_calls.h"
#include "app/widgets/rebuildable.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace norix {

class RowList;

struct ProductPickerScreenState {
    QString search;
    Json results = Json::array();
};

class ProductPickerScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ProductPickerScreen(QWidget* parent = nullptr);

    void buildView() override;
    const ProductPickerScreenState& state() const { return state_; }
    RowList* list() const { return list_; }
    // One product search with the trimmed text; only the answer for the
    // latest text is shown, and every failure leaves the results as they are.
    QCoro::Task<> find();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showResults();

    ProductPickerScreenState state_;
    LatestLoad searches_;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    RowList* list_ = nullptr;
};

struct ProductSuppliersScreenState {
    std::optional<Json> product;
    Json offers = Json::array();
    bool compared = false;
};

class ProductSuppliersScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ProductSuppliersScreen(QWidget* parent = nullptr);

    void buildView() override;
    const ProductSuppliersScreenState& state() const { return state_; }
    RowList* list() const { return list_; }
    // Opens the picker, then compares the suppliers of the chosen product.
    QCoro::Task<> pick();

  private:
    ProductSuppliersScreenState state_;
    bool picking_ = false;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
    RowList* list_ = nullptr;
};

// Opens the picker over `from` and gives the chosen product, or nothing.
QCoro::Task<std::optional<Json>> pickProduct(QWidget* from);

}  // namespace norix
