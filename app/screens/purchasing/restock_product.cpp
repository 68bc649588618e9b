#include "app/screens/purchasing/restock_product.h"

namespace norix {

// Nothing can be bought here yet, so nothing is ever saved.
QCoro::Task<bool> restockProduct(QWidget* /*context*/, Json /*product*/) {
    co_return false;
}

}  // namespace norix
