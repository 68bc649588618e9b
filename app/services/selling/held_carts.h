// Sales put aside ("held") and taken up again ("recalled"). A held cart is kept
// on the back-end; when the back-end cannot be reached it is kept on the device
// in the preference "held_carts_local", newest first.
//
// The device list is shared by every business that signs in on the device:
// each cart carries the "tenant_id" of the user who held it, and only the
// current business's carts (and carts stored before businesses were told
// apart) are listed, recalled or removed. The writers rewrite the whole stored
// list and carry every other element over unchanged, also elements that cannot
// be read; stored text that is not a JSON list is copied to
// "held_carts_local_unreadable" before anything replaces it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/services/json.h"
#include "app/services/selling/cart_store.h"

namespace norix {

// A held cart record of the wrong shape (an id or customer that is not a
// whole number, a total that is not a number, a line that is not an object).
class HeldCartFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The device list could not be written: nothing was held or removed.
class HeldCartStoreError : public std::runtime_error {
  public:
    static constexpr const char* kText = "The held carts on this device could not be saved.";
    HeldCartStoreError() : std::runtime_error(kText) {}
};

struct HeldCart {
    std::optional<qint64> id;  // the back-end's id; none for a cart on the device
    QString localId;           // "server-" + id, or "local-" + microseconds since 1970
    std::optional<QString> label;
    std::optional<qint64> customerId;
    std::optional<QString> customerName;
    std::optional<QString> userName;  // who held it (back-end carts only)
    CartLines items;
    double total = 0;
    QDateTime createdAt;  // local time
    // The business a device cart was held for; none for back-end carts and for
    // device carts stored without one.
    std::optional<QString> tenantId;

    // Both raise HeldCartFormatError for a record of the wrong shape.
    static HeldCart fromServer(const Json& record);
    static HeldCart fromLocal(const Json& record);
    Json toLocalJson() const;
    // The sum of price x qty of the lines.
    static double totalOf(const CartLines& lines);
};

struct HeldCartList {
    std::vector<HeldCart> carts;  // the device's first, then the back-end's
    bool serverReached = false;
};

// The product record of a product id, when the till has it loaded.
using ProductLookup = std::function<std::optional<Json>(const Json& productId)>;

class HeldCarts {
  public:
    static inline const QString kLocalKey = QStringLiteral("held_carts_local");
    static inline const QString kUnreadableKey = QStringLiteral("held_carts_local_unreadable");

    // True when the back-end took the cart; false when, without a connection
    // or an answer within 15 seconds, it was kept on the device. Any other
    // failure reaches the caller, as does HeldCartStoreError. A hold the
    // back-end takes after the 15 seconds removes its device copy again and
    // then runs `heldLate`.
    static QCoro::Task<bool> hold(CartLines lines, std::optional<qint64> customerId,
                                  std::function<void()> heldLate = {});
    // Never fails: without an answer of the back-end only the device carts.
    static QCoro::Task<HeldCartList> all();
    // The cart to load into the till. A device cart is taken out of the device
    // list; a back-end cart is recalled there, and each of its lines takes the
    // list price and price rules of its unit from `products` when the product
    // is found, so it is repriced like any other line. The back-end gets 15
    // seconds, then the wait ends with NetworkUnavailable; a recall that
    // still succeeds later keeps the cart on the device, so it is not lost.
    static QCoro::Task<HeldCart> recall(HeldCart cart, ProductLookup products = {});
    // A back-end cart's removal gets 15 seconds, then NetworkUnavailable.
    static QCoro::Task<> discard(HeldCart cart);

    // The current business's device carts that can be read.
    static QCoro::Task<std::vector<HeldCart>> local();
    // Puts the cart first in the device list (stamped with the current
    // business when it has none).
    static QCoro::Task<> saveLocal(HeldCart cart);
    // Removes every device cart of the current business with that local id.
    static QCoro::Task<> removeLocal(QString localId);
    // Makes `list` the current business's device carts.
    static QCoro::Task<> write(std::vector<HeldCart> list);

    // The failure means the back-end could not be reached (or did not answer
    // in time).
    static bool isOffline(const std::exception& failure);
    // The items of the hold request.
    static Json itemsBody(const CartLines& lines);
    // The signed-in user's "tenant_id" as text, "0" without one.
    static QString currentTenant();
    // The list price and rules of the line's unit, taken from the product
    // record; false (line unchanged) when the unit is not found.
    static bool attachUnitPrices(CartLine& line, const Json& product);
};

}  // namespace norix
