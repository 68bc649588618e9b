// A shop's checkout, for tests: the sale post with supervisor approval above a
// threshold, quotations, Lipa Namba charges that confirm or fail, and
// customers with balances and credit limits. Sales are recognised by their
// client reference, so a repeat is answered with the sale already booked.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/json.h"
#include "tests/backend/test_backend.h"

namespace norix::testing {

struct CheckoutShop {
    double approvalAbove = 100000;  // a sale above this grand total needs a supervisor
    std::string supervisorEmail = "boss@shop.tz";
    std::string supervisorPin = "4321";
    std::string lipaOutcome = "confirmed";  // what a charge turns into
    int lipaPendingPolls = 1;               // polls answered "pending" before that
    Json customers = Json::array();

    std::mutex mutex;
    std::map<std::string, Json> booked;  // client_ref → the answer
    std::vector<Json> bookedBodies;      // one per sale really booked
    std::map<int, int> polls;            // charge id → polls answered
    int nextNumber = 1;

    std::size_t bookedCount() {
        std::lock_guard lock(mutex);
        return bookedBodies.size();
    }
};

void installCheckoutRoutes(TestBackend& backend, const std::shared_ptr<CheckoutShop>& shop);

// The shop's sale post alone, for wrapping it (with faults, tests/backend/faults.h).
RouteHandler checkoutSaleHandler(const std::shared_ptr<CheckoutShop>& shop);

}  // namespace norix::testing
