// The More page's permission tests pass on exact keys only.
#include "app/services/feature_access.h"

#include <gtest/gtest.h>

#include "app/services/session.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

// A user's permission keys and what each of the three tests must then answer.
struct AccessCase {
    std::vector<std::string> permissions;
    bool purchasePrices;
    bool expense;
    bool scan;
};

class FeatureAccessTest : public testing::AppFixture,
                          public ::testing::WithParamInterface<AccessCase> {};

TEST_P(FeatureAccessTest, FollowsTheUsersKeys) {
    const auto& c = GetParam();
    // An empty vector becomes an empty JSON array, so the first row is a user with no keys, not
    // one whose permissions are absent.
    Json user = {{"id", 1}, {"permissions", c.permissions}};
    // The access functions take no arguments; they answer for the user held in the session, so it
    // must be set first.
    Session::user().set(user);
    EXPECT_EQ(canFillPurchasePrices(), c.purchasePrices);
    EXPECT_EQ(canRecordExpense(), c.expense);
    EXPECT_EQ(canScanDocuments(), c.scan);
}

// Purchase prices need catalog.manage together with margins.view or reports.inventory_value; the
// last two without the first are not enough. For scanning, either of its two keys is enough alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, FeatureAccessTest,
    ::testing::Values(
        AccessCase{{}, false, false, false},
        // Catalogue management alone is not enough to see purchase prices.
        AccessCase{{"catalog.manage"}, false, false, false},
        AccessCase{{"catalog.manage", "margins.view"}, true, false, false},
        AccessCase{{"catalog.manage", "reports.inventory_value"}, true, false, false},
        AccessCase{{"margins.view", "reports.inventory_value"}, false, false, false},
        AccessCase{{"bookkeeping.manage"}, false, true, false},
        AccessCase{{"smartscan.review"}, false, false, true},
        AccessCase{{"smartscan.import"}, false, false, true},
        // No wildcard and no prefix matching.
        AccessCase{{"smartscan.*", "bookkeeping", "catalog.*", "margins.*"}, false, false, false}));

}  // namespace
}  // namespace norix
