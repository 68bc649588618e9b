// The names of the navigator's routes that shared views open. A view in
// app/widgets never builds a screen itself: it asks the navigator for the
// route, and the root view registers each route with the screen it builds
// (NorixApp::routeTable), so widgets stay free of the screens above them.
#pragma once

#include <QString>

namespace norix::routes {

inline const QString kNotifications = QStringLiteral("/notifications");
inline const QString kPendingSales = QStringLiteral("/pending-sales");
inline const QString kWaitingChanges = QStringLiteral("/waiting-changes");

}  // namespace norix::routes
