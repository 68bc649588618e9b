// Opening the record purchase screen from other screens and waiting for it:
// empty, for one product, or filled with an earlier order's lines.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

class QWidget;

namespace norix {

struct QuickPurchaseArgs {
    std::optional<qint64> productId;
    // An earlier order's id as text, or "last" for the last order.
    std::optional<QString> repeat;
    // With repeat "last": whose last order.
    std::optional<qint64> supplierId;
};

// True only when the screen closed after a purchase was saved.
QCoro::Task<bool> openQuickPurchase(QWidget* context, QuickPurchaseArgs args);

}  // namespace norix
