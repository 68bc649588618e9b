// A failure of a platform service: a short machine-readable code ("not_available",
// "timeout", "cancelled", …) and a message for the developer log.
#pragma once

#include <QString>
#include <stdexcept>

namespace norix::platform {

class PlatformError : public std::runtime_error {
  public:
    PlatformError(QString code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(std::move(code)) {}

    const QString& code() const { return code_; }
    QString message() const { return QString::fromStdString(what()); }

  private:
    QString code_;
};

// What the honest stand-ins answer where this machine has no such service.
inline constexpr const char* kNotAvailable = "not available";

}  // namespace norix::platform
