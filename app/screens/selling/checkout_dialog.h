// The checkout: customer, payments, discount, and the hand-over to posting.
// Element keys: "pay-total", "method-" + key, "pay-reference", "pay-amount",
// "quick-exact", "quick-" + amount, "add-payment", "remove-payment-" + index,
// "network-" + key, "lipa-provider-" + key, "lipa-network-" + name,
// "lipa-phone", "lipa-note", "pad-" + key, "customer-picker",
// "customers-loading", "discount-box", "paid-now", "still-due", "change-due",
// "checkout-body" (its message bars float there), "checkout-cancel",
// "checkout-close", "save-quote", "complete-sale" with "complete-spinner";
// the supervisor dialog "supervisor-dialog" with
// "supervisor-email", "supervisor-pin", "supervisor-approve", "supervisor-cancel";
// the new-sale question "confirm-dialog" with "confirm-new-sale".
#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <chrono>
#include <optional>

#include "app/services/json.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/checkout_model.h"
#include "app/services/selling/checkout_service.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace norix {

class CheckoutDialog : public QDialog {
  public:
    CheckoutDialog(CartLines& items, double total, std::optional<qint64> quoteId,
                   std::optional<qint64> customerId, QWidget* parent = nullptr);
    ~CheckoutDialog() override;

    // Shows the dialog and gives its result: nothing when it was closed
    // without completing, else {"action": "complete", "sold", "invoice"}.
    static QCoro::Task<std::optional<Json>> run(QWidget* parent, CartLines& items, double total,
                                                std::optional<qint64> quoteId,
                                                std::optional<qint64> customerId);

    bool busy() const { return busy_; }
    const std::optional<Json>& outcome() const { return outcome_; }

    // While busy neither Escape, a click outside nor the close control ends it.
    void reject() override;

    // The dialog's width on a screen (or window) this wide: at most 900 from
    // 700 up, else at most 560; the number pad shows from 700 up.
    static int widthFor(int screenWidth);
    static constexpr int kPadFrom = 700;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool canSell() const;
    CheckoutAmounts amounts() const;
    // The dialog's parts, each built once and brought up to date by refresh.
    void build();
    void buildMethods(QWidget* content, QVBoxLayout* column);
    void buildAmountBox(QWidget* content, QVBoxLayout* column);
    QWidget* buildPad(QWidget* parent);
    void buildPaymentRows(QWidget* content, QVBoxLayout* column);
    void buildCustomer(QWidget* content, QVBoxLayout* column);
    void refresh();
    void refreshMethods(bool selling, bool idle);
    // Whether the amount boxes are shown.
    bool refreshAmountBox(const CheckoutAmounts& a, bool selling, bool idle);
    void refreshPaymentRows(bool selling, bool idle, bool boxes);
    void refreshCustomer(bool selling, bool idle);
    void syncAmount();
    void setMethod(const QString& method);
    void setAmountTyped(const QString& text);
    // The amount box refuses an amount whose change no till hands back,
    // saying so; a refused typing puts back what the box held before it.
    bool amountMeant(const QString& text);
    void amountEdited(const QString& text);
    void pressPad(const QString& key);
    bool padShown() const;
    int screenWidth() const;
    void addPayment();
    void removePayment(int index);
    void pickCustomer(int index);
    void customerPrices();
    void applyCustomers(const Json& list);
    void showMessage(const QString& text, std::chrono::milliseconds duration = {});
    void setBusy(bool busy);
    QCoro::Task<> loadCustomers();
    QCoro::Task<> completeSale();
    QCoro::Task<> saveQuote();
    QCoro::Task<std::optional<Json>> askSupervisor(QString message);
    // Asked before a sale changed since a try of unknown outcome goes out
    // under a new reference.
    QCoro::Task<bool> confirmNewSale();

    CartLines& items_;
    std::optional<qint64> quoteId_;
    QString method_ = QStringLiteral("cash");
    QString mobileNetwork_ = QStringLiteral("mpesa");
    QStringList lipaProviders_;
    QString lipaProvider_;
    QString lipaNetwork_ = QStringLiteral("Mpesa");
    bool amountTyped_ = false;
    std::optional<qint64> customerId_;
    QString customerName_ = QStringLiteral("Walk-in");
    double total_ = 0;
    Json customers_ = Json::array();
    std::optional<Json> pendingCustomers_;
    bool loadingCustomers_ = true;
    bool busy_ = false;
    Json payments_ = Json::array();
    bool quoteMode_ = false;
    std::optional<Json> outcome_;
    bool syncing_ = false;
    // What the amount box shows as accepted, and the typing under way: what
    // the box held when it began and whether it was refused.
    struct AmountTyping {
        QString text;
        bool typed = false;
        bool refused = false;
    };
    QString amountShown_;
    std::optional<AmountTyping> amountTyping_;

    QLabel* totalLabel_ = nullptr;
    QLabel* subtotalLabel_ = nullptr;
    QWidget* methods_ = nullptr;
    QList<QPushButton*> methodButtons_;
    QWidget* body_ = nullptr;
    QWidget* lipaBox_ = nullptr;
    QList<QPushButton*> lipaChips_;
    QLineEdit* phone_ = nullptr;
    QWidget* pad_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QLabel* amountCaption_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QWidget* quick_ = nullptr;
    QPushButton* addPayment_ = nullptr;
    QVBoxLayout* paymentRows_ = nullptr;
    QWidget* paymentsBox_ = nullptr;
    QComboBox* customers_box_ = nullptr;
    QWidget* customersLoading_ = nullptr;
    QLabel* customerInfo_ = nullptr;
    QLineEdit* discount_ = nullptr;
    QWidget* tiles_ = nullptr;
    QLabel* paidNow_ = nullptr;
    QLabel* stillDue_ = nullptr;
    QLabel* change_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* saveQuote_ = nullptr;
    QPushButton* complete_ = nullptr;
    QWidget* completeSpinner_ = nullptr;
};

}  // namespace norix
