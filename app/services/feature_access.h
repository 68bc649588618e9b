// Who may open the areas that the More page offers behind a permission test.
#pragma once

namespace norix {

// "catalog.manage" together with "margins.view" or "reports.inventory_value".
bool canFillPurchasePrices();
// "bookkeeping.manage".
bool canRecordExpense();
// Any of "smartscan.scan", "smartscan.review", "smartscan.import".
bool canScanDocuments();

}  // namespace norix
