/*
 * Requests the fiscal queue, a retry and the VAT summary, and turns the replies into lines of
 * text. A queue entry changes here only through applyRetryReply, which is meant for a retry's
 * reply that registered has turned down; fiscalAttemptsLine then shows the new status and count
 * from the same entry. The texts are built from the JSON alone, without another request.
 */
#include "app/services/records/fiscal_api.h"

#include <cmath>

#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/lang.h"

namespace norix {

QCoro::Task<Json> FiscalApi::queue(int page) {
    const std::optional<QueryValues> query =
        QueryValues{{QStringLiteral("page"), QString::number(page)}};
    // The body stands before the query in the parameters of request, so an empty one is passed to
    // reach the query.
    const std::optional<Json> none;
    co_return co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/fiscal/queue"),
                                           none, query);
}

QCoro::Task<Json> FiscalApi::retry(qint64 id) {
    // The id is a number, so it needs no escaping in the path.
    const QString path =
        QStringLiteral("/invoices/") + QString::number(id) + QStringLiteral("/fiscal/retry");
    co_return co_await ApiService::request(QStringLiteral("POST"), path);
}

QCoro::Task<Json> FiscalApi::vatSummary() {
    co_return co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/reports/vat"));
}

QString fiscalStatusDescription(const QString& status) {
    if (status == QLatin1String("pending")) return QStringLiteral("Waiting to be sent");
    if (status == QLatin1String("offline"))
        return QStringLiteral("Could not reach TRA, will retry");
    if (status == QLatin1String("failed")) return QStringLiteral("Gave up after repeated attempts");
    return status;
}

qint64 fiscalAttempts(const FiscalQueueEntry& entry) {
    const double n = toNum(entry, "fiscal_attempts");
    // 9.0e15 lies just below 2^53, up to which a double holds whole numbers exactly, so the cast
    // below cannot overflow. NaN, infinity and larger values count as 0; 2.9 is cut to 2.
    if (!std::isfinite(n) || std::fabs(n) > 9.0e15) return 0;
    return static_cast<qint64>(std::trunc(n));
}

QString fiscalAttemptsLine(const FiscalQueueEntry& entry) {
    QString line = fiscalStatusDescription(toText(entry, "fiscal_status"));
    const qint64 attempts = fiscalAttempts(entry);
    // A count of 0 or less leaves the description alone; 1 adds " · 1 attempt" and 3 adds " · 3
    // attempts".
    if (attempts >= 1) {
        line += QStringLiteral(" · ") + QString::number(attempts) + QStringLiteral(" attempt");
        if (attempts != 1) line += u's';
    }
    return line;
}

bool registered(const Json& reply) {
    // Any other status, or none, means that the sale is still waiting.
    return field(reply, "fiscal_status") == "posted";
}

void applyRetryReply(FiscalQueueEntry& entry, const Json& reply) {
    const Json& status = field(reply, "fiscal_status");
    if (!status.is_null()) entry["fiscal_status"] = status;
    // Overwritten even by null, so that the message of an earlier attempt does not stay beside the
    // new status.
    entry["fiscal_error"] = field(reply, "fiscal_error");
    // Counted on from the entry's own number, not read from the reply: 2 becomes 3. A sum that is
    // not finite or is out of range starts again at 1.
    const double attempts = toNum(entry, "fiscal_attempts") + 1;
    entry["fiscal_attempts"] = std::isfinite(attempts) && std::fabs(attempts) < 9.0e15
                                   ? Json(static_cast<qint64>(std::trunc(attempts)))
                                   : Json(1);
}

QString waitingLine(qint64 total) {
    if (total <= 0) return QStringLiteral("Every sale is registered");
    return QString::number(total) +
           (total == 1 ? QStringLiteral(" sale") : QStringLiteral(" sales")) +
           QStringLiteral(" waiting for a TRA receipt");
}

QString receiptsLine(const VatSummary& summary) {
    const Json& counts = objectOf(summary, "fiscal_receipts");
    const Json& posted = field(counts, "posted");
    // The registered count opens the line even when it is missing, as "0". With 5 posted and 2
    // failed the untranslated line is "Receipts: 5 registered · 2 failed".
    QString line = trf(QStringLiteral("Receipts: :v1 registered"),
                       {posted.is_null() ? QStringLiteral("0") : toText(posted)});
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // "posted" is already at the front of the line, so it is skipped here and not shown twice.
        if (it.key() == "posted" || it.key() == "not_required" || it.key() == "none") continue;
        line +=
            QStringLiteral(" · ") + toText(it.value()) + u' ' + QString::fromStdString(it.key());
    }
    return line;
}

std::optional<QString> taxNumbersLine(const VatSummary& summary) {
    const Json& tin = field(summary, "tin");
    // Without a TIN the whole line is dropped, even if there is a VRN.
    if (tin.is_null()) return std::nullopt;
    const Json& vrn = field(summary, "vrn");
    return trf(QStringLiteral("TIN :v1   VRN :v2"),
               {toText(tin), vrn.is_null() ? QStringLiteral("-") : toText(vrn)});
}

// The label "Failed" with a count of 3 gives "Retry all failed (3)"; an empty label gives "Retry
// all (3)".
QString retryAllLabel(const QString& filterLabel, int count) {
    QString label = QStringLiteral("Retry all");
    if (!filterLabel.isEmpty()) label += u' ' + filterLabel.toLower();
    return label + QStringLiteral(" (") + QString::number(count) + u')';
}

}  // namespace norix
