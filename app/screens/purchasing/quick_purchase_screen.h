// "Record Purchase": the products bought, found by typing, scanning or a new
// name, with quantity, cost, pack size and selling price; the purchase terms
// card; and the save with its confirmation. The route completes with true
// after a purchase was saved.
//
// Element keys: "purchase-title", "purchase-back", "purchase-loading",
// "purchase-load-error", "purchase-retry", "purchase-approval-notice",
// "purchase-search", "purchase-scan", "purchase-new", "purchase-hit-i",
// "purchase-empty", "purchase-repeat", for the row at position i
// "purchase-row-i" with "-name", "-remove", "-less", "-qty", "-more",
// "-cost", "-unit", "-pack", "-pack-unit", "-price", "-total"; the terms
// card's own keys; "purchase-error", "purchase-total", "purchase-save"; the
// new product dialog "new-product-dialog" with "new-product-name",
// "new-product-unit", "new-product-add", "new-product-cancel".
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include "app/screens/purchasing/quick_purchase_state.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace norix {

class QuickPurchaseScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit QuickPurchaseScreen(QWidget* parent = nullptr);
    explicit QuickPurchaseScreen(QuickPurchaseArgs args, QWidget* parent = nullptr);
    ~QuickPurchaseScreen() override;

    void buildView() override;

    QuickPurchaseScreenState& state() { return *state_; }

    QCoro::Task<> save();
    QCoro::Task<> scan();
    QCoro::Task<> newProduct();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // From this width the terms card stands beside the lines.
    static constexpr int kWideWidth = 1000;

    void rebuildHits();
    // The totals, labels and error line, in place: the field being typed in
    // keeps its focus and cursor.
    void refresh();
    QWidget* rowCard(int index, QWidget* parent);
    void close(bool saved);

    QuickPurchaseScreenState* state_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* hitsBox_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
    std::vector<QLabel*> lineTotals_;
    bool termsUnfolded_ = false;
    bool wide_ = false;
    bool asking_ = false;
};

}  // namespace norix
