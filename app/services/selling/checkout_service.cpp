#include "app/services/selling/checkout_service.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/offline/device_policy.h"
#include "app/services/selling/cart_store.h"

namespace norix {

namespace {

bool hasMethod(const Json& payments, const char* method) {
    for (const auto& p : listOf(payments))
        if (toText(p, "method") == QLatin1String(method)) return true;
    return false;
}

Json receiptItems(const Json& lines) {
    Json items = Json::array();
    for (const auto& line : listOf(lines)) {
        QString name = toText(line, "name");
        const QString unit = toText(line, "uom_name");
        if (isPresent(line, "uom_name") && !unit.isEmpty())
            name += QStringLiteral(" (") + unit + QStringLiteral(")");
        items.push_back({{"name", name.toStdString()},
                         {"qty", field(line, "qty")},
                         {"unit_price", field(line, "price")}});
    }
    return items;
}

Json optionalId(const std::optional<qint64>& id) {
    return id ? Json(*id) : Json();
}

QString failureText(const std::exception& e) {
    QString text = QString::fromUtf8(e.what());
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) text = api->message();
    if (text.startsWith(QLatin1String("Exception: "))) text = text.mid(11);
    return text;
}

}  // namespace

bool SaleAttempt::paidWithLipa() const {
    return selling && hasMethod(payments, "lipa_namba");
}
bool SaleAttempt::paidWithCash() const {
    return selling && hasMethod(payments, "cash");
}

QString cartClientRef(bool quotation) {
    QString& ref = CartStore::clientRef(quotation);
    if (ref.isEmpty()) ref = OfflineSales::newRef();
    return ref;
}

Json bodyItems(const Json& lines) {
    Json items = Json::array();
    for (const auto& line : listOf(lines)) {
        Json item{{"product_id", field(line, "product_id")},
                  {"qty", field(line, "qty")},
                  {"unit_price", field(line, "price")}};
        if (isPresent(line, "uom_id")) item["uom_id"] = field(line, "uom_id");
        items.push_back(item);
    }
    return items;
}

Json onlineBody(const SaleAttempt& sale, const std::optional<Json>& approval) {
    const QString type = !sale.selling                            ? QStringLiteral("proforma")
                         : sale.method == QLatin1String("credit") ? QStringLiteral("credit")
                                                                  : QStringLiteral("cash");
    std::optional<Json> lipa;
    if (sale.paidWithLipa()) {
        Json l{{"provider", sale.lipaProvider.toStdString()}};
        const QString phone = sale.lipaPhone.trimmed();
        if (!phone.isEmpty()) l["phone"] = phone.toStdString();
        if (sale.lipaProvider == QLatin1String("azampay"))
            l["network"] = sale.lipaNetwork.toStdString();
        lipa = l;
    }
    std::optional<Json> quote;
    if (sale.quoteId) quote = Json(*sale.quoteId);
    std::optional<Json> customer;
    if (sale.customerId) customer = optionalId(sale.customerId);
    return ApiService::invoiceBody(customer, type, bodyItems(sale.lines),
                                   sale.selling ? std::optional<Json>(sale.payments) : std::nullopt,
                                   sale.discount, approval, sale.clientRef, lipa, quote);
}

Json offlineBody(const SaleAttempt& sale) {
    std::optional<Json> quote;
    if (sale.quoteId) quote = Json(*sale.quoteId);
    std::optional<Json> customer;
    if (sale.customerId) customer = optionalId(sale.customerId);
    return ApiService::invoiceBody(
        customer, sale.selling ? QStringLiteral("cash") : QStringLiteral("proforma"),
        bodyItems(sale.lines), sale.selling ? std::optional<Json>(sale.payments) : std::nullopt,
        sale.discount, std::nullopt, std::nullopt, std::nullopt, quote);
}

QueuedSale queuedSale(const SaleAttempt& sale, const QString& soldAt) {
    QStringList parts;
    for (const auto& line : listOf(sale.lines))
        parts.append(qty(field(line, "qty")) + QStringLiteral(" × ") + toText(line, "name"));
    QueuedSale q;
    q.clientRef = sale.clientRef;
    q.soldAt = soldAt;
    q.body = offlineBody(sale);
    q.total = sale.grandTotal();
    q.summary = parts.join(QStringLiteral(", "));
    return q;
}

std::optional<QString> offlineRefusal(const SaleAttempt& sale, bool approvalGiven) {
    if (DevicePolicy::offlineExpired())
        return QStringLiteral(
                   "This phone has been offline for longer than your business allows (%1 hours). "
                   "Connect to the internet to keep selling.")
            .arg(DevicePolicy::maxHours);
    if (approvalGiven)
        return QStringLiteral(
            "No connection. This sale needed a supervisor's approval, which cannot be saved "
            "offline. Try again when you are back online.");
    if (sale.discount > 0 && !sale.mayDiscount)
        return QStringLiteral(
            "No connection. A discount needs a supervisor, who can only be checked online. Remove "
            "the discount, or try again when you are back online.");
    if (sale.paidWithLipa())
        return QStringLiteral(
            "No connection. Lipa Namba needs the internet to reach the payment provider: take "
            "cash, or try again when you are back online.");
    if (sale.selling && sale.method == QLatin1String("credit"))
        return QStringLiteral(
            "No connection. A credit sale needs the internet to check the customer's limit: take "
            "cash or mobile money, or try again when you are back online.");
    return std::nullopt;
}

ReceiptRecord receiptFrom(const SaleAttempt& sale, const Json& answer,
                          const std::optional<QString>& lipaStatus) {
    const Json& invoice = isPresent(answer, "invoice") ? field(answer, "invoice")
                          : isPresent(answer, "data")  ? field(answer, "data")
                                                       : answer;
    const bool lipaPaid = lipaStatus && *lipaStatus == QLatin1String("confirmed");
    QString label;
    if (!sale.selling) {
        label = QStringLiteral("QUOTATION");
    } else if (sale.method == QLatin1String("credit")) {
        label = QStringLiteral("credit");
    } else if (listOf(sale.payments).size() == 1) {
        const QString m = toText(listOf(sale.payments)[0], "method");
        if (m == QLatin1String("bank"))
            label = QStringLiteral("Bank transfer");
        else if (m == QLatin1String("card"))
            label = QStringLiteral("Card");
        else if (m == QLatin1String("lipa_namba"))
            label = lipaPaid ? QStringLiteral("Lipa Namba")
                             : QStringLiteral("AWAITING PAYMENT (Lipa Namba)");
        else
            label = networkName(m).value_or(m);
    } else {
        label = paymentsLabel(sale.payments);
        // An unconfirmed Lipa Namba part of a split sale is not money taken.
        if (hasMethod(sale.payments, "lipa_namba") && !lipaPaid)
            label.replace(QStringLiteral("Lipa Namba"),
                          QStringLiteral("AWAITING PAYMENT (Lipa Namba)"));
    }
    const Json& receipt = objectOf(answer, "receipt");
    ReceiptRecord r = Json::object();
    r["invoice_number"] = field(invoice, "invoice_no");
    r["created_at"] = eatTime(field(invoice, "created_at")).toStdString();
    r["customer_name"] = sale.customerName.toStdString();
    r["items"] = receiptItems(sale.lines);
    r["total"] = field(invoice, "subtotal");
    r["discount"] = field(invoice, "discount_total");
    r["tax"] = field(invoice, "tax_total");
    r["grand_total"] = field(invoice, "grand_total");
    r["invoice_type"] = label.toStdString();
    for (const char* key : {"business_name", "tin", "vrn", "fiscal_status", "fiscal_receipt_no",
                            "fiscal_verification_code"})
        r[key] = field(receipt, key);
    if (sale.paidWithCash()) {
        r["tendered"] = field(answer, "tendered");
        r["change"] = field(answer, "change_due");
    }
    return r;
}

ReceiptRecord offlineReceipt(const SaleAttempt& sale, const QString& soldAt) {
    QString label;
    const auto& payments = listOf(sale.payments);
    if (!sale.selling)
        label = QStringLiteral("QUOTATION");
    else if (payments.size() == 1 && toText(payments[0], "method") == QLatin1String("cash"))
        label = QStringLiteral("cash");
    else
        label = paymentsLabel(sale.payments);
    ReceiptRecord r = Json::object();
    r["offline"] = true;
    r["invoice_number"] = ("OFFLINE-" + sale.clientRef.right(6).toUpper()).toStdString();
    r["created_at"] = eatTime(soldAt).toStdString();
    r["customer_name"] = sale.customerName.toStdString();
    r["items"] = receiptItems(sale.lines);
    r["total"] = sale.total;
    r["discount"] = sale.discount;
    r["tax"] = nullptr;
    r["grand_total"] = sale.grandTotal();
    r["invoice_type"] = label.toStdString();
    if (sale.paidWithCash()) {
        // "Cash received" counts the cash only; the change is everything paid
        // less the amount to pay.
        double cash = 0, all = 0;
        for (const auto& p : payments) {
            all += toNum(p, "amount");
            if (toText(p, "method") == QLatin1String("cash")) cash += toNum(p, "amount");
        }
        r["tendered"] = cash;
        r["change"] = all - sale.grandTotal();
    }
    return r;
}

QCoro::Task<PostOutcome> postSale(SaleAttempt sale, SupervisorAsk ask) {
    std::optional<Json> approval;
    for (;;) {
        bool needsApproval = false;
        bool offline = false;
        QString message;
        try {
            Json body = onlineBody(sale, approval);
            Json answer = co_await ApiService::postInvoice(body);
            PostOutcome posted;
            posted.kind = PostOutcome::Kind::Posted;
            posted.answer = answer;
            co_return posted;
        } catch (const ApprovalRequired& e) {
            needsApproval = true;
            message = e.message();
        } catch (const NetworkUnavailable&) {
            offline = true;
        } catch (const std::exception& e) {
            PostOutcome failed;
            failed.message = failureText(e);
            co_return failed;
        }
        if (needsApproval) {
            const QString shown = approval ? QStringLiteral("Not accepted. ") + message : message;
            std::optional<Json> given = co_await ask(shown);
            if (!given) {
                PostOutcome declined;
                declined.kind = PostOutcome::Kind::Declined;
                co_return declined;
            }
            approval = *given;
            continue;
        }
        if (offline) break;
    }
    if (auto refusal = offlineRefusal(sale, approval.has_value())) {
        PostOutcome refused;
        refused.kind = PostOutcome::Kind::Refused;
        refused.message = *refusal;
        co_return refused;
    }
    const QString soldAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QString writeError;
    try {
        QueuedSale q = queuedSale(sale, soldAt);
        co_await OfflineSales::enqueue(q);
    } catch (const std::exception& e) {
        writeError = failureText(e);
        if (writeError.isEmpty())
            writeError = QStringLiteral("Could not save the sale on this device.");
    }
    PostOutcome out;
    if (!writeError.isEmpty()) {
        out.message = writeError;
        co_return out;
    }
    out.kind = PostOutcome::Kind::Queued;
    out.receipt = offlineReceipt(sale, soldAt);
    co_return out;
}

}  // namespace norix

#include "app/services/selling/packs.h"

namespace norix {

std::vector<std::pair<Json, double>> soldFromStock(std::vector<Json>& products, const Json& lines) {
    std::vector<std::pair<Json, double>> changed;
    for (const auto& line : listOf(lines)) {
        const qint64 id = toInt(line, "product_id");
        for (auto& product : products) {
            if (toInt(product, "id") != id) continue;
            if (!isPresent(product, "stock_level")) break;
            double factor = 1;
            if (isPresent(line, "uom_id")) {
                try {
                    for (const auto& pack : packOptions(product))
                        if (pack.uomId && *pack.uomId == toInt(line, "uom_id"))
                            factor = pack.factor;
                } catch (const PackDataError&) {
                }
            }
            const double left =
                std::max(0.0, toNum(product, "stock_level") - toNum(line, "qty") * factor);
            product["stock_level"] = left;
            changed.emplace_back(product["id"], left);
            break;
        }
    }
    return changed;
}

}  // namespace norix
