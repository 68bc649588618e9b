/*
 * Lets a link through only with a host and an http or https scheme.
 */
#include "app/services/safe_link.h"

namespace norix {

bool isWebLink(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

}  // namespace norix
