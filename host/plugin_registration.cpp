/*
 * Keeps the fixed table of platform plugins and calls their registration functions one after
 * another. The table's order is the registration order, and an exception leaves the later ones
 * unregistered.
 */
#include "host/plugin_registration.h"

#include <array>

#include "platform/plugins.h"

namespace norix::host {
namespace {

namespace p = norix::platform;

constexpr std::array<PlatformPlugin, 10> kPlugins{{
    {"character-set converter", &p::registerCharsetPlugin},
    {"connectivity", &p::registerConnectivityPlugin},
    {"file selector", &p::registerFileSelectorPlugin},
    {"push core", &p::registerPushPlugin},
    {"secure storage", &p::registerSecureStoragePlugin},
    {"geolocation", &p::registerGeolocationPlugin},
    {"local authentication", &p::registerLocalAuthPlugin},
    {"printer link", &p::registerPrinterLinkPlugin},
    {"URL launcher", &p::registerUrlLauncherPlugin},
    {"share", &p::registerSharePlugin},
}};

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and callers need no
// copy.
std::span<const PlatformPlugin> platformPlugins() {
    return kPlugins;
}

void registerPlatformPlugins() {
    registerPlugins(platformPlugins());
}

void registerPlugins(std::span<const PlatformPlugin> plugins) {
    for (const auto& plugin : plugins) plugin.registerPlugin();
}

}  // namespace norix::host
