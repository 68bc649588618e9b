// The operating system's local user authentication (fingerprint, face).
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

namespace norix::platform {

enum class BiometricKind { Fingerprint, Face, Iris, Strong, Weak };

struct AuthOptions {
    bool biometricOnly = true;         // no fallback to the device's PIN or password
    bool useErrorDialogs = false;      // the platform shows no error dialogs of its own
    bool stickyAuth = false;           // not carried over when the app goes to the background
    bool sensitiveTransaction = true;  // an explicit confirmation after a face match
};

struct AuthResult {
    bool authenticated = false;
    // Why not, for the developer log; empty on success.
    QString failure;
};

class LocalAuth {
  public:
    static constexpr const char* kPluginName = "local_auth";
    virtual ~LocalAuth() = default;

    // The device supports local authentication.
    virtual QCoro::Task<bool> isAvailable() = 0;
    virtual QCoro::Task<QList<BiometricKind>> enrolledBiometrics() = 0;
    // Asks the user, showing `prompt`; answers yes or no.
    virtual QCoro::Task<AuthResult> authenticate(QString prompt, AuthOptions options = {}) = 0;
};

// For machines without a biometric service we can reach.
class UnavailableLocalAuth : public LocalAuth {
  public:
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override;
    QCoro::Task<AuthResult> authenticate(QString prompt, AuthOptions options = {}) override;
};

}  // namespace norix::platform
