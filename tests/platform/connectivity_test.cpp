// Reachability without a backend, and the listener list that carries change
// events to the application.
#include "platform/connectivity.h"

#include <gtest/gtest.h>

#include "platform/listeners.h"
#include "tests/support/app_fixture.h"

namespace norix::platform {
namespace {

using norix::testing::awaitTask;

TEST(QtConnectivity, WithoutBackendTheAnswerIsUnknown) {
    QtConnectivity conn(QStringLiteral("no-such-backend"));
    EXPECT_FALSE(conn.hasBackend());
    const auto status = awaitTask(conn.check());
    EXPECT_EQ(status, NetworkStatus::Unknown);
    // Unknown never counts as "no network".
    EXPECT_TRUE(hasNetwork(status));
}

TEST(ListenerList, RemovedListenersAreNotCalledEvenDuringANotification) {
    ListenerList<NetworkStatus> list;
    QList<QString> calls;
    int second = 0;
    list.add([&](NetworkStatus) {
        calls << "first";
        list.remove(second);
    });
    second = list.add([&](NetworkStatus) { calls << "second"; });
    const int third = list.add(
        [&](NetworkStatus s) { calls << (s == NetworkStatus::Online ? "third:online" : "third"); });

    list.notify(NetworkStatus::Online);
    EXPECT_EQ(calls, (QList<QString>{"first", "third:online"}));

    list.remove(third);
    list.remove(third);  // twice is harmless
    calls.clear();
    list.notify(NetworkStatus::Disconnected);
    EXPECT_EQ(calls, (QList<QString>{"first"}));
    EXPECT_EQ(list.count(), 1);
}

}  // namespace
}  // namespace norix::platform
