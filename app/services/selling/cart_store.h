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
    // in place and then call `edited`.
    static CartLines& items();
    // The quotation being turned into a sale, sent by the checkout.
    static std::optional<qint64>& quoteId();
    // The customer of a recalled held cart, preselected by the checkout.
    static std::optional<qint64>& customerId();

    // The checkout's reference for this cart, one for a sale (false) and one
    // for a quotation (true); empty until the checkout draws it.
    static QString& clientRef(bool quotation);
    // The sale last sent under that reference whose outcome is unknown (no
    // answer, a time-out, a server error, an answer that could not be read):
    // the back-end may have booked it, so the reference now belongs to that
    // sale alone. Nothing when no such try was made.
    static std::optional<Json>& sentSale(bool quotation);

    // A new sale: both references are dropped (the next checkout draws new
    // ones) and what was sent under them is forgotten.
    static void renewReferences();
    static void renewReference(bool quotation);

    // After the lines were changed in place: a cart that became empty is
    // a new sale, whatever is rung up next.
    static void edited();

    // Empties the lines, forgets both ids and renews both references. Every
    // replacement of the lines (a recall, a quotation made into a sale)
    // starts from here.
    static void clear();
};

}  // namespace norix
