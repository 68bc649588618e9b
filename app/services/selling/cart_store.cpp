/*
 * Holds the cart in function-local statics, made on first use and handed out by reference, so a
 * change through one caller is seen by the next. The reference and the sent sale are kept in
 * pairs, index 0 for a sale and 1 for a quotation, and renewReference clears both together.
 */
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

std::optional<Json>& CartStore::sentSale(bool quotation) {
    static std::optional<Json> sent[2];
    return sent[quotation ? 1 : 0];
}

void CartStore::renewReference(bool quotation) {
    clientRef(quotation).clear();
    sentSale(quotation).reset();
}

void CartStore::renewReferences() {
    renewReference(false);
    renewReference(true);
}

void CartStore::edited() {
    if (items().empty()) renewReferences();
}

void CartStore::clear() {
    items().clear();
    quoteId().reset();
    customerId().reset();
    renewReferences();
}

}  // namespace norix
