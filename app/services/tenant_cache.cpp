/*
 * Compares the business signing in with the stored one and, when they differ, empties the cart and
 * runs the clearer before storing the new id.
 */
#include "app/services/tenant_cache.h"

#include <QString>

#include "app/services/logging.h"
#include "app/services/preferences.h"
#include "app/services/selling/cart_store.h"

namespace norix {

std::function<QCoro::Task<>()> TenantCache::clearer;

namespace {
const QString kCacheTenantKey = QStringLiteral("cache_tenant_id");
}

QCoro::Task<> TenantCache::switchTo(Json tenantId) {
    bool whole = false;
    qint64 id = toText(tenantId).toLongLong(&whole);
    if (!whole) id = 0;

    const auto stored = Prefs::getInt(kCacheTenantKey);
    // With nothing stored yet, nothing is cleared; the id is only recorded below.
    if (stored && *stored != id) {
        // The other business's sale on the till goes with its catalogue.
        CartStore::clear();
        if (clearer) co_await clearer();
    }
    // Written last: if the clearer throws, the old id stays and the next switch clears again.
    if (!Prefs::setInt(kCacheTenantKey, id))
        qCWarning(lcTenant) << "could not store the catalogue's business";
}

void TenantCache::resetForTests() {
    clearer = nullptr;
}

}  // namespace norix
