// "Waiting to upload": the sales of the sale queue, oldest first, with a
// button to upload now, and per sale the way to retry a refused one or
// discard it for good (with "sales.void"). The screen reads the queue when
// it opens and after each of its actions; it does not follow the queue
// while open.
//
// Element keys: "pending-sales" (the screen), "pending-back", "pending-title",
// "pending-loading", "pending-empty", "pending-error" and "pending-try-again"
// (a queue that could not be read), "pending-upload", one card
// "pending-sale-" + client reference per sale, holding "pending-sale-total",
// "status-chip", "pending-sale-summary", "pending-sale-time",
// "pending-sale-error", "pending-sale-retry", "pending-sale-discard" and
// "pending-sale-ask-manager".
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/latest_load.h"
#include "app/services/offline/offline_sales.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct PendingSalesScreenState {
    QList<QueuedSale> sales;
    bool loading = true;
    bool uploading = false;
    // The queue could not be read: shown in place of the list, never as an
    // empty one.
    std::optional<QString> loadError;
};

class PendingSalesScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("pending-sales");
    static QString cardKey(const QString& ref) { return QStringLiteral("pending-sale-") + ref; }

    explicit PendingSalesScreen(QWidget* parent = nullptr);

    void buildView() override;
    const PendingSalesScreenState& state() const { return state_; }

    // Reads the queue; only the latest of overlapping loads applies.
    QCoro::Task<> load();
    QCoro::Task<> upload();
    // The sale becomes "queued" again, then an upload as by upload().
    QCoro::Task<> retry(QString ref);
    // Asks first; only a yes removes the sale.
    QCoro::Task<> discard(QString ref);

    // The message after an upload and whether it is an error.
    static std::pair<QString, bool> uploadMessage(const SyncResult& result);

  private:
    QWidget* buildCard(const QueuedSale& sale, QWidget* parent);

    PendingSalesScreenState state_;
    // Retry or discard under way: no second press until it ends.
    bool acting_ = false;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
