// The sheet that asks in which unit a product is sold. It rises from the
// bottom of the window, lists the units with their stock and retail price, and
// gives the unit tapped, or nothing when it is closed otherwise.
//
// Element keys: "pack-picker" (the sheet), "pack-picker-title",
// "pack-picker-hint", and for the unit at position i (from 0) "pack-option-i"
// with its "pack-option-i-label", "pack-option-i-stock" and
// "pack-option-i-price".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "app/services/selling/packs.h"

class QWidget;

namespace norix {

// `stock` is the product's stock in base units; without it no stock lines are
// shown.
QCoro::Task<std::optional<PackOption>> showPackPicker(QWidget* context, PackList options,
                                                      QString productName,
                                                      std::optional<double> stock);

}  // namespace norix
