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

#include <QAbstractListModel>
#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "app/services/json.h"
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

// The balance of a customer: "outstanding_balance" when present, else
// "balance".
double customerBalance(const Json& customer);

// The rows of one list, as the screen filtered them.
class CustomerListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        RecordRole = Qt::UserRole + 1,
        PhoneRole,
        DebtTextRole,    // empty when the row shows no debt line
        DebtColourRole,  // red over the limit, else orange
    };
    using QAbstractListModel::QAbstractListModel;
    void setRows(Json rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Json& rowAt(int row) const;

  private:
    Json rows_ = Json::array();
};

class CustomerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 72;
    explicit CustomerRowDelegate(std::function<void(int row)> onPay, QObject* parent = nullptr);
    // Where the row's pay button is drawn, inside the row's rectangle.
    static QRect payButtonRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The last click on a row landed on its pay button. The list reports that
    // click as a click on the row too, after this delegate has seen it.
    bool lastClickPaid() const { return lastClickPaid_; }

  private:
    std::function<void(int)> onPay_;
    bool lastClickPaid_ = false;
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
    int loadGeneration_ = 0;
    bool loadedOnce_ = false;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    CustomerListModel* model_;
    QListView* list_ = nullptr;
    QPointer<PaymentDialog> payment_;
};

}  // namespace norix
