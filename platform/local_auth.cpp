/*
 * Stands in for user authentication on a machine that offers none, and registers itself as the
 * LocalAuth service.
 */
#include "platform/local_auth.h"

#include "platform/platform_error.h"
#include "platform/plugins.h"
#include "platform/registry.h"

namespace norix::platform {

QCoro::Task<bool> UnavailableLocalAuth::isAvailable() {
    co_return false;
}

QCoro::Task<QList<BiometricKind>> UnavailableLocalAuth::enrolledBiometrics() {
    co_return {};
}

QCoro::Task<AuthResult> UnavailableLocalAuth::authenticate(QString, AuthOptions) {
    // A refusal is returned, not thrown, with the reason in the failure text.
    co_return AuthResult{false, QString::fromLatin1(kNotAvailable)};
}

void registerLocalAuthPlugin() {
    Registry::set<LocalAuth>(std::make_shared<UnavailableLocalAuth>());
}

}  // namespace norix::platform
