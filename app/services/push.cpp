#include "app/services/push.h"

#include <exception>

#include "app/services/api_service.h"
#include "app/services/notifications.h"
#include "app/services/platform_caps.h"

namespace norix {

bool Push::started = false;
std::optional<QString> Push::token;

QCoro::Task<> Push::start() {
    if (!kEnabledInBuild || started || !PlatformCaps::hasPush()) co_return;
    // A build with push would initialise the push service here, ask the
    // user's permission, obtain the token and listen for messages.
    started = true;
    co_await registerToken();
}

QCoro::Task<> Push::stop() {
    if (!token) co_return;
    try {
        Json body = Json::object();
        body["token"] = jsonText(*token);
        co_await ApiService::request(QStringLiteral("DELETE"), QStringLiteral("/devices"), body);
    } catch (const std::exception&) {
    }
}

QCoro::Task<> Push::registerToken() {
    if (!token) co_return;
    try {
        Json body = Json::object();
        body["token"] = jsonText(*token);
        body["platform"] = jsonText(ApiService::platformName());
        co_await ApiService::request(QStringLiteral("POST"), QStringLiteral("/devices"), body);
    } catch (const std::exception&) {
    }
}

void Push::resetForTests() {
    started = false;
    token.reset();
}

}  // namespace norix
