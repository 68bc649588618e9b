// What the main shell reaches in services of other areas, and the steps it
// runs with them: after it opens (session refresh, then the first count and
// upload of the three device queues, the first notification poll and push
// start) and on every tick (uploads of what waits, a notification poll).
// The hooks are filled by those services when they are built; an empty hook
// is passed over.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace norix {

// One device queue as the shell sees it.
struct QueueHooks {
    std::function<QCoro::Task<>()> refreshCount;
    std::function<QCoro::Task<>()> sync;
    std::function<int()> pending;
};

class ShellHooks {
  public:
    static QueueHooks offlineSales;                        // OfflineSales
    static QueueHooks offlineActions;                      // OfflineActions
    static QueueHooks scanQueue;                           // ScanQueue (filled from the start)
    static std::function<QCoro::Task<>()> refreshSession;  // ApiService::refreshSession
    // The title of a newer notification, if one arrived since the last poll.
    static std::function<QCoro::Task<std::optional<QString>>()> pollNotifications;
    static std::function<QCoro::Task<>()> startPush;
    static std::function<void()> startSyncStatus;
    static std::function<void()> stopSyncStatus;
    // After the shell's first frame.
    static std::function<void(QWidget* shell)> showWelcomeTips;
    // Views placed by the shell: the strip above every tab, the floating mode
    // switch, and the layer that wraps the page (the floating clock).
    static std::function<QWidget*()> syncStrip;
    static std::function<QWidget*()> modeSwitchButton;
    static std::function<QWidget*(QWidget* page)> floatingClockLayer;

    static std::chrono::milliseconds tickPeriod;  // 45 s
    // Points startSyncStatus and stopSyncStatus at SyncStatus, as a run of
    // the program starts with.
    static void useSyncStatus();
    // The defaults again, except that the sync status is not started: a test
    // that wants its health checks calls useSyncStatus.
    static void resetForTests();
};

// Tells whether the shell that started a step still runs.
using ShellOpen = std::function<bool()>;

// Refreshes the session, then, while the shell still runs, starts the queue
// uploads, the first poll and push without waiting for them.
QCoro::Task<> runShellOpenSteps(ShellOpen stillOpen);

// One tick: uploads of the queues with something waiting, and a poll whose
// new notification title shows on the shell's message bar.
void runShellTick(QPointer<QWidget> shell, ShellOpen stillOpen);

}  // namespace norix
