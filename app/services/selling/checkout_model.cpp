/*
 * Works out what a checkout owes, has taken and hands back, and turns the payment boxes into
 * entries of the sale. The amounts build on each other: remaining compares the grand total with
 * the added payments, paidNow adds what the boxes would pay, and stillDue and change compare that
 * with the grand total again. Before a sale, gatherPayments joins the added payments with the
 * entry from currentPayment and then checks the whole list.
 */
#include "app/services/selling/checkout_model.h"

#include <algorithm>
#include <cmath>

#include "app/services/amounts.h"
#include "app/services/formats.h"
#include "app/services/lang.h"

namespace norix {

double CheckoutAmounts::grandTotal() const {
    return total - discount;
}

double CheckoutAmounts::paidSoFar() const {
    double sum = 0;
    for (const auto& p : listOf(payments)) sum += toNum(p, "amount");
    return sum;
}

double CheckoutAmounts::remaining() const {
    const double left = grandTotal() - paidSoFar();
    // A rest within the tolerance counts as paid, so rounding in the sums cannot leave a tiny
    // amount due that no one can pay.
    return left > kAmountTolerance ? left : 0;
}

double CheckoutAmounts::paidNow() const {
    if (method == QLatin1String("credit")) return 0;
    const double left = remaining();
    double paid = paidSoFar();
    // The box counts only while something is left. With 10000 less a discount of 1000 and 4000
    // added, 5000 is left: typing 6000 in cash gives 10000 paid and 1000 change, while Lipa Namba
    // takes exactly the 5000.
    if (left > 0) paid += method == QLatin1String("lipa_namba") ? left : typed;
    return paid;
}

double CheckoutAmounts::stillDue() const {
    if (method == QLatin1String("credit")) return grandTotal();
    const double due = grandTotal() - paidNow();
    return due > kAmountTolerance ? due : 0;
}

double CheckoutAmounts::change() const {
    if (method == QLatin1String("credit")) return 0;
    const double over = paidNow() - grandTotal();
    if (over <= 0) return 0;
    // Change is handed back from the cash drawer: never more than the cash
    // taken, whatever else was paid.
    double cash = 0;
    for (const auto& p : listOf(payments))
        if (toText(p, "method") == QLatin1String("cash")) cash += toNum(p, "amount");
    // The same condition as in paidNow: typed cash that was not counted as paid must not raise the
    // limit on change either.
    if (method == QLatin1String("cash") && remaining() > 0) cash += typed;
    return std::min(over, cash);
}

QString padKey(const QString& boxText, bool amountTyped, const QString& key) {
    // While the amount only follows what is due, the box starts empty: "7" over "9000" gives "7",
    // and "⌫" clears the whole amount.
    QString text = amountTyped ? boxText : QString();
    if (key == QStringLiteral("⌫")) {
        text.chop(1);
        return text;
    }
    return text + key;
}

QList<double> quickCashNotes(double amount) {
    static constexpr double kNotes[] = {1000, 2000, 5000, 10000, 20000, 50000};
    QList<double> kept;
    for (double note : kNotes) {
        // The next multiple of each note at or above the amount. For 4500 these are 5000, 6000,
        // 5000, 10000, 20000 and 50000; the repeat is dropped and the first four stay. An amount
        // that is already a multiple is skipped, so 10000 offers just 20000 and 50000.
        const double multiple = std::ceil(amount / note) * note;
        if (multiple > amount + kAmountTolerance && !kept.contains(multiple)) kept.append(multiple);
    }
    std::sort(kept.begin(), kept.end());
    return kept.mid(0, 4);
}

QString plainAmount(double amount) {
    if (amount == std::floor(amount)) return QString::number(static_cast<qint64>(amount));
    return QString::number(amount, 'f', 2);
}

double typedAmount(const QString& text) {
    return parseAmount(text);
}

std::optional<double> readDiscount(const QString& text, double total) {
    if (text.trimmed().isEmpty()) return 0.0;
    const auto value = readAmount(text);
    if (!value || *value < 0 || amountAbove(*value, total)) return std::nullopt;
    return *value;
}

QString discountProblem(const QString& text, double total) {
    // An accepted discount gives an empty message. The number test comes next, so that the message
    // about the range is shown for readable numbers alone.
    if (readDiscount(text, total)) return {};
    if (!readAmount(text)) return tr("Enter the discount as a number.");
    return trf("The discount must be between :v1 and :v2.", {tsh(0), tsh(total)});
}

std::optional<QString> networkName(const QString& key) {
    for (const auto& [k, name] : kMobileNetworks)
        if (key == QLatin1String(k)) return QString::fromUtf8(name);
    return std::nullopt;
}

bool needsReference(const QString& method) {
    return method == QLatin1String("mobile_money") || method == QLatin1String("card") ||
           method == QLatin1String("bank");
}

QString referenceLabel(const QString& method, const QString& network) {
    if (method == QLatin1String("card")) return QStringLiteral("Card approval code");
    if (method == QLatin1String("bank")) return QStringLiteral("Bank transfer reference");
    return networkName(network).value_or(network) + QStringLiteral(" transaction ID");
}

QString methodLabel(const QString& method) {
    // Networks are looked up first because currentPayment stores a mobile-money payment under its
    // network key, such as "mpesa". A key that matches nothing is shown as it is.
    if (auto name = networkName(method)) return *name;
    if (method == QLatin1String("cash")) return tr("Cash");
    if (method == QLatin1String("card")) return tr("Card");
    if (method == QLatin1String("bank")) return tr("Bank");
    if (method == QLatin1String("lipa_namba")) return QStringLiteral("Lipa Namba");
    return method;
}

QString paymentsLabel(const Json& payments) {
    QStringList labels;
    for (const auto& p : listOf(payments)) {
        const QString label = methodLabel(toText(p, "method"));
        if (!labels.contains(label)) labels.append(label);
    }
    return labels.join(QStringLiteral(" + "));
}

QString providerName(const QString& provider) {
    return provider == QLatin1String("selcom") ? QStringLiteral("Selcom")
                                               : QStringLiteral("AzamPay");
}

QString chosenLipa(const QString& picked, const QStringList& providers) {
    if (!picked.isEmpty() && providers.contains(picked)) return picked;
    return providers.isEmpty() ? QString() : providers.first();
}

std::optional<QString> customerInfo(const std::optional<Json>& customer) {
    if (!customer) return std::nullopt;
    // The outstanding balance wins over the plain balance whenever it is present, even at 0.
    const double owes = isPresent(*customer, "outstanding_balance")
                            ? toNum(*customer, "outstanding_balance")
                            : toNum(*customer, "balance");
    const double limit = toNum(*customer, "credit_limit");
    if (limit <= 0 && owes <= 0) return tr("This customer has no credit limit.");
    // A limit of 50000 with 20000 owed leaves 30000; with 60000 owed it leaves 0 instead of a
    // negative amount.
    const double room = limit - owes > 0 ? limit - owes : 0;
    return trf("Owes :v1 · limit :v2 · can still take :v3", {tsh(owes), tsh(limit), tsh(room)});
}

CurrentPayment currentPayment(const PaymentBoxes& boxes, double remaining) {
    if (boxes.method == QLatin1String("lipa_namba"))
        return PaymentEntry{{"method", "lipa_namba"}, {"amount", remaining}};
    const double amount = typedAmount(boxes.amountText);
    // An empty, unreadable or zero box is no payment rather than a refusal. gatherPayments then
    // adds nothing and lets its final check decide whether the sale is covered.
    if (amount <= 0) return std::monostate{};
    const QString reference = boxes.reference.trimmed();
    if (needsReference(boxes.method) && reference.isEmpty())
        return PaymentRefused{
            trf("Enter the :v1", {referenceLabel(boxes.method, boxes.mobileNetwork)})};
    if (boxes.method != QLatin1String("cash") && amount > remaining + kAmountTolerance)
        return PaymentRefused{tr("Only cash can be more than what is due.")};
    // Cash beyond what a till hands back is a scanned code, not money.
    if (auto refused = changeRefused(amount - remaining)) return PaymentRefused{*refused};
    // "mobile_money" is a choice in the dialog; the payment itself carries the network's key as
    // its method.
    const QString method =
        boxes.method == QLatin1String("mobile_money") ? boxes.mobileNetwork : boxes.method;
    PaymentEntry entry{{"method", method.toStdString()}, {"amount", amount}};
    if (needsReference(boxes.method)) entry["reference_no"] = reference.toStdString();
    return entry;
}

std::variant<Json, PaymentRefused> gatherPayments(const SaleChecks& checks) {
    const QString& method = checks.boxes.method;
    if (method == QLatin1String("credit") && !checks.customerId)
        return PaymentRefused{tr("Select a customer for credit sale")};
    if (method == QLatin1String("lipa_namba") && checks.lipaProvider == QLatin1String("azampay") &&
        checks.lipaPhone.trimmed().isEmpty())
        return PaymentRefused{tr("Enter the customer's phone number.")};
    const double grand = checks.amounts.grandTotal();
    Json gathered = Json::array();
    // A credit sale is one payment of the whole grand total; payments added earlier are not passed
    // on.
    if (method == QLatin1String("credit")) {
        gathered.push_back({{"method", "credit"}, {"amount", grand}});
    } else {
        for (const auto& p : listOf(checks.amounts.payments)) gathered.push_back(p);
        const double left = checks.amounts.remaining();
        // Once the added payments cover the total the boxes are not read, so text left in them can
        // neither add a payment nor refuse the sale.
        if (left > 0) {
            auto current = currentPayment(checks.boxes, left);
            if (auto* refused = std::get_if<PaymentRefused>(&current)) return *refused;
            if (auto* entry = std::get_if<PaymentEntry>(&current)) gathered.push_back(*entry);
        }
    }
    // The whole list is checked again, as the total may have changed since a payment was added. A
    // card payment of 10000 against a total lowered to 9000 is refused, while cash may stand above
    // it and come back as change. A grand total of 0 passes with an empty list.
    double sum = 0, notCash = 0;
    for (const auto& p : gathered) {
        sum += toNum(p, "amount");
        if (toText(p, "method") != QLatin1String("cash")) notCash += toNum(p, "amount");
    }
    // A payment added before the discount grew or the customer's prices
    // came in can stand above what is now due.
    if (notCash > grand + kAmountTolerance)
        return PaymentRefused{tr("Only cash can be more than what is due.")};
    if (sum + kAmountTolerance < grand)
        return PaymentRefused{trf(
            "Amount tendered is less than the total (:v1). Take full payment or sell on credit.",
            {tsh(grand)})};
    return gathered;
}

}  // namespace norix
