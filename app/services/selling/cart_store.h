// The till's one live cart, shared by the sale screen, the checkout and the
// sales history (which turns a quotation back into a sale).
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "app/services/json.h"

namespace norix {

// One line of the cart, an object with the keys product_id, name, price,
// qty and, when a unit was chosen, retail, rules, uom_id and uom_name.
using CartLine = Json;
using CartLines = std::vector<CartLine>;

class CartStore {
  public:
    // The lines. Made once and never replaced: screens change its elements
    // in place.
    static CartLines& items();
    // The quotation being turned into a sale, sent by the checkout.
    static std::optional<qint64>& quoteId();
    // The customer of a recalled held cart, preselected by the checkout.
    static std::optional<qint64>& customerId();

    // The checkout's reference for this cart, one for a sale (false) and one
    // for a quotation (true); empty until the checkout draws it.
    static QString& clientRef(bool quotation);

    // Empties the lines and forgets both ids and both references.
    static void clear();
};

}  // namespace norix
