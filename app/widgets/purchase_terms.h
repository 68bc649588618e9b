// The supplier, payment and receiving-shop choices of one purchase being
// recorded (`PurchaseTerms`), made from the back-end's purchase options and
// turned into the body of POST "/purchases/quick"; and the form part that
// edits them in place (`PurchaseTermsCard`). The record purchase screen and
// the restock sheet each own one set of terms.
//
// Element keys of the card: "terms-card", "terms-head" (the button that folds
// and unfolds), "terms-title", "terms-summary", "terms-form", "terms-supplier",
// "terms-new-supplier", "terms-status-paid", "terms-status-partial",
// "terms-status-credit", "terms-amount-paid", "terms-method",
// "terms-accounting-note", "terms-shop", "terms-reference", "terms-date" (the
// button) with "terms-date-text", "terms-date-picker" (the dialog) with
// "terms-date-edit" and "terms-date-ok", and "terms-pay-ref".
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/services/json.h"

class QWidget;

namespace norix {

// The options reply cannot make terms (a list that is not a list, a
// remembered supplier or a first shop id that is not a whole number).
class PurchaseOptionsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class PurchaseTerms {
  public:
    // Throws PurchaseOptionsError for options it cannot work from.
    explicit PurchaseTerms(Json options, QDateTime now = QDateTime::currentDateTime());

    Json options;
    std::optional<qint64> shopId;
    std::optional<qint64> supplierId;
    QString status = QStringLiteral("paid");
    QString method = QStringLiteral("cash");
    QDateTime date;
    QString newSupplierField;
    QString referenceField;
    QString amountPaidField;
    QString payRefField;

    std::optional<qint64> pickSupplier(std::optional<qint64> id);
    bool canPay() const;
    bool willAddStock() const;
    bool needsPayRef() const;
    static QString methodName(const QString& code);
    QString paymentName() const;
    QString supplierName() const;
    static QString name(const Json& list, std::optional<qint64> id);
    QString summary() const;
    // With status "partial", an amount paid that is typed but cannot be read
    // or is below 0; an empty amount goes as 0.
    bool amountPaidUnreadable() const;
    Json body(const QString& clientRef, Json items) const;
    void dispose();

    // "Enter an amount above zero."
    static QString amountMessage();
};

// One change the card makes to the terms.
struct TermsChange {
    enum class Kind { Supplier, Status, Method, Shop, Date };
    Kind kind;
    std::optional<qint64> id;
    QString text;
    QDateTime date;
};

class PurchaseTermsCard {
  public:
    // `locked` disables every control (a save is in flight). The card folds
    // or unfolds as `unfolded` says and reports it there when tapped.
    // `owner` is the form that owns the terms and outlives its rebuilds: the
    // date picker opens over it, so a rebuild while it is open loses no pick.
    PurchaseTermsCard(PurchaseTerms& terms, std::function<void()> onChanged, bool* unfolded,
                      bool locked = false, QWidget* owner = nullptr);

    // The card with, under it, the payment reference field.
    QWidget* build(QWidget* parent);
    void set(const TermsChange& change);

    // The earliest date the picker offers: 365 × 24 hours before now.
    static QDateTime earliestDate(const QDateTime& now = QDateTime::currentDateTime());

  private:
    void pickDate(QWidget* from);

    PurchaseTerms& terms_;
    std::function<void()> onChanged_;
    bool* unfolded_;
    bool locked_;
    QPointer<QWidget> owner_;
};

}  // namespace norix
