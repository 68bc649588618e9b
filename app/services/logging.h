// The log categories of the services, one each, so that QT_LOGGING_RULES
// turns one area on or off ("norix.api.debug=true"). A log line names what
// failed and why; never a secret, a token, a password or a whole answer body.
#pragma once

#include <QLoggingCategory>

namespace norix {

Q_DECLARE_LOGGING_CATEGORY(lcApi)        // norix.api: the server client
Q_DECLARE_LOGGING_CATEGORY(lcSession)    // norix.session: the signed-in user
Q_DECLARE_LOGGING_CATEGORY(lcSecure)     // norix.secure: the secure store
Q_DECLARE_LOGGING_CATEGORY(lcLang)       // norix.lang: translation
Q_DECLARE_LOGGING_CATEGORY(lcTheme)      // norix.theme: theme and brand colour
Q_DECLARE_LOGGING_CATEGORY(lcPrefs)      // norix.prefs: preferences and display settings
Q_DECLARE_LOGGING_CATEGORY(lcTenant)     // norix.tenant: the tenant cache guard
Q_DECLARE_LOGGING_CATEGORY(lcTasks)      // norix.tasks: tasks nobody awaits
Q_DECLARE_LOGGING_CATEGORY(lcScanQueue)  // norix.scanning: the scanned-document queue

}  // namespace norix
