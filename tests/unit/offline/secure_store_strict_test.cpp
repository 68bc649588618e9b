// The strict secure-store read the device queues use: "absent" and "could
// not be read" are told apart.
#include <gtest/gtest.h>

#include "app/services/preferences.h"
#include "app/services/secure_store.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Takes the strict read through three states of the fixture's secure store: key absent, key
// written, and store refusing reads. A second test puts the value in the preference store instead
// and checks that one read returns it, copies it over and removes the original.
class StrictRead : public testing::AppFixture {};

TEST_F(StrictRead, GivesTheValueOrNothingAndThrowsWhenTheStoreCannotBeRead) {
    EXPECT_EQ(awaitTask(SecureStore::readStrict("queue")), std::nullopt);
    awaitTask(SecureStore::write("queue", "[1]"));
    EXPECT_EQ(awaitTask(SecureStore::readStrict("queue")), QString("[1]"));

    secure->setRefuseReads(true);
    EXPECT_THROW(awaitTask(SecureStore::readStrict("queue")), SecureStoreUnreadable);
    // A key without a value throws too, so a broken store cannot pass for an empty queue.
    EXPECT_THROW(awaitTask(SecureStore::readStrict("never-written")), SecureStoreUnreadable);
}

TEST_F(StrictRead, AValueLeftInThePreferenceStoreIsMovedIntoTheSecureStore) {
    Prefs::setString("queue", "[2]");
    EXPECT_EQ(awaitTask(SecureStore::readStrict("queue")), QString("[2]"));
    EXPECT_EQ(secure->values().value("queue"), QString("[2]"));
    EXPECT_FALSE(Prefs::contains("queue"));
}

}  // namespace
}  // namespace norix
