// The host registers the ten platform plugins in one fixed order.
#include <gtest/gtest.h>

#include "host/plugin_registration.h"
#include "platform/registry.h"
#include "tests/host/expected_plugins.h"

namespace norix::host {
namespace {

TEST(PlatformPlugins, RegisteredInTheFixedOrder) {
    platform::Registry::reset();
    registerPlatformPlugins();
    EXPECT_EQ(platform::Registry::registrationOrder(), expectedPluginOrder());
}

}  // namespace
}  // namespace norix::host
