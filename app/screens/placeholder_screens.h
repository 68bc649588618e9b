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

// Field forms and deliveries.
NORIX_PLACEHOLDER_SCREEN(DeliveriesScreen, "Deliveries")
NORIX_PLACEHOLDER_SCREEN(FieldOverviewScreen, "NORIX Field")

}  // namespace norix

#undef NORIX_PLACEHOLDER_SCREEN
