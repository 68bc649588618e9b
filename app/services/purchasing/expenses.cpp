/*
 * Supplies the expense form with its account options, the request body and the texts it shows.
 * Loading asks the server first and refreshes the stored copy on success; on failure it falls back
 * to that copy, which is kept under a key scoped to the signed-in user's business.
 */
#include "app/services/purchasing/expenses.h"

#include <QDate>
#include <cmath>
#include <exception>

#include "app/services/api_service.h"
#include "app/services/lang.h"
#include "app/services/logging.h"
#include "app/services/offline/queue_store.h"
#include "app/services/secure_store.h"

namespace norix {

Json ExpenseRecord::toJson() const {
    Json j = Json::object();
    j["client_ref"] = clientRef.toStdString();
    j["amount"] = amount;
    j["expense_account_id"] = expenseAccountId;
    j["paid_from_account_id"] = paidFromAccountId;
    j["note"] = note.toStdString();
    j["date"] = date.toStdString();
    return j;
}

QString Expenses::cacheKey() {
    return QueueStore::scopedKey(QStringLiteral("expense_options"));
}

QCoro::Task<std::optional<Json>> Expenses::loadOptions() {
    // Taken before the wait, so the reply is stored under the key that was in force when it was
    // asked for.
    const QString key = cacheKey();
    // The fallback must await the store, and C++ allows no co_await inside a catch block, so the
    // handler only logs and this flag picks the path afterwards.
    bool fresh = false;
    Json reply;
    try {
        reply = co_await ApiService::requestWithin(QStringLiteral("GET"),
                                                   QStringLiteral("/expenses/options"),
                                                   std::nullopt, kOptionsLimit);
        fresh = true;
    } catch (const std::exception& e) {
        qCInfo(lcApi).noquote() << "expense options not loaded, using the stored ones:" << e.what();
    }
    if (fresh) {
        try {
            co_await SecureStore::write(key, toJsonString(reply));
        } catch (const std::exception& e) {
            // The fresh reply still serves this screen; only the next
            // offline visit misses it.
            qCWarning(lcApi).noquote() << "expense options not stored:" << e.what();
        }
        co_return reply;
    }
    const std::optional<QString> stored = co_await SecureStore::read(key);
    if (!stored) co_return std::nullopt;
    std::optional<Json> decoded = parseJson(*stored);
    if (!decoded || !decoded->is_object()) co_return std::nullopt;
    co_return decoded;
}

// Halves round away from zero: 1499.5 shows as 1500.
QString Expenses::summary(const QString& accountName, double amount) {
    return norix::tr(QStringLiteral("Expense")) + QStringLiteral(": ") + accountName +
           QStringLiteral(" · TSh ") + QString::number(std::round(amount), 'f', 0);
}

QString Expenses::today() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace norix
