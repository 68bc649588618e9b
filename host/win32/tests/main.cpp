// Runs every case, or those whose name contains the first argument.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

#include "check.h"

namespace norix::wintest {
namespace {
// Runs the registered cases that match the filter and turns the outcome into the exit code. fail
// raises one shared counter, and wmain compares it before and after each case, so three failed
// checks in a case make one failed case. Stop is caught without a report because REQUIRE has
// already recorded the failure.
int failures = 0;
}

std::vector<Case>& cases() {
    // A local static is built on the first call, so registrars in other source files can use the
    // list in whatever order static objects are constructed.
    static std::vector<Case> all;
    return all;
}

void fail(const char* file, int line, const std::string& what) {
    ++failures;
    std::printf("  FAILED %s:%d: %s\n", file, line, what.c_str());
}

}  // namespace norix::wintest

int wmain(int argc, wchar_t** argv) {
    using namespace norix::wintest;
    std::string filter;
    if (argc > 1) {
        for (const wchar_t* c = argv[1]; *c; ++c) filter.push_back(static_cast<char>(*c));
    }
    int failedCases = 0;
    int ran = 0;
    for (const Case& c : cases()) {
        if (!filter.empty() && std::string(c.name).find(filter) == std::string::npos) continue;
        ++ran;
        const int before = failures;
        try {
            c.run();
        } catch (const Stop&) {
        } catch (const std::exception& e) {
            fail(__FILE__, __LINE__, std::string("exception: ") + e.what());
        }
        const bool passed = failures == before;
        if (!passed) ++failedCases;
        std::printf("%s %s\n", passed ? "ok    " : "FAILED", c.name);
        std::fflush(stdout);
    }
    std::printf("%d of %d cases passed\n", ran - failedCases, ran);
    // A filter that matches nothing gives "0 of 0" and exit code 1, so a mistyped name does not
    // look like success.
    return failedCases == 0 && ran > 0 ? 0 : 1;
}
