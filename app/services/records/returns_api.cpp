/*
 * Sends the requests for returns; create and decide wait for the answer and drop it, so their
 * callers learn of a failure only through the exception.
 */
#include "app/services/records/returns_api.h"

#include <QUrl>

#include "app/services/api_service.h"

namespace norix {

QCoro::Task<Json> ReturnsApi::list() {
    co_return co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/returns"));
}

QCoro::Task<> ReturnsApi::create(Json body) {
    co_await ApiService::request(QStringLiteral("POST"), QStringLiteral("/returns"),
                                 std::move(body));
}

QString ReturnsApi::decisionPath(const QString& id, const QString& action) {
    // Escaping turns "/" into "%2F", so the id "a/b" with "approve" gives
    // "/returns/a%2Fb/approve". The action is added as it stands.
    return QStringLiteral("/returns/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
           QLatin1Char('/') + action;
}

QCoro::Task<> ReturnsApi::decide(QString id, QString action) {
    co_await ApiService::request(QStringLiteral("POST"), decisionPath(id, action));
}

}  // namespace norix
