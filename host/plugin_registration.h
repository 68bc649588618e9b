// The ten platform plugins and the one order in which the host registers them.
#pragma once

#include <span>

namespace norix::host {

struct PlatformPlugin {
    const char* kind;  // for developer messages
    void (*registerPlugin)();
};

// The table, in registration order: character-set converter, connectivity,
// file selector, push core, secure storage, geolocation, local
// authentication, printer link, URL launcher, share.
std::span<const PlatformPlugin> platformPlugins();

// Registers every plugin of the table, in order.
void registerPlatformPlugins();

// Registers the given plugins in the given order; there is no check between
// the steps, a failure (exception) of one ends the run.
void registerPlugins(std::span<const PlatformPlugin> plugins);

}  // namespace norix::host
