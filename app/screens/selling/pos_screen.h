// The till: the business's products as a grid with a category strip and the
// scan box, and the live cart (CartStore) beside them from 700 wide or behind
// a cart bar below that.
//
// Element keys: "pos-loading", "scan-bar", "scan-camera", "price-check",
// "pos-bar-actions" (the app bar's actions, kept clear of the floating
// clock), "pos-refresh", "pos-held-carts", "pos-scan", "category-all",
// "category-<id>", "product-grid", "products-empty", "cart-panel",
// "cart-bar", "cart-sheet"; the cart panel's keys are in pos_cart_panel.h.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/json.h"
#include "app/services/selling/code_matching.h"
#include "app/services/selling/held_carts.h"
#include "app/services/selling/packs.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QLineEdit;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace norix {

class CartPanel;
class ProductGridModel;
class ProductGridView;

class PosScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    // The back-end's code lookup gives up after this and the local catalogue
    // is asked instead.
    static constexpr std::chrono::milliseconds kLookupLimit{5000};
    // Above this many products the grid is filtered on a worker.
    static constexpr int kWorkerFilterFrom = 20000;
    static constexpr int kWideFrom = 700;
    static constexpr int kWiderFrom = 1000;

    explicit PosScreen(QWidget* parent = nullptr);
    ~PosScreen() override;

    void buildView() override;

    // ---- state ----
    const std::vector<Json>& products() const { return *products_; }
    const Json& categories() const { return categories_; }
    bool loading() const { return loading_; }
    bool fromCache() const { return fromCache_; }
    bool busy() const { return busy_; }
    std::optional<qint64> categoryId() const { return categoryId_; }
    QString search() const { return search_; }
    // The positions of `products()` the grid shows.
    const std::vector<int>& shown() const { return shown_; }
    bool wide() const { return width() >= kWideFrom; }

    // ---- the catalogue ----
    // A loaded catalogue made ready for the grid on a worker.
    struct Prepared;
    QCoro::Task<> loadData();
    static Json normalise(const Json& product);
    void setCategory(std::optional<qint64> id);
    void setSearch(const QString& text);
    // The first loaded product with that id.
    std::optional<Json> productOf(const Json& line) const;

    // ---- scanning ----
    QCoro::Task<> scanSubmit(QString text);
    QCoro::Task<std::optional<Json>> lookupCode(QString code);
    QCoro::Task<> scanBarcode();
    QCoro::Task<> priceCheck();
    // The price check's results for a text.
    QCoro::Task<std::vector<Json>> look(QString text);

    // ---- the cart ----
    QCoro::Task<> addToCart(Json product);
    void addScanned(const Json& product, const QString& code);
    void changeQty(int index, double delta);
    QCoro::Task<> typeQty(int index);
    QCoro::Task<> changeUnit(int index);
    void removeLine(int index);
    QCoro::Task<> cancelBill();
    double total() const;
    double qtyTotal() const;

    // ---- holding ----
    QCoro::Task<bool> hold(bool quiet = false);
    QCoro::Task<> showHeldCarts();

    // The hand-off to the checkout and what follows a completed sale.
    void checkout();
    // Lowers the stock figures of the loaded products and of the local
    // catalogue for sold lines.
    void soldFromStock(const Json& lines);

    void snack(const QString& text, bool error = false);
    void refocus();
    // Redraws the cart panel, the cart sheet and the cart bar.
    void cartChanged();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QCoro::Task<std::optional<PackOption>> pickPack(Json product, PackList units);
    void addLine(const Json& product, const PackList& units, const std::optional<PackOption>& unit);
    // Runs an edit of the cart and reprices it; refused while a hold or a
    // recall waits.
    template <class Edit>
    void change(Edit edit);
    void applyLayout();
    void buildCategories();
    void refilter();
    void showProducts(Prepared prepared, bool fromCache);
    void setBusy(bool busy);
    QCoro::Task<> openCartSheet();
    QCoro::Task<> runCheckout();
    QCoro::Task<> runFilter(quint64 generation, std::optional<qint64> category, QString text);

    // One list, shared by the grid and whatever reads it while a reload
    // replaces it; the index and the categories are made from it.
    std::shared_ptr<std::vector<Json>> products_ = std::make_shared<std::vector<Json>>();
    std::shared_ptr<const CatalogueIndex> index_ = std::make_shared<CatalogueIndex>();
    // Each product's "category_id", when it has one, in the list's order.
    std::shared_ptr<const std::vector<std::optional<qint64>>> categoryOf_ =
        std::make_shared<std::vector<std::optional<qint64>>>();
    Json categories_ = Json::array();
    bool loading_ = true;
    bool loadRunning_ = false;
    bool started_ = false;
    bool fromCache_ = false;
    bool busy_ = false;
    std::optional<qint64> categoryId_;
    QString search_;
    std::vector<int> shown_;
    quint64 filterGeneration_ = 0;

    QWidget* body_ = nullptr;
    QWidget* loadingView_ = nullptr;
    QWidget* productsPane_ = nullptr;
    QLineEdit* scanBox_ = nullptr;
    QPushButton* priceCheckButton_ = nullptr;
    QWidget* categoryStrip_ = nullptr;
    QHBoxLayout* categoryRow_ = nullptr;
    QStackedWidget* gridStack_ = nullptr;
    ProductGridView* grid_ = nullptr;
    ProductGridModel* model_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    CartPanel* cartPanel_ = nullptr;
    CartPanel* sheetPanel_ = nullptr;
    QWidget* sheet_ = nullptr;
    QPushButton* cartBar_ = nullptr;
};

}  // namespace norix
