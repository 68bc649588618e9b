// The real time limits and periods, as they run outside tests: the other
// tests shorten them, so a wrong number would pass there. Each is held
// against the figure the system is built to.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "app/main/splash_screen.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/services/api_service.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

struct Limit {
    std::string what;
    std::chrono::milliseconds actual;
    std::chrono::milliseconds expected;
};

class TimeLimitsTest : public testing::AppFixture {};

TEST_F(TimeLimitsTest, RequestLimitsAreTheStandardOnes) {
    const Limit limits[] = {
        {"sale post", RequestLimits::salePost, 20s},
        {"password-reset link", RequestLimits::passwordReset, 20s},
        {"scanned-document upload", RequestLimits::scanUpload, 120s},
        {"form-file upload", RequestLimits::formFileUpload, 120s},
        {"single-file upload", RequestLimits::singleFileUpload, 60s},
        {"health check", RequestLimits::healthCheck, 5s},
        {"holding and listing held carts", RequestLimits::heldCarts, 15s},
        {"stall of any exchange", RequestLimits::stall, 30s},
        // Outside tests no override shortens any of them.
        {"sale post in use", ApiService::limitFor(RequestLimits::salePost), 20s},
        {"stall in use", ApiService::stallLimit(), 30s},
        {"stall on the network", std::chrono::milliseconds(ApiService::network().transferTimeout()),
         30s},
    };
    for (const Limit& l : limits) EXPECT_EQ(l.actual, l.expected) << l.what;
}

TEST_F(TimeLimitsTest, ScreenTimesAreTheStandardOnes) {
    SplashScreen::resetHooks();
    const Limit limits[] = {
        {"splash wait", SplashScreen::waitTime(), 2s},
        {"reset-link message", std::chrono::milliseconds(LoginScreen::kResetMessageMs), 8s},
    };
    for (const Limit& l : limits) EXPECT_EQ(l.actual, l.expected) << l.what;
}

TEST_F(TimeLimitsTest, TheShellTicksEvery45SecondsFirstAfter45) {
    ShellHooks::refreshSession = []() -> QCoro::Task<> { co_return; };
    auto shell = std::make_unique<MainScreen>();
    shell->show();
    ASSERT_TRUE(shell->timerRunning());
    const QTimer* timer = shell->state().timer;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->intervalAsDuration(), 45s);
    EXPECT_FALSE(timer->isSingleShot());
    // The first tick is a whole period away, not due at once.
    EXPECT_GT(timer->remainingTimeAsDuration(), 40s);
}

}  // namespace
}  // namespace norix
