// Purchase orders as the back-end sends them, read loosely (a missing key
// reads as absent), and the calls that list, approve and receive them.
//
// An order (`PurchaseOrderRecord`): "id", "po_no", "reference", "supplier",
// "total", "status", "can_receive", "items", "created_at". A line
// (`PurchaseOrderLine`): "id", "name", "qty_ordered", "qty_received", "unit",
// "unit_cost", "conversion_factor", "base_unit".
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QString>
#include <chrono>
#include <map>
#include <optional>

#include "app/services/json.h"

namespace norix {

using PurchaseOrderRecord = Json;
using PurchaseOrderLine = Json;

namespace po {

// Figures of orders: a whole number without decimals (1200), else exactly two
// (1234.50); no thousands separators; a minus sign kept.
QString n(double value);

// The chip colour of a status word: orange while open, blue approved, green
// received, red cancelled, grey for any other word.
QColor statusColour(const QString& status);

// The rows of GET /purchase-orders: "data" unless absent or null, else
// "rows", else none.
Json orderRows(Json reply);

// True when the user holds "purchase.create" and the order is neither a
// draft nor cancelled.
bool canRepeat(const PurchaseOrderRecord& order);

// Only the value true counts.
bool canReceive(const PurchaseOrderRecord& order);
bool isApprovable(const PurchaseOrderRecord& order);  // "draft" or "pending"

// The order's title in a list: "po_no", then " · " and the reference when
// there is one.
QString orderTitle(const PurchaseOrderRecord& order);

// The quantity still to arrive, for the arrived-now field: "0" when nothing
// is open; else with two decimals at most as `n` writes it, or up to four
// when two would leave a remainder open for ever (one third: 0.3333).
QString openQuantityText(const PurchaseOrderLine& line);

// An arrived-now text as sent: "," and surrounding blanks removed, so
// "1,500" arrives as "1500"; anything else as typed ("0" and empty too).
QString arrivedText(const QString& typed);

// The body of POST /purchase-orders/{id}/receive, every key present.
Json receiveBody(qint64 warehouseId, const QString& reference, const QString& token,
                 const std::map<qint64, QString>& arrived);

}  // namespace po

class PurchaseOrdersApi {
  public:
    // Each read and the approval are given up after this long and count as no
    // connection (NetworkUnavailable); a receipt waits for its answer (up to
    // the stall limit).
    static constexpr std::chrono::seconds kLimit{30};

    static QCoro::Task<Json> list();
    static QCoro::Task<Json> order(qint64 id);
    static QCoro::Task<Json> stores();
    static QCoro::Task<Json> approve(qint64 id);
    static QCoro::Task<Json> receive(qint64 id, Json body);
};

}  // namespace norix
