/*
 * Reads the supplier portal's pages and signs the user out. Each read only builds its path and
 * passes through getPath, which sets the method and the shared time limit; logout goes through
 * sendAccepted instead, because its answer is not read.
 */
#include "app/services/purchasing/supplier_portal_api.h"

#include "app/services/api_service.h"
#include "app/services/purchasing/supplier_calls.h"

namespace norix {

namespace {

// The path is taken by value, so it stays alive in this coroutine while the request is awaited.
QCoro::Task<Json> getPath(QString path) {
    const QString method = QStringLiteral("GET");
    const std::chrono::milliseconds limit = SupplierLimits::portalRead;
    co_return co_await requestWaitingAtMost(method, path, std::nullopt, limit);
}

}  // namespace

QCoro::Task<Json> SupplierPortalApi::summary() {
    const QString path = QStringLiteral("/supplier-portal");
    co_return co_await getPath(path);
}

QCoro::Task<Json> SupplierPortalApi::orders() {
    const QString path = QStringLiteral("/supplier-portal/orders");
    co_return co_await getPath(path);
}

QCoro::Task<Json> SupplierPortalApi::order(qint64 id) {
    const QString path = QStringLiteral("/supplier-portal/orders/") + QString::number(id);
    co_return co_await getPath(path);
}

QCoro::Task<Json> SupplierPortalApi::bills() {
    const QString path = QStringLiteral("/supplier-portal/bills");
    co_return co_await getPath(path);
}

QCoro::Task<Json> SupplierPortalApi::payments() {
    const QString path = QStringLiteral("/supplier-portal/payments");
    co_return co_await getPath(path);
}

QCoro::Task<> SupplierPortalApi::logout() {
    const QString method = QStringLiteral("POST");
    const QString path = QStringLiteral("/auth/logout");
    // Converts the limit from seconds to the milliseconds sendAccepted takes.
    const std::chrono::milliseconds limit = SupplierLimits::logout;
    co_await sendAccepted(method, path, std::nullopt, limit);
}

}  // namespace norix
