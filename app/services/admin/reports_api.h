// The back-end's business reports that the administration screens and the
// dashboard read: every shop's figures and the statement of profit and loss.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "app/services/json.h"

namespace norix {

class ReportsApi {
  public:
    // GET "/reports/branches": {"shops", "totals", "outstanding_debt"}.
    static QCoro::Task<Json> branches();
    // GET "/reports/profit-loss" with "from" and "to", each only when given.
    static QCoro::Task<Json> profitLoss(std::optional<QString> from = std::nullopt,
                                        std::optional<QString> to = std::nullopt);
};

}  // namespace norix
