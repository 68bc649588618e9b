// Whether the back-end can be reached and, when it can, the upload of what
// waits on the device and the refresh of the local catalogue. The main shell
// starts the watch when it opens and stops it when it closes; the sync strip
// shows the combined state.
//
// A check is one health request without any client header. It runs every
// 20 seconds and on every change of the platform's network, strictly one at a
// time. After a reconnect, or while a sale or change is still queued for
// upload, a check goes on into the whole sync: session revalidation (after a
// reconnect only), sales, other changes, then products and customers.
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <chrono>

#include "app/services/observable.h"
#include "app/services/offline/offline_sales.h"

namespace norix {

// The state the strip shows, in this order.
enum class SyncState { online, offline, syncing, failed };

class SyncStatus {
  public:
    static constexpr std::chrono::seconds kCheckPeriod{20};

    // The last health check reached the back-end; true at the start of a run.
    static Observable<bool>& reachable();
    // A check is under way.
    static bool checking();

    // Stops an earlier watch, starts one check at once (not waited for), the
    // periodic timer and the subscription to network changes.
    static void start();
    // Cancels the timer and the subscription.
    static void stop();
    static bool started();

    // One check; returns at once while another runs. A failure of the sync it
    // starts passes to the caller, and the flag is cleared all the same.
    static QCoro::Task<> check();
    // Health check, then (when reachable) the whole sync; the sale queue's
    // outcome. A failure of a queue's upload passes to the caller.
    static QCoro::Task<SyncResult> syncNow(bool afterReconnect = false);
    // Products, then customers, into the local catalogue. Every failure is
    // swallowed (the previous copy stays); one refresh runs at a time, a
    // second call returns at once.
    static QCoro::Task<> refreshCatalogue();
    // GET "/health" without headers within 5 seconds: reachable for a status
    // from 1 to 499. Never fails.
    static QCoro::Task<bool> ping();

    static SyncState state();
    // Fires when the reachability or any counter of the two queues changes.
    static MergedListenable& changes();

    static QColor colour(SyncState state);

    // The time between two periodic checks; tests shorten it.
    static std::chrono::milliseconds checkPeriod;

    // Stopped, reachable, no check or refresh under way, the standard period.
    static void resetForTests();
};

}  // namespace norix
