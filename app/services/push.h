// Push messaging: written, and switched off in the desktop build, where
// Push::start returns at once and no device token is ever known.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace norix {

class Push {
  public:
    static constexpr bool kEnabledInBuild = false;
    static bool started;
    static std::optional<QString> token;

    // Never fails.
    static QCoro::Task<> start();
    // DELETE "/devices" with the known token; nothing without one.
    static QCoro::Task<> stop();
    // POST "/devices" with the token and the running platform's word; the
    // answer and any failure are ignored.
    static QCoro::Task<> registerToken();

    static void resetForTests();
};

}  // namespace norix
