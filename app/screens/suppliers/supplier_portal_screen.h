// The whole app of a supplier account: what the business has ordered from
// it, its bills with what was paid on them and the payments received, with
// what it is owed and how much of that is overdue; one order's lines open in
// a sheet from the bottom; "Sign out" ends the session, waiting at most
// SupplierLimits::logout for the back-end.
//
// Element keys: "supplier-portal", "portal-title", "portal-sign-out",
// "portal-loading", "portal-error", "portal-retry", "portal-who",
// "portal-owed", "portal-overdue", "portal-tabs", "portal-orders" (rows
// "order-" + id), "portal-bills" (rows "bill-" + index), "portal-payments"
// (rows "payment-" + index), "portal-orders-empty", "portal-bills-empty",
// "portal-payments-empty"; the order sheet "order-sheet" (a BottomSheet)
// with "order-sheet-title", "order-lines" (rows "line-" + index),
// "order-sheet-total".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QTabWidget;
class QVBoxLayout;

namespace norix {

struct SupplierPortalScreenState {
    std::optional<Json> summary;
    Json orders = Json::array();
    Json bills = Json::array();
    Json payments = Json::array();
    std::optional<QString> error;
    bool loading = true;
};

class SupplierPortalScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit SupplierPortalScreen(QWidget* parent = nullptr);

    void buildView() override;
    const SupplierPortalScreenState& state() const { return state_; }

    // The four reads at once; all of them, or the error.
    QCoro::Task<> load();
    QCoro::Task<> openOrder(qint64 id);
    QCoro::Task<> signOut();

    // The "data" list of a reply (empty when absent).
    static Json rows(const Json& reply);
    // The content of the order sheet.
    static QWidget* orderContent(const Json& order);

  private:
    QWidget* list(const QString& key, const Json& rows, const QString& emptyText);
    QWidget* tile(const QString& key, const QString& label, const Json& amount, bool alert);

    SupplierPortalScreenState state_;
    int tab_ = 0;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace norix
