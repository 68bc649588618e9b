/*
 * Turns a checkout into the body posted to the back-end, sends it, and builds the receipt.
 * postSale runs the sending: it asks for an approval and repeats the post when one is needed, and
 * without a connection it lets offlineRefusal decide whether the sale may go into the device's
 * queue. Each result carries a trace of what may have happened under the sale's reference.
 * postSale leaves the cart untouched, so the trace takes effect when keepTrace is called with it.
 * receiptFrom covers a sale that was answered, offlineReceipt one that was queued.
 */
#include "app/services/selling/checkout_service.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/failure_text.h"
#include "app/services/formats.h"
#include "app/services/offline/device_policy.h"
#include "app/services/selling/cart_store.h"
#include "app/services/session.h"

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
        // The unit goes in brackets after the name, as in "Soda (Crate)"; a line without a unit
        // keeps the bare name.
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

}  // namespace

// A quotation answers false here and in paidWithCash, whatever payments are still in the attempt.
bool SaleAttempt::paidWithLipa() const {
    return selling && hasMethod(payments, "lipa_namba");
}
bool SaleAttempt::paidWithCash() const {
    return selling && hasMethod(payments, "cash");
}

QString cartClientRef(bool quotation) {
    QString& ref = CartStore::clientRef(quotation);
    // Drawn on first use and then kept, so a repeated try of the same cart goes out under the same
    // reference until renewReference clears it.
    if (ref.isEmpty()) ref = OfflineSales::newRef();
    return ref;
}

Json saleAsSent(const SaleAttempt& sale) {
    // Built without an approval and stripped of the reference, so that two tries compare equal
    // when the sale itself is the same. keepTrace stores this form and changedSinceUnknownTry
    // compares with it, so both must go on using this function.
    Json body = onlineBody(sale, std::nullopt);
    body.erase("client_ref");
    return body;
}

bool changedSinceUnknownTry(const SaleAttempt& sale) {
    const std::optional<Json>& sent = CartStore::sentSale(!sale.selling);
    // False when no try is on record. If a sale of 2 pieces timed out and the cart now holds 3,
    // the bodies differ and the answer is true.
    return sent && *sent != saleAsSent(sale);
}

void keepTrace(const SaleAttempt& sale, const PostOutcome& outcome) {
    const bool quotation = !sale.selling;
    // The cart moved on meanwhile (emptied, replaced, another try renewed
    // it): this attempt no longer speaks for the cart's reference.
    if (sale.clientRef.isEmpty() || CartStore::clientRef(quotation) != sale.clientRef) return;
    switch (outcome.trace) {
        case SentTrace::Untouched:
            // Anything stored by an earlier try stays: this try says nothing about whether that
            // one was booked.
            break;
        case SentTrace::MaybeBooked:
            CartStore::sentSale(quotation) = saleAsSent(sale);
            break;
        case SentTrace::BookedNothing:
            // The reference itself stays, so the corrected sale can go out under it.
            CartStore::sentSale(quotation).reset();
            break;
        case SentTrace::Kept:
            // The reference now belongs to a posted or queued sale, so the next checkout must draw
            // a new one.
            CartStore::renewReference(quotation);
            break;
    }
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
    // The type "cash" stands for every sale that is not on credit, card and mobile money included;
    // the payments tell how it was paid.
    const QString type = !sale.selling                            ? QStringLiteral("proforma")
                         : sale.method == QLatin1String("credit") ? QStringLiteral("credit")
                                                                  : QStringLiteral("cash");
    std::optional<Json> lipa;
    if (sale.paidWithLipa()) {
        Json l{{"provider", sale.lipaProvider.toStdString()}};
        // A blank phone is left out of the body instead of being sent as empty text, and the
        // network goes along for "azampay" alone.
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
    // A quotation passes no payments at all, which is different from passing an empty list.
    return ApiService::invoiceBody(customer, type, bodyItems(sale.lines),
                                   sale.selling ? std::optional<Json>(sale.payments) : std::nullopt,
                                   sale.discount, approval, sale.clientRef, lipa, quote);
}

Json offlineBody(const SaleAttempt& sale) {
    std::optional<Json> quote;
    if (sale.quoteId) quote = Json(*sale.quoteId);
    std::optional<Json> customer;
    if (sale.customerId) customer = optionalId(sale.customerId);
    // Meant for a sale that offlineRefusal let through: credit, approvals and Lipa Namba are
    // refused there, so the type can be "cash" and those arguments stay empty. The reference is
    // not in this body because queuedSale keeps it beside it.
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
    // The first rule that matches gives the message, so the order matters: an expired offline
    // period comes before everything else, and a given approval comes before the discount that may
    // have needed it.
    if (DevicePolicy::offlineExpired())
        return QStringLiteral(
                   "This phone has been offline for longer than your business allows (%1 hours). "
                   "Connect to the internet to keep selling.")
            .arg(DevicePolicy::maxHours);
    if (approvalGiven)
        return QStringLiteral(
            "No connection. This sale needed a supervisor's approval, which cannot be saved "
            "offline. Try again when you are back online.");
    // A discount the user may give alone does not stop the sale from being queued.
    if (sale.discount > 0 && !sale.mayDiscount)
        return QStringLiteral(
            "No connection. A discount needs a supervisor, who can only be checked online. Remove "
            "the discount, or try again when you are back online.");
    // This looks through all payments, so a split sale with a Lipa Namba part is refused too.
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
    // The amounts come from the back-end's invoice, while the lines and the customer's name come
    // from the attempt.
    const Json& invoice = ApiService::invoiceOf(answer);
    // A missing status counts as unpaid, just like any status other than "confirmed".
    const bool lipaPaid = lipaStatus && *lipaStatus == QLatin1String("confirmed");
    QString label;
    if (!sale.selling) {
        label = QStringLiteral("QUOTATION");
    } else if (sale.method == QLatin1String("credit")) {
        label = QStringLiteral("credit");
    } else if (listOf(sale.payments).size() == 1) {
        // A single payment gets its own wording: "mpesa" becomes "M-Pesa", and a key that is no
        // network, such as "cash", stays as it is.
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
        // A split of cash and unconfirmed Lipa Namba reads "Cash + AWAITING PAYMENT (Lipa Namba)"
        // in English. The replacement below relies on methodLabel giving "Lipa Namba"
        // untranslated; if that text changes, the part would read as paid.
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
        // Change comes out of the cash drawer: never more than the cash taken.
        double cash = 0;
        for (const auto& p : listOf(sale.payments))
            if (toText(p, "method") == QLatin1String("cash")) cash += toNum(p, "amount");
        // If the answer says 3000 change but the cash part was 2000, the receipt shows 2000. A
        // value that is not a number is left as it came.
        if (r["change"].is_number() && toNum(r["change"]) > cash) r["change"] = cash;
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
    // With no invoice number from the back-end, the last six characters of the reference stand in:
    // one ending in "a1b2c3" gives "OFFLINE-A1B2C3".
    r["invoice_number"] = ("OFFLINE-" + sale.clientRef.right(6).toUpper()).toStdString();
    r["created_at"] = eatTime(soldAt).toStdString();
    r["customer_name"] = sale.customerName.toStdString();
    r["items"] = receiptItems(sale.lines);
    r["total"] = sale.total;
    r["discount"] = sale.discount;
    // Left null rather than 0: no tax is worked out here, and a 0 would read as a tax amount.
    r["tax"] = nullptr;
    r["grand_total"] = sale.grandTotal();
    r["invoice_type"] = label.toStdString();
    // The customer holds a receipt of the shop the cashier is signed in to,
    // not of the default name, when the user record names it.
    const Json& business = field(Session::user().value(), "business");
    if (business.is_object()) {
        const std::pair<const char*, const char*> keys[] = {
            {"business_name", "name"}, {"tin", "tin"}, {"vrn", "vrn"}};
        // A missing or blank value leaves its key out of the record, instead of setting it to
        // empty text.
        for (const auto& [key, from] : keys) {
            const Json& value = field(business, from);
            if (value.is_string() &&
                !QString::fromStdString(value.get<std::string>()).trimmed().isEmpty())
                r[key] = value;
        }
    }
    if (sale.paidWithCash()) {
        // "Cash received" counts the cash only; the change is everything paid
        // less the amount to pay, and never more than the cash handed over.
        double cash = 0, all = 0;
        for (const auto& p : payments) {
            all += toNum(p, "amount");
            if (toText(p, "method") == QLatin1String("cash")) cash += toNum(p, "amount");
        }
        r["tendered"] = cash;
        // For 9000 paid with 5000 by M-Pesa and 5000 in cash, 10000 was paid in all: 5000 is shown
        // as received and 1000 as change.
        r["change"] = std::max(0.0, std::min(all - sale.grandTotal(), cash));
    }
    return r;
}

namespace {

// What a failed post says of the sale under its reference.
SentTrace traceOf(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) {
        // For example, an answered 422 books nothing, while 408 and 500 leave the outcome open.
        const int status = api->status();
        // Nothing went out, or a session check came before any booking.
        if (!api->answered() || status == 401) return SentTrace::Untouched;
        // A readable refusal: the back-end booked nothing under it.
        if (status >= 400 && status < 500 && status != 408) return SentTrace::BookedNothing;
        // A server error, a time-out of the server, an unreadable 2xx.
        return SentTrace::MaybeBooked;
    }
    // Refused before anything was sent ("Not authenticated").
    if (dynamic_cast<const PlainFailure*>(&e)) return SentTrace::Untouched;
    // An unknown kind of failure is taken as possibly booked, so keepTrace goes on remembering
    // what was sent.
    return SentTrace::MaybeBooked;
}

}  // namespace

QCoro::Task<PostOutcome> postSale(SaleAttempt sale, SupervisorAsk ask) {
    std::optional<Json> approval;
    for (;;) {
        // The handlers below just set these flags, because C++ does not allow co_await inside a
        // catch block; the asking and the queueing happen after it.
        bool needsApproval = false;
        bool offline = false;
        QString message;
        try {
            // Built anew each round so that it carries the latest approval; the reference in it
            // stays the same.
            Json body = onlineBody(sale, approval);
            Json answer = co_await ApiService::postInvoice(body);
            PostOutcome posted;
            posted.kind = PostOutcome::Kind::Posted;
            posted.answer = answer;
            posted.trace = SentTrace::Kept;
            co_return posted;
        } catch (const ApprovalRequired& e) {
            needsApproval = true;
            message = e.message();
        } catch (const NetworkUnavailable&) {
            offline = true;
        } catch (const std::exception& e) {
            PostOutcome failed;
            failed.message = failureText(e);
            failed.trace = traceOf(e);
            co_return failed;
        }
        if (needsApproval) {
            // An approval still held from the round before means the back-end did not take it, so
            // the supervisor is told so before being asked again.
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
        // The one way out of the loop that leads on to the queue; a posted, failed or declined
        // sale has already returned.
        if (offline) break;
    }
    // No answer: the post may have reached the back-end and been booked.
    if (auto refusal = offlineRefusal(sale, approval.has_value())) {
        PostOutcome refused;
        refused.kind = PostOutcome::Kind::Refused;
        refused.message = *refusal;
        refused.trace = SentTrace::MaybeBooked;
        co_return refused;
    }
    // Taken once and used for both the queued sale and the receipt, so the two show the same
    // moment.
    const QString soldAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QString writeError;
    try {
        QueuedSale q = queuedSale(sale, soldAt);
        co_await OfflineSales::enqueue(q);
    } catch (const std::exception& e) {
        writeError = failureText(e);
        // The text doubles as the sign of failure below. Without a fallback, a failure with an
        // empty text would be reported as a queued sale.
        if (writeError.isEmpty())
            writeError = QStringLiteral("Could not save the sale on this device.");
    }
    PostOutcome out;
    if (!writeError.isEmpty()) {
        out.message = writeError;
        // A failed save on the device does not settle the earlier post, which may still have been
        // booked.
        out.trace = SentTrace::MaybeBooked;
        co_return out;
    }
    out.kind = PostOutcome::Kind::Queued;
    out.receipt = offlineReceipt(sale, soldAt);
    // The queued sale carries the reference from here on, so the cart has to give it up.
    out.trace = SentTrace::Kept;
    co_return out;
}

}  // namespace norix

#include "app/services/selling/packs.h"

namespace norix {

// Lowers the levels in place and returns each changed product's id with its new level. A product
// sold on two lines is lowered twice and listed twice, the last entry holding the final level.
std::vector<std::pair<Json, double>> soldFromStock(std::vector<Json>& products, const Json& lines) {
    std::vector<std::pair<Json, double>> changed;
    for (const auto& line : listOf(lines)) {
        const qint64 id = toInt(line, "product_id");
        for (auto& product : products) {
            if (toInt(product, "id") != id) continue;
            // A product without a stock level stays without one, and is not listed as changed.
            if (!isPresent(product, "stock_level")) break;
            double factor = 1;
            if (isPresent(line, "uom_id")) {
                // Finds how many base units the sold pack holds. If the packs cannot be read or
                // none matches, the factor stays 1.
                try {
                    for (const auto& pack : packOptions(product))
                        if (pack.uomId && *pack.uomId == toInt(line, "uom_id"))
                            factor = pack.factor;
                } catch (const PackDataError&) {
                }
            }
            // From a stock of 30, 2 packs of 12 leave 6; a second line of 10 single pieces then
            // gives 0, not -4.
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
