// Buying more of one product from wherever it is shown (the product list's
// "Restock"): the restock sheet over the calling screen, and the record
// purchase screen when the user buys several products.
#pragma once

#include <qcoro/qcorotask.h>

#include "app/services/json.h"

class QWidget;

namespace norix {

// True when a purchase was saved, once the sheet and what follows it are done.
QCoro::Task<bool> restockProduct(QWidget* context, Json product);

}  // namespace norix
