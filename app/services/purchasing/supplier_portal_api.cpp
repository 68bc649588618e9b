#include "app/services/purchasing/supplier_portal_api.h"

#include "app/services/api_service.h"

namespace norix {

namespace {

QCoro::Task<Json> getPath(QString path) {
    const QString method = QStringLiteral("GET");
    co_return co_await ApiService::request(method, path);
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

}  // namespace norix
