// Opening the record purchase screen from other screens and waiting for it:
// empty, for one product, or filled with an earlier order's lines.
#pragma once

#include <qcoro/qcorotask.h>

#include "app/screens/purchasing/quick_purchase_state.h"

class QWidget;

namespace norix {

// True only when the screen closed after a purchase was saved.
QCoro::Task<bool> openQuickPurchase(QWidget* context, QuickPurchaseArgs args);

}  // namespace norix
