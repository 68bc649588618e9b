// One product by a scanned or typed code, from the back-end within a time
// limit, else from the local catalogue.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <optional>

#include "app/services/json.h"

namespace norix {

// A product record the till can sell: an object with an id, a number or a
// text that is not blank. A record without one is no product: it is not
// found, never a nameless line.
bool hasProductId(const Json& product);

class CodeLookup {
  public:
    // The back-end's lookup gives up after this; the local catalogue follows.
    static constexpr std::chrono::milliseconds kLimit{5000};

    // The product of GET "/products/barcode/<code>": the answer's "data", or
    // the answer itself when it carries an "id". None when the back-end has
    // no such product, gives one without an id, fails, or does not answer
    // within `limit`.
    static QCoro::Task<std::optional<Json>> fromBackend(QString code,
                                                        std::chrono::milliseconds limit = kLimit);
    // The local catalogue's product of the code; a product found by a unit's
    // barcode carries "scanned_uom_id", that unit's id. None on a failure
    // and for a record without an id.
    static QCoro::Task<std::optional<Json>> fromDevice(QString code);
};

}  // namespace norix
