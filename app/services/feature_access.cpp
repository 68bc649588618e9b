/*
 * Answers permission questions by asking Session on each call and caching nothing, so a result
 * holds only for the moment it is asked and needs asking again after the session changes.
 */
#include "app/services/feature_access.h"

#include "app/services/session.h"

namespace norix {

bool canFillPurchasePrices() {
    return Session::can(QStringLiteral("catalog.manage")) &&
           Session::canAny(
               {QStringLiteral("margins.view"), QStringLiteral("reports.inventory_value")});
}

bool canRecordExpense() {
    return Session::can(QStringLiteral("bookkeeping.manage"));
}

bool canScanDocuments() {
    return Session::canAny({QStringLiteral("smartscan.scan"), QStringLiteral("smartscan.review"),
                            QStringLiteral("smartscan.import")});
}

}  // namespace norix
