// Where a user lands after the splash or a sign-in.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

namespace norix {

// The navigator route whose screen is chosen when the route is built, so the
// choice follows the session as it is at that moment.
inline const QString kHomeRoute = QStringLiteral("home");

// Not signed in: the sign-in screen; a supplier account: its portal (even
// when its record also asks for set-up); a record asking for set-up: the
// set-up wizard; everyone else: the main shell.
QWidget* buildHomeScreen();
// The same choice for a user known to be signed in (after a sign-in).
QWidget* buildSignedInHome();

// Signed in means a token and a saved user record. Reads both again, throws
// away a token that has no user record, and gives the route that replaces the
// splash: always kHomeRoute, which builds the sign-in screen when the user is
// not signed in.
QCoro::Task<QString> chooseSplashRoute();

}  // namespace norix
