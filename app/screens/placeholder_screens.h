// Screens of areas that are still to come. Each is built with no arguments,
// like the real screen that will take its name, so routes, tabs and menu
// entries can point at them now; each area replaces its entries here with
// real screens as it lands.
#pragma once

#include <functional>
#include <utility>

#include "app/screens/placeholder_screen.h"

#define NORIX_PLACEHOLDER_SCREEN(Name, title)                                         \
    class Name : public PlaceholderScreen {                                           \
      public:                                                                         \
        explicit Name(QWidget* parent = nullptr) : PlaceholderScreen(title, parent) { \
            setObjectName(QStringLiteral(#Name));                                     \
        }                                                                             \
    };

namespace norix {

// Products and stock.

// Purchasing and suppliers.

// Document scanning.
NORIX_PLACEHOLDER_SCREEN(SmartScanScreen, "SmartScan")
NORIX_PLACEHOLDER_SCREEN(ScanScreen, "Scan Document")

// Users, staff and payroll.
NORIX_PLACEHOLDER_SCREEN(MyWorkScreen, "My work")
NORIX_PLACEHOLDER_SCREEN(TeamScreen, "Team")
NORIX_PLACEHOLDER_SCREEN(UsersScreen, "Users")
NORIX_PLACEHOLDER_SCREEN(UserProfileScreen, "Profile")

// Field forms and deliveries.
NORIX_PLACEHOLDER_SCREEN(DeliveriesScreen, "Deliveries")
NORIX_PLACEHOLDER_SCREEN(FieldOverviewScreen, "NORIX Field")

// Management and administration.
NORIX_PLACEHOLDER_SCREEN(ManagementDashboardScreen, "Dashboard")
NORIX_PLACEHOLDER_SCREEN(AdminReportsScreen, "Reports")

}  // namespace norix

#undef NORIX_PLACEHOLDER_SCREEN
