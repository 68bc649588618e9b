// The back-end's fiscal queue: the sales still waiting for a TRA receipt,
// a new registration attempt for one of them, and the VAT summary. The
// back-end does the registering; the client signs nothing and talks to no
// tax-authority service itself.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QtGlobal>
#include <optional>

#include "app/services/json.h"

namespace norix {

// One waiting sale, kept whole: id, invoice_no, created_at, grand_total,
// fiscal_status, fiscal_attempts, fiscal_error.
using FiscalQueueEntry = Json;
// GET /reports/vat: output_vat, taxable_sales_net, fiscal_receipts (status to
// count, in the order sent), tin, vrn.
using VatSummary = Json;

class FiscalApi {
  public:
    // GET /fiscal/queue?page=N; the back-end chooses the page size.
    static QCoro::Task<Json> queue(int page = 1);
    // POST /invoices/{id}/fiscal/retry, no body.
    static QCoro::Task<Json> retry(qint64 id);
    // GET /reports/vat.
    static QCoro::Task<Json> vatSummary();
};

// --- Reading the queue's records ---

// "Waiting to be sent", "Could not reach TRA, will retry", "Gave up after
// repeated attempts", or the status word as sent.
QString fiscalStatusDescription(const QString& status);
// The description, then " · N attempt(s)" when there were any.
QString fiscalAttemptsLine(const FiscalQueueEntry& entry);
// The attempts read as a number and cut to a whole one.
qint64 fiscalAttempts(const FiscalQueueEntry& entry);
// The entry after a retry that did not register it: the reply's status (the
// old one when the reply has none), its error (null included) and one
// attempt more.
void applyRetryReply(FiscalQueueEntry& entry, const Json& reply);
bool registered(const Json& reply);

// "N sales waiting for a TRA receipt" ("1 sale ..."), or "Every sale is
// registered" at 0.
QString waitingLine(qint64 total);
// "Receipts: N registered" and " · count status" for every other status but
// "not_required" and "none", in the order sent.
QString receiptsLine(const VatSummary& summary);
// "TIN ...   VRN ..." ("-" for a null VRN); nothing when the TIN is null.
std::optional<QString> taxNumbersLine(const VatSummary& summary);
// "Retry all", the filter's chip label in lower case when one is chosen,
// and the count in brackets.
QString retryAllLabel(const QString& filterLabel, int count);

}  // namespace norix
