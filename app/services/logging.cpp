/*
 * Defines the logging categories that the services write to; a qCInfo or qCWarning line is put
 * together only while its category is enabled.
 */
#include "app/services/logging.h"

namespace norix {

Q_LOGGING_CATEGORY(lcApi, "norix.api")
Q_LOGGING_CATEGORY(lcSession, "norix.session")
Q_LOGGING_CATEGORY(lcSecure, "norix.secure")
Q_LOGGING_CATEGORY(lcLang, "norix.lang")
Q_LOGGING_CATEGORY(lcTheme, "norix.theme")
Q_LOGGING_CATEGORY(lcPrefs, "norix.prefs")
Q_LOGGING_CATEGORY(lcTenant, "norix.tenant")
Q_LOGGING_CATEGORY(lcTasks, "norix.tasks")
Q_LOGGING_CATEGORY(lcScanQueue, "norix.scanning")

}  // namespace norix
