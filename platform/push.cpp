/*
 * Answers for a machine without push messaging: starting reports false and the token is empty,
 * with no exception to handle.
 */
#include "platform/push.h"

#include "platform/plugins.h"
#include "platform/registry.h"

namespace norix::platform {

QCoro::Task<bool> UnavailablePush::start() {
    co_return false;
}

QCoro::Task<std::optional<QString>> UnavailablePush::deviceToken() {
    co_return std::nullopt;
}

void registerPushPlugin() {
    Registry::set<Push>(std::make_shared<UnavailablePush>());
}

}  // namespace norix::platform
