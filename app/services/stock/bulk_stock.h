// The bulk stock change: the sheet of one shop's products as the back-end
// gives it, the typed values read into rows, the two bodies (sent and queued)
// and the post that tells an acceptance from a refusal and from a line that
// is down.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "app/services/json.h"

namespace norix {

struct BulkProduct {
    qint64 id = 0;
    QString name;
    QString sku;
    double current = 0;
};

// GET /inventory/bulk-stock, read once into typed rows.
struct BulkStockSheet {
    // The shop the rows belong to: the reply's "shop" id, else the id asked
    // for. A change always goes to this shop.
    std::optional<qint64> shopId;
    std::vector<std::pair<qint64, QString>> shops;
    std::vector<BulkProduct> products;
    // Lower-cased name and sku of each product joined by a unit separator,
    // which no typed search holds, so one look finds either.
    std::vector<QString> searchTexts;
    // Index into products by id.
    QHash<qint64, int> byId;

    // Rows without a whole-number id are left out: a value typed for them
    // could not be told apart from another product's.
    static BulkStockSheet read(const Json& reply, std::optional<qint64> asked);
    int indexOf(qint64 id) const;
};

struct StockChangeRow {
    qint64 id = 0;
    QString name;
    double value = 0;
    double current = 0;
    double after = 0;
};

// Typed texts by product id.
using TypedValues = QHash<qint64, QString>;

// The rows of every product with a readable typed value (also those the
// search hides), in the sheet's order. "1,250" reads as 1250.
std::vector<StockChangeRow> changes(const BulkStockSheet& sheet, const TypedValues& typed,
                                    const QString& mode);

// The body of POST /inventory/bulk-stock.
Json bulkStockBody(std::optional<qint64> shopId, const QString& mode, const QString& reason,
                   const QString& ref, const std::vector<StockChangeRow>& rows);
// Its queued form: mode "change", "offline" true, each value the quantity to
// add (the typed value in mode "change", counted - current rounded to 4
// decimals in mode "set").
Json queuedStockBody(std::optional<qint64> shopId, const QString& mode, const QString& reason,
                     const QString& ref, const std::vector<StockChangeRow>& rows);
// "Stock change: Sugar 1kg" or "Stock change: 3 products" (translated).
QString stockChangeSummary(const std::vector<StockChangeRow>& rows);

// The products that pass the search, as indexes into the sheet. Each call
// that only lengthens the last search looks only at what that one found.
class BulkSearch {
  public:
    const std::vector<int>& filter(const BulkStockSheet& sheet, const QString& text);
    void reset() { last_.reset(); }

  private:
    struct Last {
        const BulkStockSheet* sheet = nullptr;
        std::size_t size = 0;
        QString needle;
        std::vector<int> rows;
    };
    std::optional<Last> last_;
    std::vector<int> scratch_;
};

// What a stock post came to.
struct StockPost {
    enum class Outcome { Accepted, Offline };
    Outcome outcome = Outcome::Accepted;
    // The answer's "message" when accepted (may be empty).
    QString message;
};

class StockApi {
  public:
    // POST /inventory/bulk-stock within the queue's post limit. Any 2xx answer
    // is accepted, also one without a JSON body. An ApiException below 500 is
    // raised; no connection, no answer within the limit or 500 and above give
    // Offline.
    static QCoro::Task<StockPost> post(Json body);
    // Queues the queued form under its reference (kind "stock").
    static QCoro::Task<> enqueue(Json queuedBody, QString summary);
};

}  // namespace norix
