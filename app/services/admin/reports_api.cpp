/*
 * Fetches two reports as JSON and hands the request's result on unchanged; an exception from the
 * request reaches the awaiting caller. A date bound that is not given is left out of the query.
 */
#include "app/services/admin/reports_api.h"

#include "app/services/api_service.h"

namespace norix {

QCoro::Task<Json> ReportsApi::branches() {
    co_return co_await ApiService::request(QStringLiteral("GET"),
                                           QStringLiteral("/reports/branches"));
}

QCoro::Task<Json> ReportsApi::profitLoss(std::optional<QString> from, std::optional<QString> to) {
    QueryValues query;
    if (from) query.insert(QStringLiteral("from"), *from);
    if (to) query.insert(QStringLiteral("to"), *to);
    co_return co_await ApiService::request(
        QStringLiteral("GET"), QStringLiteral("/reports/profit-loss"), std::nullopt, query);
}

}  // namespace norix
