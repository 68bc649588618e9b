// Put in front of every test source by the build. QTest's checks (QVERIFY,
// QCOMPARE and their waiting QTRY_ forms) report to a QTest run, and these
// programs run GoogleTest: a failing QTest check would only leave the test
// function and the test would pass. Here each of them is a GoogleTest
// assertion instead, with the same waiting where it waits.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>

// Outside the project's namespaces: this header is in front of every test
// source, also those that name GoogleTest's own `testing` from inside them.
namespace norix_checks {

// Runs the event loop until the condition holds or `limit` has passed; true
// when it held.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace norix_checks

#undef QVERIFY
#undef QVERIFY2
#undef QCOMPARE
#undef QFAIL
#undef QTRY_VERIFY
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_WITH_TIMEOUT

#define QVERIFY(cond) ASSERT_TRUE(cond) << #cond
#define QVERIFY2(cond, message) ASSERT_TRUE(cond) << (message)
#define QCOMPARE(actual, expected) ASSERT_EQ(actual, expected)
#define QFAIL(message) FAIL() << (message)
#define QTRY_VERIFY_WITH_TIMEOUT(cond, ms)                                                \
    ASSERT_TRUE(::norix_checks::eventually([&] { return static_cast<bool>(cond); },     \
                                             std::chrono::milliseconds(ms)))              \
        << "still false after " << (ms) << " ms: " #cond
#define QTRY_VERIFY(cond) QTRY_VERIFY_WITH_TIMEOUT(cond, 5000)
#define QTRY_VERIFY2_WITH_TIMEOUT(cond, message, ms) \
    QTRY_VERIFY_WITH_TIMEOUT(cond, ms) << " " << (message)
#define QTRY_VERIFY2(cond, message) QTRY_VERIFY2_WITH_TIMEOUT(cond, message, 5000)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, ms)                                        \
    do {                                                                                       \
        ::norix_checks::eventually([&] { return (actual) == (expected); },                   \
                                     std::chrono::milliseconds(ms));                           \
        ASSERT_EQ(actual, expected) << "after waiting " << (ms) << " ms";                      \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
