// The back-end calls of the supplier portal under plain names; each is one
// GET through ApiService::request and fails as that does.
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
};

}  // namespace norix
