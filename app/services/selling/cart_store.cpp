#include "app/services/selling/cart_store.h"

namespace norix {

CartLines& CartStore::items() {
    static CartLines lines;
    return lines;
}

std::optional<qint64>& CartStore::quoteId() {
    static std::optional<qint64> id;
    return id;
}

std::optional<qint64>& CartStore::customerId() {
    static std::optional<qint64> id;
    return id;
}

void CartStore::clear() {
    items().clear();
    quoteId().reset();
    customerId().reset();
}

}  // namespace norix
