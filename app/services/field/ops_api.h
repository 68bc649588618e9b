// The back-end calls of the delivery and shift screens under plain names.
// Each builds a path and, where needed, a body or query and makes one call of
// ApiService::request: nothing is cached, retried or queued, and every failure
// reaches the caller as ApiService::request raises it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QtGlobal>
#include <optional>

#include "app/services/json.h"

namespace norix {

class OpsApi {
  public:
    // Deliveries.
    static QCoro::Task<Json> deliveries(std::optional<QString> status = std::nullopt);
    static QCoro::Task<Json> delivery(qint64 id);
    // The "data" list of the answer; an empty list without one.
    static QCoro::Task<Json> drivers();
    static QCoro::Task<Json> recentInvoices();
    static QCoro::Task<Json> createDelivery(Json delivery);
    static QCoro::Task<Json> packDelivery(qint64 id);
    static QCoro::Task<Json> remitDelivery(qint64 id);
    static QCoro::Task<Json> rescheduleDelivery(qint64 id);
    static QCoro::Task<Json> assignDriver(qint64 id, qint64 driverId);
    static QCoro::Task<Json> setDeliveryStatus(qint64 id, QString status,
                                               std::optional<QString> reason = std::nullopt);
    static QCoro::Task<Json> deliveryProof(qint64 id, QString recipientName, QString signature);
    static QCoro::Task<Json> collectDelivery(qint64 id, QString method, QString reference,
                                             double amount);

    // Shifts.
    static QCoro::Task<Json> currentShift();
    static QCoro::Task<Json> shifts(std::optional<QString> status = std::nullopt);
    static QCoro::Task<Json> shift(qint64 id);
    static QCoro::Task<Json> openShift(double openingCash);
    // clientRef is sent as "client_ref": the back-end keeps one drop per
    // reference, so a drop sent again after a lost answer is not booked twice.
    static QCoro::Task<Json> cashDrop(qint64 id, QString reason, double amount, QString clientRef);
    static QCoro::Task<Json> closeShift(qint64 id, double countedCash);
    static QCoro::Task<Json> reconcileShift(qint64 id, QString notes);
};

}  // namespace norix
