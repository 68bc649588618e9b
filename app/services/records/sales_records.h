// What the sales history and the returns work out from the back-end's
// records: which invoices a filter shows, the status word of a row, the cart
// lines of a quotation, the refund of a return and its request body, and the
// searched text of a return. Pure functions over Json records; none throws,
// whatever shape a record has.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "app/services/json.h"
#include "app/services/selling/cart_store.h"

namespace norix {

// A record's tone on screen; the views turn it into a colour.
enum class Tone { Green, Orange, Red };

// The rows of `invoices` (a list) that `filter` shows ("all", "cash",
// "credit", "proforma"), as indexes in list order.
std::vector<int> visibleInvoiceRows(const Json& invoices, const QString& filter);

// "on credit" for a pending credit sale, else the status as sent, "pending"
// when there is none; shown untranslated.
QString invoiceStatusWord(const Json& invoice);
Tone invoiceStatusTone(const Json& invoice);

// The customer's name, or "Walk-in".
QString invoiceCustomer(const Json& invoice);

// The elements of the invoice's items that are maps, in order.
std::vector<Json> invoiceLines(const Json& invoice);

// "Make sale" is offered: a quotation, not converted (only the JSON true
// counts), at least one line map and a whole-number id.
bool offersMakeSale(const Json& invoice, bool canCheckout);
// "Return goods" is offered: not a quotation, not void, a non-empty items
// list.
bool offersReturn(const Json& invoice, bool canCreateReturns);

// The cart lines a quotation becomes, keys in the order product_id, name,
// price, qty, uom_id, uom_name; no "retail", so the cart keeps the quoted
// prices.
CartLines quotationCartLines(const Json& invoice);

// One line of the details: "name  x2 box  =  TSh 3,000".
QString invoiceItemText(const Json& item);

// The receipt record (the till's ReceiptRecord keys) of a reprint: number, time
// (as eatTime writes it), customer, lines, total, VAT, balance and the fiscal
// fields, with the
// payment label "QUOTATION" for a quotation and "VOID" for a void sale.
Json receiptRecordOf(const Json& invoice);

// Returns.

// The searched text of a return: invoice_no, customer name and product name,
// joined by blanks, lower-cased.
QString returnSearchText(const Json& record);
// The label (untranslated) and tone of a return's status.
QString returnStatusLabel(const Json& record);
Tone returnStatusTone(const Json& record);
bool returnIsPending(const Json& record);
// "2.5 box · TSh 5,000".
QString returnAmountLine(const Json& record);
// "INV-1 · Amina · 2025-03-07 12:05" (customerFallback when none).
QString returnMetaLine(const Json& record, const QString& customerFallback);

// New return.

// The unit price a line refunds: total ÷ qty when there is a total and qty
// is above 0, else unit_price.
double lineUnitRefund(const Json& line);
// The typed quantity, "," read as a decimal point; unreadable gives 0.
double typedReturnQuantity(const QString& text);
// The quantity is acceptable for the line: above 0 and at most its qty.
bool returnQuantityFits(const Json& line, double quantity);
// The body of POST /returns; quantity always a JSON float.
Json returnRequest(const Json& invoice, const Json& line, double quantity, const QString& reason,
                   const QString& clientRef);

}  // namespace norix
