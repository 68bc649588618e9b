// One purchase order: its lines, "Approve" for a draft or pending order,
// receiving what arrived into a shop (stock, the supplier's bill and the
// accounts updated together; a goods received note back), and "Buy this
// again".
//
// A receipt carries a client reference ("token") that a retry after a
// failure sends again unchanged; only an accepted receipt renews it, or a
// reload after an unanswered one that shows its goods received. After an
// accepted receipt the receive section stays hidden until a reload has
// brought the new open quantities, so nothing can be received twice.
//
// Element keys: "po-detail" (the screen), "po-title", "po-loading",
// "po-status", "po-error", "qty-" + line id (arrived-now fields),
// "po-repeat", "po-approve", "po-shop", "po-invoice", "po-receive"; the
// confirm button of the receive dialog "receive-confirm".
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

// A receipt whose outcome is not known (no answer, a server error): the
// reference it went under and each line's received quantity before it, by
// line id.
struct UnansweredReceipt {
    QString token;
    std::map<QString, double> receivedBefore;
};

struct PurchaseDetailScreenState {
    std::optional<Json> order;
    Json stores = Json::array();
    std::optional<qint64> shopId;
    // Arrived-now texts by line id, as typed.
    std::map<qint64, QString> arrived;
    QString invoiceNo;
    QString token;
    bool busy = false;
    std::optional<QString> error;
    // The receive section waits for a reload after an accepted receipt.
    bool awaitingReload = false;
    // The last receipt under the current token may have been booked.
    std::optional<UnansweredReceipt> unanswered;
};

class PurchaseDetailScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit PurchaseDetailScreen(qint64 orderId, QWidget* parent = nullptr);
    ~PurchaseDetailScreen() override;

    void buildView() override;
    const PurchaseDetailScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> approve();
    QCoro::Task<> receive();

  private:
    bool showsReceiving() const;
    void setBusy(bool busy);
    void refreshAfterLoad();
    // After a load: an unanswered receipt whose goods show as received is
    // taken as accepted (new token, typed quantities dropped, said so).
    void takeBookedReceipt();

    qint64 orderId_;
    PurchaseDetailScreenState state_;
    // Lines whose arrived-now text the user changed: a reload keeps them.
    QSet<qint64> edited_;
    LatestLoad loads_;
    // Counts answered approvals and receipts: a load that started before one
    // of them answered brings an older order and is dropped.
    int actionsAnswered_ = 0;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
