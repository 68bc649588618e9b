// "What we owe suppliers": the total owed and one card per supplier with its
// lateness; and one supplier's bills with, for users holding
// "bookkeeping.manage", the form that records a payment to it. A payment
// carries a client reference made when the screen opens and renewed only
// after the back-end accepted it, or once a reload after an unanswered try
// shows the balance moved by it; one that ends after its screen closed still
// reports on the main window and has the list reload.
//
// Element keys: list: "payables-screen", "payables-refresh",
// "payables-error", "payables-loading", "payables-total", "payables-empty",
// "payables-list" (rows "supplier-" + supplier_id). Supplier:
// "supplier-payable", "payable-title", "payable-error", "payable-loading",
// "supplier-owed", "payable-stale", "bills-list" (rows "bill-" + id),
// "pay-error", "pay-amount", "pay-method", "pay-reference", "pay-go"; the
// confirmation "pay-dialog" with "pay-message", "pay-cancel", "pay-confirm".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/purchasing/supplier_calls.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

class RowList;

struct PayablesScreenState {
    std::optional<Json> reply;
    std::optional<QString> error;
};

class PayablesScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit PayablesScreen(QWidget* parent = nullptr);

    void buildView() override;
    const PayablesScreenState& state() const { return state_; }
    RowList* list() const { return list_; }
    // Of overlapping loads only the newest one's answer is shown.
    QCoro::Task<> load();
    QCoro::Task<> openSupplier(qint64 supplierId);

  private:
    PayablesScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
    RowList* list_ = nullptr;
};

// A payment whose outcome is not known (no answer, a server error): the
// reference it went under and what was owed before it.
struct UnansweredPayment {
    QString token;
    double owedBefore = 0;
};

struct SupplierPayableScreenState {
    qint64 supplierId = 0;
    std::optional<Json> reply;
    std::optional<QString> error;
    bool busy = false;
    QString amount;
    QString reference;
    QString method = QStringLiteral("cash");
    QString clientRef;
    // A payment was accepted and no load has succeeded since: the amount
    // owed and the form are hidden, so the old balance is not paid again.
    bool stale = false;
    // The last try under the current reference may have been booked.
    std::optional<UnansweredPayment> unanswered;
};

class SupplierPayableScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit SupplierPayableScreen(qint64 supplierId, QWidget* parent = nullptr);

    void buildView() override;
    const SupplierPayableScreenState& state() const { return state_; }
    // True when the reply was taken.
    QCoro::Task<bool> load();
    QCoro::Task<> pay();

  private:
    // After a load: an unanswered payment that the balance shows booked is
    // taken as accepted (new reference, form emptied, said so).
    void takeBookedPayment();

    SupplierPayableScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
};

}  // namespace norix
