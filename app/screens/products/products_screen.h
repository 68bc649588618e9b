// "Products": every product of the business with its price, purchase price
// and stock, filtered by category chips and a search on the name; managers
// add and edit products, buyers restock one, everyone sees a barcode.
//
// The list is a model over compact rows made once per load; a keystroke only
// picks row positions (on a worker when that would take longer than a frame,
// the latest query winning).
//
// Element keys: "ProductsScreen", "products-title", "products-add",
// "products-refresh", "products-loading", "products-search",
// "category-all", "category-" + id, "products-list"; rows under kKeyRole and
// through pointOf(): "product-" + id, "product-restock-" + id,
// "product-edit-" + id, "product-barcode-" + id. The barcode view:
// "barcode-dialog", "barcode-text", "barcode-box", "barcode-close".
#pragma once

#include <qcoro/qcorotask.h>

#include <QPoint>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/services/products/product_list.h"
#include "app/widgets/rebuildable.h"

class QLineEdit;
class QListView;
class QHBoxLayout;
class QVBoxLayout;

namespace norix {

class ProductListModel;

struct ProductsScreenState {
    Json products = Json::array();
    Json categories = Json::array();
    bool loading = true;
    QString search;
    std::optional<qint64> category;
};

class ProductsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static constexpr int kKeyRole = Qt::UserRole + 1;
    // A filter expected to take longer than this runs on a worker.
    static constexpr std::chrono::microseconds kFilterBudget{8000};

    explicit ProductsScreen(QWidget* parent = nullptr);
    ~ProductsScreen() override;

    void buildView() override;
    const ProductsScreenState& state() const { return state_; }

    QCoro::Task<> loadData();
    // The positions of the products that pass the category and the search,
    // in the loaded order (worked out now).
    std::vector<int> filteredProducts() const;
    // What the list shows.
    const std::vector<int>& shown() const { return shown_; }
    bool filtering() const { return filtersRunning_ > 0; }
    void setSearch(const QString& text);
    void setCategory(std::optional<qint64> id);

    QCoro::Task<> addProduct();
    QCoro::Task<> editProduct(Json product);
    QCoro::Task<> showBarcode(Json product);
    QCoro::Task<> restock(Json product);
    void showSuccess(const QString& text);

    // A row or one of its buttons, in the list's viewport; none when not shown.
    std::optional<QPoint> pointOf(const QString& key) const;
    QListView* list() const { return list_; }
    const ProductListIndex& index() const { return *index_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refilter();
    QCoro::Task<> runFilter(quint64 generation, QString search, std::optional<qint64> category);
    void showRows(std::vector<int> rows);
    void markChips();
    void failed(const QString& text);

    ProductsScreenState state_;
    std::shared_ptr<const ProductListIndex> index_ = std::make_shared<ProductListIndex>();
    std::vector<int> shown_;
    LatestLoad loads_;
    quint64 filterGeneration_ = 0;
    int filtersRunning_ = 0;
    double filterNsPerRow_ = 50;
    bool dialogOpen_ = false;

    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* chips_ = nullptr;
    ProductListModel* model_;
};

}  // namespace norix
