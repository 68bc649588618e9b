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

QString& CartStore::clientRef(bool quotation) {
    static QString refs[2];
    return refs[quotation ? 1 : 0];
}

void CartStore::clear() {
    clientRef(false).clear();
    clientRef(true).clear();
    items().clear();
    quoteId().reset();
    customerId().reset();
}

}  // namespace norix
