// The checkout's amounts and payment rules: what is due, what is paid, the
// change, the quick cash amounts, and the payment the boxes describe. Pure:
// nothing here waits or stores, so every money rule can be checked alone.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "app/services/json.h"

namespace norix {

// One payment of a sale: {"method", "amount", "reference_no" (card, bank and
// mobile money only)}.
using PaymentEntry = Json;

// The amounts of one checkout. `payments` are the payments already added,
// `typed` the amount box as read (0 when it does not read as a number).
struct CheckoutAmounts {
    double total = 0;     // the cart total before discount
    double discount = 0;  // shillings
    Json payments = Json::array();
    QString method = QStringLiteral("cash");
    double typed = 0;

    double grandTotal() const;
    double paidSoFar() const;
    // What is left after the added payments; 0 within the tolerance.
    double remaining() const;
    double paidNow() const;
    double stillDue() const;
    double change() const;
};

// Up to four round cash amounts above `amount`, smallest first.
QList<double> quickCashNotes(double amount);

// An amount as the amount box shows it: no decimals for a whole number, else
// exactly two ("1500", "1500.50").
QString plainAmount(double amount);

// The amount box as typed: "," removed, blanks trimmed; 0 when unreadable.
double typedAmount(const QString& text);

// The amount box after a key of the number pad: the first key replaces an
// amount that only followed what is due; "⌫" takes the last character off.
QString padKey(const QString& boxText, bool amountTyped, const QString& key);
inline constexpr const char* kPadKeys[] = {"7", "8", "9", "4",  "5", "6",
                                           "1", "2", "3", "00", "0", "⌫"};

// The discount box. "," is removed like in every other amount; an empty box
// is 0. Nothing when the text is not a number or the discount is outside 0 to
// the total, and the sale is then refused with the message of
// `discountProblem`.
std::optional<double> readDiscount(const QString& text, double total);
QString discountProblem(const QString& text, double total);

// Mobile-money networks: the key sent as the payment's method and its name.
inline constexpr std::pair<const char*, const char*> kMobileNetworks[] = {
    {"mpesa", "M-Pesa"},
    {"tigo_pesa", "Tigo Pesa"},
    {"airtel_money", "Airtel Money"},
    {"halopesa", "HaloPesa"},
};
// The chips of the dialog, in order.
inline constexpr std::pair<const char*, const char*> kPaymentMethods[] = {
    {"cash", "Cash"}, {"credit", "Credit"}, {"mobile_money", "Mobile Money"},
    {"card", "Card"}, {"bank", "Bank"},     {"lipa_namba", "Lipa Namba"},
};
inline constexpr const char* kAzamNetworks[] = {"Mpesa", "Tigo", "Airtel", "Halopesa", "Azampesa"};

// The network's name, or nothing for a key that is not a network.
std::optional<QString> networkName(const QString& key);
bool needsReference(const QString& method);
// English only: "Card approval code", "Bank transfer reference",
// "M-Pesa transaction ID".
QString referenceLabel(const QString& method, const QString& network);
// A method key as lists and receipts show it.
QString methodLabel(const QString& method);
// Each payment's label, repeats dropped, joined with " + ".
QString paymentsLabel(const Json& payments);
// "Selcom" for "selcom", "AzamPay" for any other key.
QString providerName(const QString& provider);
// The provider in force: the picked one when it is one of the user's, else
// the user's first, else empty.
QString chosenLipa(const QString& picked, const QStringList& providers);

// The line under the customer picker; nothing for no customer.
std::optional<QString> customerInfo(const std::optional<Json>& customer);

// What the payment boxes describe.
struct PaymentBoxes {
    QString method = QStringLiteral("cash");
    QString mobileNetwork = QStringLiteral("mpesa");
    QString amountText;
    QString reference;
};
struct PaymentRefused {
    QString message;
};
// An entry, nothing (no amount), or a refusal with its message.
using CurrentPayment = std::variant<std::monostate, PaymentEntry, PaymentRefused>;
CurrentPayment currentPayment(const PaymentBoxes& boxes, double remaining);

// The checks before a sale is posted, with the payments they gather.
struct SaleChecks {
    PaymentBoxes boxes;
    CheckoutAmounts amounts;  // method and typed follow the boxes
    std::optional<qint64> customerId;
    QString lipaProvider;  // the provider in force
    QString lipaPhone;
};
// The gathered payments, or the refusal's message.
std::variant<Json, PaymentRefused> gatherPayments(const SaleChecks& checks);

}  // namespace norix
