// The "Customers" tab: the business's customers with their debts, found by
// name or phone, their details, a cash payment of a debt (sent now or kept in
// the queue of other changes) and debt reminders by SMS. Without a connection
// (or on an error answer) it lists the customers of the local catalogue.
//
// Element keys: "customers" (the screen), "customers-title", "customers-add",
// "customers-refresh", "customers-loading", "customers-search",
// "customers-error", "customers-empty", "customers-list" (a list view; each
// row's pay button is painted at CustomerRowDelegate::payButtonRect).
// The details dialog "customer-details" holds "details-phone",
// "details-email", "details-tin", "details-limit", "details-owes",
// "details-vrn", "details-close", "details-sms" and "details-pay"; the
// payment dialog is PaymentDialog below.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

#include "app/screens/selling/customer_list.h"
#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace norix {

struct CustomersScreenState {
    Json customers = Json::array();
    bool loading = true;
    QString search;
    // An error answer's message, shown in red above the local customers.
    std::optional<QString> error;
};

// The payment of one customer's debt. It stays open while its payment is
// sent: "Pay" and "Cancel" are disabled and it cannot be closed until the
// payment is recorded, queued or refused. Its client reference is made when
// it opens and goes with every press of "Pay" until the payment is accepted
// or queued.
//
// Element keys: "payment-dialog", "payment-title", "payment-balance",
// "payment-amount", "payment-error", "payment-cancel", "payment-pay".
class PaymentDialog : public QDialog {
    Q_OBJECT

  public:
    PaymentDialog(const Json& customer, QWidget* parent);

    const QString& clientRef() const { return clientRef_; }
    void renewRef();
    QString amountText() const;
    bool sending() const { return sending_; }
    void setSending(bool sending);
    // Red text under the field; empty hides it.
    void showError(const QString& text);

    void reject() override;

  Q_SIGNALS:
    void payPressed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QString clientRef_;
    bool sending_ = false;
    QLineEdit* amount_;
    QLabel* error_;
    QPushButton* pay_;
    QPushButton* cancel_;
};

class CustomersScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("customers");
    // The first load gives up after this long and counts as no connection.
    static constexpr std::chrono::seconds kFirstLoadLimit{15};

    explicit CustomersScreen(QWidget* parent = nullptr);

    void buildView() override;
    const CustomersScreenState& state() const { return state_; }
    CustomerListModel* model() const { return model_; }
    QListView* listView() const { return list_; }
    // The dialog of the payment now open, or null.
    PaymentDialog* paymentDialog() const { return payment_; }

    QCoro::Task<> loadCustomers();
    Json filteredCustomers() const;
    void showCustomerDetails(const Json& customer);
    void recordPayment(const Json& customer);
    QCoro::Task<> sendSmsReminder(Json customer);
    // The add button has no action yet.
    void addCustomer() {}

  private:
    QCoro::Task<> submitPayment(QPointer<PaymentDialog> dialog, Json customer);
    void refilter();
    void lowerListedBalance(const Json& id, double amount);

    CustomersScreenState state_;
    LatestLoad loads_;
    bool loadedOnce_ = false;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    CustomerListModel* model_;
    QListView* list_ = nullptr;
    QPointer<PaymentDialog> payment_;
};

}  // namespace norix
