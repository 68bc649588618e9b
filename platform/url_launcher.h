// Opens links in the application the platform has for them (browser, chat).
#pragma once

#include <qcoro/qcorotask.h>

#include <QUrl>

namespace norix::platform {

class UrlLauncher {
  public:
    static constexpr const char* kPluginName = "url_launcher";
    virtual ~UrlLauncher() = default;

    // True when the platform took the link; false for a link without a scheme
    // or one nothing on this machine handles.
    virtual QCoro::Task<bool> openExternal(QUrl url) = 0;
};

class DesktopUrlLauncher : public UrlLauncher {
  public:
    QCoro::Task<bool> openExternal(QUrl url) override;
};

}  // namespace norix::platform
