// Keeps one business's catalogue from showing to another: when a user of a
// different business signs in on this device, the local catalogue is emptied
// before the new session is stored. The preference "cache_tenant_id" holds the
// business whose data the catalogue holds.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

#include "app/services/json.h"

namespace norix {

class TenantCache {
  public:
    // Run at sign-in before the new token is stored. `tenantId` is the user
    // record's "tenant_id" (null when missing); anything but a whole number
    // counts as 0. A stored id that differs empties the live cart
    // (CartStore::clear), runs `clearer` and waits for it
    // before the new id is stored; a failure of the clearer reaches the caller
    // and leaves the stored id as it was.
    static QCoro::Task<> switchTo(Json tenantId);

    // Empties the local catalogue (the offline database fills it).
    static std::function<QCoro::Task<>()> clearer;

    static void resetForTests();
};

}  // namespace norix
