// A very small test runner for the cross-built Windows tests: TEST(name)
// registers a case, CHECK / CHECK_EQ record a failure and go on, REQUIRE
// ends the case. The program's exit code is 0 only when every case passed.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace norix::wintest {

// Gathers test cases before the program's main function runs and gives the checks one place to
// report. TEST expands to a static Registrar whose constructor appends a Case to the list behind
// cases(), and the runner later walks that list. A failed check calls fail, which records it and
// returns, so the case goes on; REQUIRE then throws Stop, which the runner has to catch. CHECK_EQ
// uses show to put both values into its message.
struct Case {
    const char* name;
    void (*run)();
};

std::vector<Case>& cases();
void fail(const char* file, int line, const std::string& what);

struct Registrar {
    Registrar(const char* name, void (*run)()) { cases().push_back({name, run}); }
};

struct Stop {};

template <typename T>
std::string show(const T& value) {
    std::ostringstream out;
    // The branch is chosen at compile time, so a type without operator<< still compiles in
    // CHECK_EQ and appears as "(value)".
    if constexpr (requires { out << value; }) {
        out << value;
    } else {
        out << "(value)";
    }
    return out.str();
}

}  // namespace norix::wintest

// Two steps are needed: ## joins its operands unexpanded, so the outer macro expands them first.
#define NORIX_CAT2(a, b) a##b
#define NORIX_CAT(a, b) NORIX_CAT2(a, b)
// The function is declared first so that the registrar can take its address before the body that
// follows the macro. TEST(Foo) makes registrar_Foo, so a name can be used once per file.
#define TEST(name)                                                                      \
    static void name();                                                                 \
    static const ::norix::wintest::Registrar NORIX_CAT(registrar_, name)(#name, &name); \
    static void name()

// The do/while makes the macro a single statement that can stand under an if without braces.
#define CHECK(cond)                                                     \
    do {                                                                \
        if (!(cond)) ::norix::wintest::fail(__FILE__, __LINE__, #cond); \
    } while (0)

// Each argument is evaluated once and held by reference, so an expression with side effects does
// not run again for the message.
#define CHECK_EQ(actual, expected)                                                           \
    do {                                                                                     \
        const auto& norixActual = (actual);                                                  \
        const auto& norixExpected = (expected);                                              \
        if (!(norixActual == norixExpected)) {                                               \
            ::norix::wintest::fail(__FILE__, __LINE__,                                       \
                                   std::string(#actual " == " #expected ": got ") +          \
                                       ::norix::wintest::show(norixActual) + ", expected " + \
                                       ::norix::wintest::show(norixExpected));               \
        }                                                                                    \
    } while (0)

#define REQUIRE(cond)                                          \
    do {                                                       \
        if (!(cond)) {                                         \
            ::norix::wintest::fail(__FILE__, __LINE__, #cond); \
            throw ::norix::wintest::Stop{};                    \
        }                                                      \
    } while (0)
