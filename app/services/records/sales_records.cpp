/*
 * Derives texts, offers, cart lines, receipts and request bodies from invoices and returns,
 * without changing the records or keeping state. The cart of a quotation, the reprint and the
 * offer of a sale all take their items from invoiceLines, so they skip the same malformed
 * elements. For a new return the steps build on each other: typedReturnQuantity reads the text,
 * returnQuantityFits checks it against the line, and returnRequest packs it without checking
 * again.
 */
#include "app/services/records/sales_records.h"

#include <cmath>

#include "app/services/amounts.h"
#include "app/services/formats.h"
#include "app/services/selling/packs.h"

namespace norix {

namespace {

QString typeOf(const Json& invoice) {
    const Json& t = field(invoice, "invoice_type");
    // A type that is missing or not a string becomes empty and so equals none of the known words;
    // offersReturn therefore treats such an invoice as an ordinary sale.
    return t.is_string() ? toText(t) : QString();
}

QString statusOf(const Json& record) {
    const Json& s = field(record, "status");
    // Unlike the type, a status that is not a string is kept in its written form.
    return s.is_null() ? QString() : toText(s);
}

// A text field, or empty when missing; numbers keep their written form.
QString textOr(const Json& value, const QString& fallback = {}) {
    // The fallback replaces null only; an empty string stays empty.
    return value.is_null() ? fallback : toText(value);
}

}  // namespace

std::vector<int> visibleInvoiceRows(const Json& invoices, const QString& filter) {
    std::vector<int> rows;
    const Json& list = listOf(invoices);
    rows.reserve(list.size());
    const bool all = filter == QLatin1String("all");
    // Converted once before the loop, so that the rows compare their stored UTF-8 directly.
    const std::string wanted = filter.toStdString();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!all) {
            const Json& t = field(list[i], "invoice_type");
            // is_string has to be tested first, because get_ref throws on a value of another type.
            // Under a filter other than "all", invoices without a text type are left out.
            if (!t.is_string() || t.get_ref<const std::string&>() != wanted) continue;
        }
        rows.push_back(static_cast<int>(i));
    }
    return rows;
}

QString invoiceStatusWord(const Json& invoice) {
    const QString status = statusOf(invoice);
    // Only a pending credit sale is reworded; once paid it reads "paid" like the others.
    if (status == QLatin1String("pending") && typeOf(invoice) == QLatin1String("credit"))
        return QStringLiteral("on credit");
    // Null is tested here, not the empty text, so a status sent as "" is not turned into
    // "pending".
    return field(invoice, "status").is_null() ? QStringLiteral("pending") : status;
}

Tone invoiceStatusTone(const Json& invoice) {
    // Read from the record, not from the displayed word, so a sale shown as "on credit" has the
    // orange of a pending one.
    const Json& s = field(invoice, "status");
    if (s == "paid") return Tone::Green;
    if (s == "pending") return Tone::Orange;
    return Tone::Red;
}

QString invoiceCustomer(const Json& invoice) {
    const Json& c = field(invoice, "customer_name");
    return c.is_null() ? QStringLiteral("Walk-in") : toText(c);
}

std::vector<Json> invoiceLines(const Json& invoice) {
    std::vector<Json> lines;
    for (const Json& item : listOf(invoice, "items"))
        if (item.is_object()) lines.push_back(item);
    return lines;
}

bool offersMakeSale(const Json& invoice, bool canCheckout) {
    // The lines are counted through invoiceLines, as quotationCartLines does, so an items list
    // without a single object is not offered as an empty cart.
    return canCheckout && typeOf(invoice) == QLatin1String("proforma") &&
           !isTrue(invoice, "converted") && !invoiceLines(invoice).empty() &&
           wholeId(field(invoice, "id")).has_value();
}

bool offersReturn(const Json& invoice, bool canCreateReturns) {
    return canCreateReturns && typeOf(invoice) != QLatin1String("proforma") &&
           field(invoice, "status") != "void" && !listOf(invoice, "items").empty();
}

CartLines quotationCartLines(const Json& invoice) {
    CartLines lines;
    for (const Json& item : invoiceLines(invoice)) {
        CartLine line = Json::object();
        line["product_id"] = field(item, "product_id");
        line["name"] = field(item, "name");
        line["price"] = toNum(item, "unit_price");
        line["qty"] = toNum(item, "qty");
        // The unit's name goes along only with its id; an item that has "unit" but no "uom_id"
        // gets neither key.
        const bool hasUom = isPresent(item, "uom_id");
        if (hasUom) line["uom_id"] = field(item, "uom_id");
        if (hasUom && isPresent(item, "unit")) line["uom_name"] = field(item, "unit");
        lines.push_back(std::move(line));
    }
    return lines;
}

QString invoiceItemText(const Json& item) {
    // The amount is worked out as quantity times unit price; a total on the item is not used.
    const double q = toNum(item, "qty");
    return textOr(field(item, "name")) + QStringLiteral("  x") + plainQty(q) + QLatin1Char(' ') +
           textOr(field(item, "unit")) + QStringLiteral("  =  ") +
           tsh(Json(q * toNum(item, "unit_price")));
}

Json receiptRecordOf(const Json& invoice) {
    Json record = Json::object();
    record["invoice_number"] = jsonText(toText(invoice, "invoice_number"));
    record["created_at"] = jsonText(eatTime(field(invoice, "created_at")));
    record["customer_name"] = jsonText(invoiceCustomer(invoice));
    Json items = Json::array();
    for (const Json& line : invoiceLines(invoice)) {
        QString name = toText(line, "name");
        // The unit becomes part of the printed name, as the receipt line has no key of its own for
        // it: "Soda" sold by the "box" is "Soda (box)".
        if (isPresent(line, "unit") && !toText(line, "unit").isEmpty())
            name += QStringLiteral(" (") + toText(line, "unit") + QLatin1Char(')');
        items.push_back(Json{{"name", jsonText(name)},
                             {"qty", toNum(line, "qty")},
                             {"unit_price", toNum(line, "unit_price")}});
    }
    record["items"] = std::move(items);
    // The one total fills both "total" and "grand_total", which agree because the discount is set
    // to 0.
    const double total = toNum(invoice, "total");
    record["total"] = total;
    record["discount"] = 0.0;
    record["tax"] = toNum(invoice, "tax");
    record["grand_total"] = total;
    QString label = typeOf(invoice);
    if (label == QLatin1String("proforma")) label = QStringLiteral("QUOTATION");
    // Tested after the quotation, so that a void quotation is labelled "VOID". Other types keep
    // their own word.
    if (field(invoice, "status") == "void") label = QStringLiteral("VOID");
    record["invoice_type"] = jsonText(label);
    // The key is present only while something is owed, so a settled invoice has no balance in its
    // record.
    if (toNum(invoice, "balance_due") > 0) record["balance_due"] = toNum(invoice, "balance_due");
    for (const char* key : {"business_name", "tin", "vrn", "fiscal_status", "fiscal_receipt_no",
                            "fiscal_verification_code"}) {
        // The invoice's own value goes before the one under "receipt"; a key with no value in
        // either place is left out, not written as null.
        const Json& v =
            isPresent(invoice, key) ? field(invoice, key) : fieldAt(invoice, {"receipt", key});
        if (!v.is_null()) record[key] = v;
    }
    return record;
}

QString returnSearchText(const Json& record) {
    // A search word must be lower-cased too before it is looked for in this text. Missing names
    // leave only the blanks between them.
    return (textOr(fieldAt(record, {"invoice", "invoice_no"})) + QLatin1Char(' ') +
            textOr(fieldAt(record, {"customer", "name"})) + QLatin1Char(' ') +
            textOr(fieldAt(record, {"product", "name"})))
        .toLower();
}

QString returnStatusLabel(const Json& record) {
    const QString s = statusOf(record);
    if (s == QLatin1String("pending")) return QStringLiteral("Pending");
    if (s == QLatin1String("approved")) return QStringLiteral("Approved");
    if (s == QLatin1String("rejected")) return QStringLiteral("Rejected");
    // An unknown status is shown as sent, and a missing one as empty text.
    return s;
}

Tone returnStatusTone(const Json& record) {
    const Json& s = field(record, "status");
    if (s == "approved") return Tone::Green;
    if (s == "rejected") return Tone::Red;
    // Orange covers pending and also any status not known here.
    return Tone::Orange;
}

bool returnIsPending(const Json& record) {
    return field(record, "status") == "pending";
}

QString returnAmountLine(const Json& record) {
    // The amount is the return's own total as sent, not quantity times a price.
    return plainQty(toNum(record, "quantity")) + QLatin1Char(' ') +
           textOr(field(record, "unit_name")) + QStringLiteral(" · ") + tsh(field(record, "total"));
}

QString returnMetaLine(const Json& record, const QString& customerFallback) {
    const Json& customer = fieldAt(record, {"customer", "name"});
    return textOr(fieldAt(record, {"invoice", "invoice_no"})) + QStringLiteral(" · ") +
           (customer.is_null() ? customerFallback : toText(customer)) + QStringLiteral(" · ") +
           eatTime(field(record, "created_at"));
}

double lineUnitRefund(const Json& line) {
    const double q = toNum(line, "qty");
    // A line of 2 with a total of 5,000 refunds 2,500 apiece even if its unit price is 2,600, so
    // the refund follows what the line came to. Testing the quantity keeps the division from a
    // zero.
    if (isPresent(line, "total") && q > 0) return toNum(line, "total") / q;
    return toNum(line, "unit_price");
}

double typedReturnQuantity(const QString& text) {
    return parseQuantity(text);
}

bool returnQuantityFits(const Json& line, double quantity) {
    // For a line of 3, a return of 3 passes and 3.5 does not. The 0 that stands for unreadable
    // text is refused here as well.
    return quantity > 0 && quantity <= toNum(line, "qty");
}

Json returnRequest(const Json& invoice, const Json& line, double quantity, const QString& reason,
                   const QString& clientRef) {
    Json body = Json::object();
    body["invoice_id"] = field(invoice, "id");
    body["product_id"] = field(line, "product_id");
    // The line's own id goes along with the product's, which tells apart two lines of the same
    // product.
    body["invoice_item_id"] = field(line, "id");
    // Stays a double even for whole numbers, so that 2 is written as 2.0.
    body["quantity"] = static_cast<double>(quantity);
    body["reason"] = jsonText(reason);
    body["client_ref"] = jsonText(clientRef);
    return body;
}

}  // namespace norix
