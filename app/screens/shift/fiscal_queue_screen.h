// "TRA receipts": the sales still waiting for a fiscal receipt, page by page,
// with a retry per row and a retry of every listed row in turn for a user
// holding "fiscal.manage", and this month's VAT for one holding
// "reports.tax".
//
// Element keys: "fiscal-screen", "fiscal-title", "fiscal-refresh",
// "fiscal-loading", "fiscal-error", "fiscal-summary", "fiscal-waiting",
// "fiscal-vat", "fiscal-receipts", "fiscal-tax-numbers", "fiscal-filter-all",
// "fiscal-filter-pending", "fiscal-filter-offline", "fiscal-filter-failed",
// "fiscal-retry-all", "fiscal-list" (rows "fiscal-" + id under
// shiftui::kKeyRole; their buttons through pointOf("fiscal-retry-" + id)),
// "fiscal-load-more", "fiscal-empty".
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QSet>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/services/records/fiscal_api.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QListView;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace norix {

class FiscalQueueModel;

struct FiscalQueueScreenState {
    // In the order received, page after page; ids[i] is rows[i]'s id when
    // it is a whole number. A registered row is marked gone rather than
    // erased, so no index moves and a retried row is reached through byId at
    // the same cost in a queue of any length; a load starts afresh.
    std::vector<FiscalQueueEntry> rows;
    std::vector<std::optional<qint64>> ids;
    std::vector<bool> gone;
    QHash<qint64, std::vector<std::size_t>> byId;
    std::size_t liveCount = 0;
    std::optional<VatSummary> summary;
    QString filter;
    int currentPage = 1;
    int lastPage = 1;
    qint64 total = 0;
    bool loading = true;
    bool loadingMore = false;
    std::optional<QString> error;
    std::optional<QString> progress;
    QSet<qint64> retrying;

    bool passes(const FiscalQueueEntry& row) const;
    // The rows not registered since they were loaded, in order.
    std::vector<FiscalQueueEntry> current() const;
    std::vector<FiscalQueueEntry> visible() const;
    void clear();
    void append(const FiscalQueueEntry& row);
    static bool canRetry();
};

class FiscalQueueScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit FiscalQueueScreen(QWidget* parent = nullptr);
    ~FiscalQueueScreen() override;

    void buildView() override;
    const FiscalQueueScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> loadMore();
    void chooseFilter(const QString& filter);
    // One retry. Nothing when the row's id is already being retried (or is
    // no whole number). Unless quiet, its outcome shows in a message bar; a
    // failure is raised again.
    QCoro::Task<std::optional<Json>> retryOne(FiscalQueueEntry row, bool quiet = false);
    QCoro::Task<> retryAll();

    // The row with the id after a retry's reply: removed once registered
    // (the total lowered only then), else updated in place.
    void applyRetry(qint64 id, const Json& reply);
    // The "Retry" of a visible row was pressed.
    void retryRow(int visibleRow);

    // The centre of a row ("fiscal-" + id) or its "Retry" ("fiscal-retry-" +
    // id) in the list's viewport; nothing when not shown.
    std::optional<QPoint> pointOf(const QString& key) const;
    QListView* list() const { return list_; }

  private:
    QWidget* summary(QWidget* parent);
    void updateContent();
    QCoro::Task<> retryPressed(FiscalQueueEntry row);

    FiscalQueueScreenState state_;
    LatestLoad loads_;
    bool runningAll_ = false;
    // Registered by a retry on this screen while retry all runs.
    QSet<qint64> registeredInRun_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QLabel* waiting_ = nullptr;
    QPushButton* retryAll_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* loadMore_ = nullptr;
    QLabel* empty_ = nullptr;
    FiscalQueueModel* model_;
};

}  // namespace norix
