// What the main shell does with the offline work when nothing stands in for
// it: the sync strip above the tab, the sync status started with the shell
// and stopped with it, and the first count and upload of both queues.
#include <gtest/gtest.h>

#include <QPointer>

#include "app/screens/main_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/services/offline/sync_status.h"
#include "app/widgets/sync_strip.h"
#include "tests/widgets/offline/offline_views.h"

namespace norix {
namespace {

using testing::awaitTask;

class ShellSyncTest : public testing::OfflineViewTest {};

TEST_F(ShellSyncTest, TheShellShowsTheStripAndRunsTheSyncStatusWhileOpen) {
    ShellHooks::useSyncStatus();
    signInWith({});
    QueuedSale waiting = sale("r-1", 1500, "Soda");
    awaitTask(OfflineSales::enqueue(waiting));

    QPointer<MainScreen> shell = open(new MainScreen());
    EXPECT_TRUE(SyncStatus::started());
    auto* strip = findByKey<SyncStrip>(SyncStrip::kKey, shell);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());

    // After the session refresh the shell counts and uploads the sale queue.
    QTRY_VERIFY_WITH_TIMEOUT(backend.requestsTo("POST", "/pos/invoices").size() == 1, 5000);
    QTRY_COMPARE(OfflineSales::pending().value(), 0);
    EXPECT_GE(backend.requestsTo("GET", "/health").size(), 1u);

    shell->closeShell();
    EXPECT_FALSE(SyncStatus::started());
}

}  // namespace
}  // namespace norix
