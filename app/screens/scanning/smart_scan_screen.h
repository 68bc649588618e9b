// "SmartScan": the documents waiting on this device and those the back-end
// holds, each with its status. From here a scan starts, a document that
// failed to upload is retried or removed, a read document opens for review,
// and the business's consent to the outside reading service is given.
//
// Every refresh ends the loading state whatever fails: a failed upload run
// or an unreadable device list keeps the device cards and still asks for
// the server list. A refresh with an upload run shows both lists first and
// refreshes once more, without a run, when the run ends. The 5-second tick
// starts no refresh while one is going on.
//
// Element keys: "smartscan-list" (rows "queued-" + client reference and
// "server-" + id), "smartscan-loading", "smartscan-empty", "smartscan-refresh"
// (F5), "scan-new", "scan-offline", "consent-card", "consent-review",
// "consent-yes"; the failed-document dialog "queue-dialog" with
// "queue-discard" and "queue-retry".
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/services/scanning/scan_queue.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

class RowList;

struct SmartScanScreenState {
    bool loading = true;
    bool offline = false;
    QList<QueuedScan> local;
    Json server = Json::array();
    std::optional<Json> settings;
};

class SmartScanScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static constexpr int kTickMs = 5000;

    explicit SmartScanScreen(QWidget* parent = nullptr);
    ~SmartScanScreen() override;

    void buildView() override;
    const SmartScanScreenState& state() const { return state_; }
    RowList* list() const { return list_; }
    // Refreshes in flight.
    int refreshing() const { return refreshing_; }

    QCoro::Task<> refresh(bool sync = false);
    // What the 5-second timer does.
    void tick();
    QCoro::Task<> openFailed(QueuedScan scan);
    QCoro::Task<> reviewConsent();
    QCoro::Task<> openScan();
    QCoro::Task<> openReview(qint64 id);

  private:
    QCoro::Task<> refreshLists();
    void rowClicked(int index);

    SmartScanScreenState state_;
    LatestLoad loads_;
    int refreshing_ = 0;
    QTimer timer_;
    // What each list row stands for: a device document (index into local)
    // or a server row (index into server).
    struct RowTarget {
        bool local;
        int index;
    };
    std::vector<RowTarget> targets_;
    RowList* list_ = nullptr;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
