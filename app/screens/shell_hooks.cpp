/*
 * Binds the shell's hooks to the services behind them and runs the steps that use them. The static
 * hooks receive their defaults at program start, and resetForTests restores some of these and
 * empties others. runShellOpenSteps waits for the session refresh, then starts counting,
 * uploading, polling and push without waiting for them. runShellTick later uploads just the queues
 * that report something pending and shows a new notification as a toast. Both look the hooks up
 * when they run, so a replaced hook counts from the next run.
 */
#include "app/screens/shell_hooks.h"

#include <utility>

#include "app/services/api_service.h"
#include "app/services/notifications.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/offline/sync_status.h"
#include "app/services/push.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/tasks.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/mode_switch_fab.h"
#include "app/widgets/sync_strip.h"
#include "app/widgets/toast.h"
#include "app/widgets/welcome_tips.h"

namespace norix {

namespace {
// Drops the returned count, because the hook's type is a task without a result; the shell reads
// the number through pending instead.
QCoro::Task<> countScans() {
    QCoro::Task<int> count = ScanQueue::refreshCount();
    co_await std::move(count);
}

QCoro::Task<> syncScans() {
    QCoro::Task<ScanSyncResult> run = ScanQueue::sync();
    co_await std::move(run);
}

// Fills QueueHooks by position: refreshCount, sync, pending. The first two have the same type, so
// swapping them would still compile and would upload where a count is meant.
QueueHooks scanQueueDefaults() {
    return {[] { return countScans(); }, [] { return syncScans(); },
            [] { return ScanQueue::pending().value(); }};
}
constexpr std::chrono::milliseconds kTickPeriod{45000};

// The SyncResult is discarded here; an exception still passes through to whoever runs the task.
QCoro::Task<> syncSales() {
    QCoro::Task<SyncResult> run = OfflineSales::sync();
    co_await std::move(run);
}

QCoro::Task<> syncActions() {
    QCoro::Task<int> run = OfflineActions::sync();
    co_await std::move(run);
}

QueueHooks offlineSalesDefaults() {
    return {[] { return OfflineSales::refreshCount(); }, [] { return syncSales(); },
            [] { return OfflineSales::pending().value(); }};
}

QueueHooks offlineActionsDefaults() {
    return {[] { return OfflineActions::refreshCount(); }, [] { return syncActions(); },
            [] { return OfflineActions::pending().value(); }};
}

// The strip is made without a parent, so the caller of the hook has to place it and thereby take
// ownership.
std::function<QWidget*()> syncStripDefault() {
    return []() -> QWidget* { return new SyncStrip(); };
}

std::function<void(QWidget*)> welcomeTipsDefault() {
    return [](QWidget* shell) {
        startDetached(WelcomeTips::showOnce(shell), QStringLiteral("welcome tips"));
    };
}

std::function<QWidget*()> modeSwitchDefault() {
    return []() -> QWidget* { return new ModeSwitchFab(); };
}

// Counts, then uploads, one queue; nobody waits for it.
QCoro::Task<> countThenSync(QueueHooks queue) {
    // Counting ends before the upload begins, and an exception while counting skips the upload.
    // The queue is the coroutine's own copy, so hooks replaced during a wait do not alter this
    // run.
    if (queue.refreshCount) {
        QCoro::Task<> counting = queue.refreshCount();
        co_await std::move(counting);
    }
    if (queue.sync) {
        QCoro::Task<> syncing = queue.sync();
        co_await std::move(syncing);
    }
}

// Expects a filled hook, since calling an empty std::function throws; runShellOpenSteps checks
// before starting it.
QCoro::Task<> pollOnce() {
    // The copy keeps the callable and its captures alive through the wait, even if the hook is
    // replaced meanwhile.
    auto poll = ShellHooks::pollNotifications;
    QCoro::Task<std::optional<QString>> polling = poll();
    // The first poll only records the newest notification.
    co_await std::move(polling);
}

// The shell is checked after the wait, in two ways: the QPointer turns null once the widget is
// destroyed, and stillOpen covers a shell that has ended while its widget still exists. Otherwise
// the title is dropped.
QCoro::Task<> pollAndToast(QPointer<QWidget> shell, ShellOpen stillOpen) {
    auto poll = ShellHooks::pollNotifications;
    QCoro::Task<std::optional<QString>> polling = poll();
    const std::optional<QString> title = co_await std::move(polling);
    // The title comes from the back-end: shown as it is, not translated.
    if (title && shell && stillOpen()) toast(shell, *title);
}
}  // namespace

// These initialisers only store callables. No service is called until a hook is, so the order of
// static initialisation across services does not matter here.
QueueHooks ShellHooks::offlineSales = offlineSalesDefaults();
QueueHooks ShellHooks::offlineActions = offlineActionsDefaults();
QueueHooks ShellHooks::scanQueue = scanQueueDefaults();
std::function<QCoro::Task<>()> ShellHooks::refreshSession = [] {
    return ApiService::refreshSession();
};
std::function<QCoro::Task<std::optional<QString>>()> ShellHooks::pollNotifications = [] {
    return Notifications::poll();
};
std::function<QCoro::Task<>()> ShellHooks::startPush = [] { return Push::start(); };
std::function<void()> ShellHooks::startSyncStatus = [] { SyncStatus::start(); };
std::function<void()> ShellHooks::stopSyncStatus = [] { SyncStatus::stop(); };
std::function<void(QWidget*)> ShellHooks::showWelcomeTips = welcomeTipsDefault();
std::function<QWidget*()> ShellHooks::syncStrip = syncStripDefault();
std::function<QWidget*()> ShellHooks::modeSwitchButton = modeSwitchDefault();
std::function<QWidget*(QWidget*)> ShellHooks::floatingClockLayer = [](QWidget* page) -> QWidget* {
    return new FloatingClockLayer(page);
};
std::chrono::milliseconds ShellHooks::tickPeriod = kTickPeriod;

void ShellHooks::useSyncStatus() {
    startSyncStatus = [] { SyncStatus::start(); };
    stopSyncStatus = [] { SyncStatus::stop(); };
}

// Besides the sync status, the poll, push and the clock layer are emptied. refreshSession keeps
// its real service, so a test that runs the opening steps reaches ApiService unless it replaces
// that hook.
void ShellHooks::resetForTests() {
    offlineSales = offlineSalesDefaults();
    offlineActions = offlineActionsDefaults();
    scanQueue = scanQueueDefaults();
    refreshSession = [] { return ApiService::refreshSession(); };
    pollNotifications = nullptr;
    startPush = nullptr;
    startSyncStatus = nullptr;
    stopSyncStatus = nullptr;
    showWelcomeTips = welcomeTipsDefault();
    syncStrip = syncStripDefault();
    modeSwitchButton = modeSwitchDefault();
    floatingClockLayer = nullptr;
    tickPeriod = kTickPeriod;
}

QCoro::Task<> runShellOpenSteps(ShellOpen stillOpen) {
    if (auto refresh = ShellHooks::refreshSession) {
        // A failed refresh is logged and does not stop the steps below, so the uploads still get
        // their try.
        try {
            QCoro::Task<> refreshing = refresh();
            co_await std::move(refreshing);
        } catch (const std::exception& e) {
            logTaskFailure(QStringLiteral("main shell: session refresh"),
                           QString::fromUtf8(e.what()));
        }
    }
    // A shell closed while the token was refreshed (signed out, switched
    // mode) leaves the uploads and the poll to the shell that follows.
    if (!stillOpen()) co_return;
    // The three queues run side by side, and a failure in one does not hold up the others.
    startDetached(countThenSync(ShellHooks::offlineSales), QStringLiteral("offline sales"));
    startDetached(countThenSync(ShellHooks::offlineActions), QStringLiteral("offline actions"));
    startDetached(countThenSync(ShellHooks::scanQueue), QStringLiteral("scan queue"));
    if (ShellHooks::pollNotifications)
        startDetached(pollOnce(), QStringLiteral("notifications poll"));
    if (auto push = ShellHooks::startPush) startDetached(push(), QStringLiteral("push start"));
}

void runShellTick(QPointer<QWidget> shell, ShellOpen stillOpen) {
    // Holds pointers, so the hooks are read in place without copying their functions.
    const std::pair<const QueueHooks*, const char*> queues[] = {
        {&ShellHooks::offlineSales, "offline sales upload"},
        {&ShellHooks::offlineActions, "offline actions upload"},
        {&ShellHooks::scanQueue, "scan queue upload"},
    };
    // A queue is passed over when either hook is empty or its count is 0. A count of 3 still
    // starts one sync, not three.
    for (const auto& [queue, what] : queues) {
        if (queue->pending && queue->sync && queue->pending() > 0)
            startDetached(queue->sync(), QString::fromLatin1(what));
    }
    if (ShellHooks::pollNotifications)
        startDetached(pollAndToast(std::move(shell), std::move(stillOpen)),
                      QStringLiteral("notifications poll"));
}

}  // namespace norix
