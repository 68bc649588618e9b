// Links that come from the back-end are handed to the system's launcher only
// when they are web addresses: a file, a program's own scheme or a malformed
// link never reaches it.
#pragma once

#include <QUrl>

namespace norix {

// A valid "http" or "https" address with a host.
bool isWebLink(const QUrl& url);

}  // namespace norix
