// The back-end calls of the supplier portal under plain names; each read is
// one GET through ApiService::request, fails as that does, and counts as no
// connection (NetworkUnavailable) once SupplierLimits::portalRead has passed.
#pragma once

#include <qcoro/qcorotask.h>

#include <QtGlobal>

#include "app/services/json.h"

namespace norix {

class SupplierPortalApi {
  public:
    static QCoro::Task<Json> summary();
    static QCoro::Task<Json> orders();
    static QCoro::Task<Json> order(qint64 id);
    static QCoro::Task<Json> bills();
    static QCoro::Task<Json> payments();
    // POST "/auth/logout" with no body, waited for at most
    // SupplierLimits::logout; any 2xx answer is success.
    static QCoro::Task<> logout();
};

}  // namespace norix
