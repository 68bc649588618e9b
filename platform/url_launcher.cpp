#include "platform/url_launcher.h"

#include <QDesktopServices>

#include "platform/plugins.h"
#include "platform/registry.h"

namespace norix::platform {

QCoro::Task<bool> DesktopUrlLauncher::openExternal(QUrl url) {
    // A relative link would be taken as a local file; that is never what a
    // caller handing us a web or chat link meant.
    if (!url.isValid() || url.isRelative()) co_return false;
    co_return QDesktopServices::openUrl(url);
}

void registerUrlLauncherPlugin() {
    Registry::set<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
}

}  // namespace norix::platform
