// Expenses: the options of accounts (kept on the device per business, so an
// expense can be recorded with no connection), the record sent or queued,
// and reading the typed amount.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <optional>

#include "app/services/json.h"

namespace norix {

struct ExpenseRecord {
    QString clientRef;
    double amount = 0;
    qint64 expenseAccountId = 0;
    qint64 paidFromAccountId = 0;
    QString note;  // trimmed
    QString date;  // yyyy-MM-dd on the device's clock

    // The body of POST /expenses, keys in the back-end's order.
    Json toJson() const;
};

class Expenses {
  public:
    // GET /expenses/options is given up after this long; the stored options
    // are used instead.
    static constexpr std::chrono::seconds kOptionsLimit{15};

    // "expense_options:" + the signed-in user's tenant id ("0" without one).
    static QString cacheKey();

    // The options: a fresh reply (stored for later, a failed write passed
    // over), else what is stored when the request fails in any way; none
    // when neither (stored text that is no JSON object counts as none).
    static QCoro::Task<std::optional<Json>> loadOptions();

    // "Expense: Rent · TSh 1500": the amount rounded, no separators.
    static QString summary(const QString& accountName, double amount);

    // Today on the device's clock as yyyy-MM-dd.
    static QString today();
};

}  // namespace norix
