// What the people screens share: how a failure reads, a write whose every
// 2xx answer is done, and the refresh key.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <exception>
#include <functional>

#include "app/services/json.h"

class QWidget;

namespace norix::staff {

// An ApiException's message; "No connection" for every failure that did not
// come back as a refusal.
QString failureText(const std::exception& e);
// The back-end refused the request (an ApiException that was answered).
bool refused(const std::exception& e);

// A write whose answer is read only for its "message": any 2xx answer is
// done, also one that is empty or not a JSON object (then an empty object).
QCoro::Task<Json> accepted(QCoro::Task<Json> request);

// The answer's "message", else `fallback`.
QString messageOr(const Json& answer, const QString& fallback);

// F5 on the view (and its children) runs `refresh`.
void addRefreshKey(QWidget* view, std::function<void()> refresh);

}  // namespace norix::staff
