// Registration functions of the ten platform plugins. Each puts the real
// implementation for this machine (or an honest stand-in) into the registry.
#pragma once

namespace norix::platform {

void registerCharsetPlugin();
void registerConnectivityPlugin();
void registerFileSelectorPlugin();
void registerPushPlugin();
void registerSecureStoragePlugin();
void registerGeolocationPlugin();
void registerLocalAuthPlugin();
void registerPrinterLinkPlugin();
void registerUrlLauncherPlugin();
void registerSharePlugin();

}  // namespace norix::platform
