// The back-end calls of recording a purchase, shared by the record purchase
// screen and the restock sheet, and the one reading of numbers typed there.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <optional>

#include "app/services/api_service.h"
#include "app/services/json.h"

namespace norix {

class PurchaseApi {
  public:
    // A start that has not answered within this limit fails as no
    // connection, so the form leaves busy; the request itself is not
    // withdrawn.
    static constexpr std::chrono::seconds kStartLimit{30};

    // GET "/purchases/options".
    static QCoro::Task<Json> options();
    // GET "/purchases/start" with the query given, within kStartLimit.
    static QCoro::Task<Json> start(QueryValues query);
    // GET "/purchases/lookup" with "q" and, when given, "warehouse_id".
    static QCoro::Task<Json> lookup(QString text, std::optional<qint64> shopId);
    // POST "/purchases/quick", waiting for its answer: only the stall limit
    // ends it.
    static QCoro::Task<Json> quick(Json body);
};

// A number typed in a purchase: every "," removed, surrounding blanks
// ignored; none when empty, unreadable, NaN, infinite or out of range.
std::optional<double> purchaseNumber(const QString& text);

}  // namespace norix
