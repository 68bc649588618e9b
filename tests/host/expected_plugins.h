// The names under which the ten platform plugins register, in the one order
// the host must follow.
#pragma once

#include <QStringList>

#include "platform/charset.h"
#include "platform/connectivity.h"
#include "platform/file_selector.h"
#include "platform/geolocation.h"
#include "platform/local_auth.h"
#include "platform/printer_link.h"
#include "platform/push.h"
#include "platform/secure_storage.h"
#include "platform/share.h"
#include "platform/url_launcher.h"

namespace norix::host {

inline QStringList expectedPluginOrder() {
    namespace p = norix::platform;
    return {
        p::Charset::kPluginName,   p::Connectivity::kPluginName,  p::FileSelector::kPluginName,
        p::Push::kPluginName,      p::SecureStorage::kPluginName, p::Geolocation::kPluginName,
        p::LocalAuth::kPluginName, p::PrinterLink::kPluginName,   p::UrlLauncher::kPluginName,
        p::Share::kPluginName,
    };
}

}  // namespace norix::host
