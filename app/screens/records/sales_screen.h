// "Sales History": the business's past sales and quotations, filtered by
// kind, each opening its details, from which a sale is taken back (a return)
// or a quotation becomes the till's live sale.
//
// Element keys: "sales-screen", "sales-returns", "sales-refresh",
// "sales-loading", "sales-filter-all", "sales-filter-cash",
// "sales-filter-credit", "sales-filter-proforma", "sales-error",
// "sales-empty", "sales-list" (rows "invoice-" + id under kKeyRole); the
// details dialog "invoice-details" with "invoice-close", "invoice-return",
// "invoice-make-sale", "invoice-print".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>
#include <vector>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QListView;
class QModelIndex;
class QVBoxLayout;

namespace norix {

class InvoiceListModel;

struct SalesScreenState {
    Json invoices = Json::array();
    QString filter = QStringLiteral("all");
    bool loading = true;
    std::optional<QString> error;

    // The rows the filter shows, as indexes into invoices.
    std::vector<int> visibleRows() const;
    std::vector<Json> visibleInvoices() const;
};

class SalesScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit SalesScreen(QWidget* parent = nullptr);
    ~SalesScreen() override;

    void buildView() override;
    const SalesScreenState& state() const { return state_; }

    QCoro::Task<> loadSales();
    void chooseFilter(const QString& filter);
    // Opens the details; the chosen action runs once the dialog is gone.
    QCoro::Task<> showInvoiceDetails(Json invoice);
    QCoro::Task<> makeSale(Json invoice);
    QCoro::Task<> returnGoods(Json invoice);
    QCoro::Task<> printReceipt(Json invoice);

    // The list row of an element key, for tests and keyboard use.
    QModelIndex rowOf(const QString& key) const;
    QListView* list() const { return list_; }

  private:
    SalesScreenState state_;
    LatestLoad loads_;
    bool detailsOpen_ = false;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QListView* list_ = nullptr;
    InvoiceListModel* model_;
};

}  // namespace norix
