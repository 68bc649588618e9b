// What a receipt is made from, and the sale answer the checkout reads it from.
//
// Both are string-keyed maps kept as JSON objects, so keys the back-end adds
// later travel along unchanged.
//
// ReceiptRecord keys, in the order the checkout writes them:
//   "offline"          true for a sale saved on the device (first key), else absent
//   "invoice_number"   the invoice's "invoice_no"; offline "OFFLINE-" + the last
//                      six characters of the client reference in upper case
//   "created_at"       eatTime of the sale time (display text)
//   "customer_name"    the chosen customer's name, "Walk-in" without one
//   "items"            per cart line: "name" (with " (" uom_name ")" when the line
//                      has a unit name), "qty", "unit_price"
//   "total"            subtotal (offline: the total before discount)
//   "discount"         discount total
//   "tax"              tax total (offline: none, the VAT is known after upload)
//   "grand_total"      grand total (offline: total − discount)
//   "invoice_type"     the payment label
//   "business_name", "tin", "vrn", "fiscal_status", "fiscal_receipt_no",
//   "fiscal_verification_code"
//                      from the answer's "receipt" (online only)
//   "tendered", "change"
//                      only when selling and a payment is cash
// Read by the receipt model when present, written by no checkout: "locale",
// "vat_rate", "address", "phone", "footer", "customer_phone".
//
// InvoiceReply, the answer of POST /pos/invoices: "invoice" (else "data", else
// the answer itself) with "invoice_no", "created_at", "subtotal",
// "discount_total", "tax_total", "grand_total"; "receipt" (business_name, tin,
// vrn, fiscal_status, fiscal_receipt_no, fiscal_verification_code); "tendered";
// "change_due"; "lipa_namba"; "needs_approval".
#pragma once

#include "app/services/json.h"

namespace norix {

using ReceiptRecord = Json;
using InvoiceReply = Json;

}  // namespace norix
