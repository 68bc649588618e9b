// norix-demo-backend [--port N] [--password P] [--products N] [--sessions FILE]
// Serves the demo shop on 127.0.0.1 and prints its base address; stops on
// SIGINT or SIGTERM. --products adds that many generated products (a large
// shop's catalogue); --sessions keeps the sign-ins in FILE, so a device stays
// signed in when the demo back-end restarts.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"

namespace {

// Gives back 2 so that a caller can print the reason and leave main in one statement; --help
// prints the same text but exits with 0.
int usage(const char* why) {
    std::fprintf(stderr,
                 "norix-demo-backend: %s\nusage: norix-demo-backend [--port N] [--password P] "
                 "[--products N] [--sessions FILE]\n",
                 why);
    return 2;
}

// Leaves `port` untouched on failure. strtol stops at the first character it cannot use, so "80x"
// is caught by *end; empty text leaves *end at the terminator and needs its own test. A number too
// large for long comes back as LONG_MAX and fails the range check.
bool parsePort(const std::string& text, int& port) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

bool parseCount(const std::string& text, int& count) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > 1000000) return false;
    count = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::optional<std::string> password;
    int generated = 0;
    std::optional<std::string> sessions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Call it just for an argument already matched against `name`. "--port 80" takes the next
        // argument and moves i past it; "--port=80" takes what follows the equals sign. Nothing
        // comes back when the next argument is missing.
        auto value = [&](const std::string& name) -> std::optional<std::string> {
            if (arg == name) {
                if (i + 1 >= argc) return std::nullopt;
                return std::string(argv[++i]);
            }
            return arg.substr(name.size() + 1);  // --name=value
        };
        if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
            const auto v = value("--port");
            if (!v || !parsePort(*v, port)) return usage("--port needs a number from 0 to 65535");
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            password = value("--password");
            if (!password || password->empty()) return usage("--password needs a value");
        } else if (arg == "--products" || arg.rfind("--products=", 0) == 0) {
            const auto v = value("--products");
            if (!v || !parseCount(*v, generated))
                return usage("--products needs a number from 0 to 1000000");
        } else if (arg == "--sessions" || arg.rfind("--sessions=", 0) == 0) {
            sessions = value("--sessions");
            if (!sessions || sessions->empty()) return usage("--sessions needs a file");
        } else if (arg == "--help" || arg == "-h") {
            usage("serves the demo shop on 127.0.0.1");
            return 0;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }

    // Blocked before the server starts its threads, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Declared before the backend, so the backend is destroyed first, while the shop its
        // routes call into still exists.
        norix::DemoShop shop(norix::demoPassword(password));
        shop.addTillCatalogue();
        shop.addOfficeCatalogue();
        if (generated > 0) shop.addGeneratedProducts(generated);
        norix::TestBackend backend(norix::TestBackend::Options{"127.0.0.1", port});
        // Put in before the routes are mounted, so no request can see a half-made history.
        shop.seedSalesHistory();
        shop.mount(backend);
        if (sessions) shop.keepSessionsIn(*sessions);
        // Printed last, so whoever waits for this line finds the routes mounted. The flush matters
        // when stdout is a pipe: it is buffered there, and the main thread is about to block in
        // sigwait.
        std::printf("%s\n", backend.baseUrl().toStdString().c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopSignals, &received);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norix-demo-backend: %s\n", e.what());
        return 1;
    }
    return 0;
}
