// The log category of the offline services ("norix.offline").
#pragma once

#include <QLoggingCategory>

namespace norix {
Q_DECLARE_LOGGING_CATEGORY(lcOffline)
}  // namespace norix
