// The sign-in screen's choice of one business, for an account that belongs
// to several: one entry per business, named as the server names it. Element
// keys: the dialog "business-choice", "business-" + tenant id per entry.
#pragma once

#include <qcoro/qcorotask.h>

#include <QtGlobal>
#include <optional>

#include "app/services/json.h"

class QWidget;

namespace norix {

// The chosen business's tenant id, or nothing when the choice was dismissed
// (or its parent went away).
QCoro::Task<std::optional<qint64>> chooseBusinessDialog(QWidget* parent, Json businesses);

}  // namespace norix
