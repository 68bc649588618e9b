// Fills the start sequence with the loaders of the services and installs the
// process-wide callbacks that reach the back-end and the navigation.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace norix {

// Fills every start step whose service exists, and the splash's choice of
// home route.
void installStartSteps();

// Where the session and the sign-in screen reach the offline lock: clearing
// the session forgets the PIN, a password sign-in resets it. A hook already
// filled is left as it is.
void installOfflineAccessHooks();

// The last start step: the language, theme and session-ended callbacks.
// Nothing before it can send to the back-end or navigate on a 401.
QCoro::Task<> installCallbacks();

// The bodies of the sending callbacks: PUT the change while a token exists,
// nothing without one; failures reach the caller.
QCoro::Task<> sendLocale(QString code);
QCoro::Task<> sendThemePreference(QString pref);

}  // namespace norix
