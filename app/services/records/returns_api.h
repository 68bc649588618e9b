// The back-end calls of returns: the list, a new return and the decision on
// one. Each goes through ApiService::request and fails as it does.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "app/services/json.h"

namespace norix {

class ReturnsApi {
  public:
    // GET /returns: the reply.
    static QCoro::Task<Json> list();
    // POST /returns with the body.
    static QCoro::Task<> create(Json body);
    // POST /returns/{id}/approve or /reject; the id is one escaped path
    // segment, so a hostile id never reaches another path.
    static QCoro::Task<> decide(QString id, QString action);
    static QString decisionPath(const QString& id, const QString& action);
};

}  // namespace norix
