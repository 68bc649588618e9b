// Posting a checked sale: the body, the supervisor approval loop, the offline
// rules and the queue, and the receipt records. The checkout dialog fixes the
// sale in a `SaleAttempt` once its checks pass, and everything after that
// reads only the attempt, so a change to the dialog's boxes while a post runs
// can never change what is posted, queued or printed.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/services/json.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/selling/checkout_model.h"
#include "app/services/selling/receipt_record.h"

namespace norix {

// The sale as it was when the checks passed.
struct SaleAttempt {
    Json lines = Json::array();  // copies of the cart lines
    bool selling = true;         // false for a quotation
    QString method = QStringLiteral("cash");
    std::optional<qint64> customerId;
    QString customerName = QStringLiteral("Walk-in");
    double total = 0;     // before discount
    double discount = 0;  // shillings
    Json payments = Json::array();
    std::optional<qint64> quoteId;
    QString clientRef;
    QString lipaProvider;  // the provider in force
    QString lipaPhone;
    QString lipaNetwork = QStringLiteral("Mpesa");
    bool mayDiscount = false;  // the user holds "sales.discount"

    double grandTotal() const { return total - discount; }
    bool paidWithLipa() const;
    bool paidWithCash() const;
};

// The reference each kind of checkout of the live cart sends: one for a sale
// and one for a quotation, drawn on first use, kept on every retry, renewed
// when the cart is emptied or replaced and after the back-end accepted it.
QString cartClientRef(bool quotation);

// The sale as it goes out, less its reference and approval: two tries of one
// sale compare equal exactly when they would book the same.
Json saleAsSent(const SaleAttempt& sale);
// True when the cart's reference of the sale's kind was last sent with a
// different sale whose outcome is unknown: posting this one under it would
// be answered with the earlier booking. It then needs a new reference.
bool changedSinceUnknownTry(const SaleAttempt& sale);

// The body's "items": product_id, qty, unit_price and uom_id when present.
Json bodyItems(const Json& lines);
// The online body with the given approval.
Json onlineBody(const SaleAttempt& sale, const std::optional<Json>& approval);
// The body of a sale saved on the device. "quote_id" stays, so the upload
// converts the quotation.
Json offlineBody(const SaleAttempt& sale);
QueuedSale queuedSale(const SaleAttempt& sale, const QString& soldAt);

// The first offline rule that refuses the sale, with its notice.
std::optional<QString> offlineRefusal(const SaleAttempt& sale, bool approvalGiven);

// `lipaStatus` is what the Lipa Namba dialog returned, none without one.
ReceiptRecord receiptFrom(const SaleAttempt& sale, const Json& answer,
                          const std::optional<QString>& lipaStatus);
ReceiptRecord offlineReceipt(const SaleAttempt& sale, const QString& soldAt);

// What the back-end may hold under the reference after an attempt.
enum class SentTrace {
    Untouched,      // nothing learnt: not sent, or an answer that says nothing of it
    MaybeBooked,    // sent and no readable answer: it may have been booked
    BookedNothing,  // refused by the back-end: nothing is booked under it
    Kept,           // booked, or saved in the device's queue under it
};

// How an attempt ended.
struct PostOutcome {
    enum class Kind {
        Posted,    // the back-end booked it; `answer` holds its reply
        Declined,  // the supervisor dialog gave nothing
        Refused,   // an offline rule refused it; `message` (6 s)
        Queued,    // saved on the device; `receipt` is the offline receipt
        Failed,    // any other failure; `message` (4 s)
    };
    Kind kind = Kind::Failed;
    Json answer;
    ReceiptRecord receipt;
    QString message;
    SentTrace trace = SentTrace::Untouched;
};

// Writes an attempt's trace beside the cart's reference, when the reference
// is still the cart's: a sale that may have been booked fixes the reference to
// it, a refusal frees it, and a sale kept renews it.
void keepTrace(const SaleAttempt& sale, const PostOutcome& outcome);

// Gives the approval record {"email", "pin"} or nothing, shown with the
// server's message.
using SupervisorAsk = std::function<QCoro::Task<std::optional<Json>>(QString)>;

// Posts the sale, asks the supervisor whenever the back-end wants one and
// reposts with the same reference; with no connection applies the offline
// rules and, when none refuses, waits until the sale is written to the queue.
QCoro::Task<PostOutcome> postSale(SaleAttempt sale, SupervisorAsk ask);

}  // namespace norix

namespace norix {

// Lowers the "stock_level" of the loaded products by the sold lines, in base
// units and never below 0. Lines whose product is not loaded, and products
// without a stock figure, change nothing. Gives each changed product's id and
// new stock, for the local catalogue.
std::vector<std::pair<Json, double>> soldFromStock(std::vector<Json>& products, const Json& lines);

}  // namespace norix
