// The queue of other changes: expenses, customer debt payments and bulk stock
// changes that could not be posted, kept on the device per business in the
// secure store under "offline_actions:" + tenant id, posted again later in
// the order they were saved. It shares the serialised queue store of the sale
// queue and follows the same rules for runs, write-backs and unreadable
// stores.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

#include "app/services/json.h"
#include "app/services/observable.h"

namespace norix {

struct QueuedAction {
    QString clientRef;
    QString kind;  // "expense", "debt_payment" or "stock"
    QString path;  // under the base address
    Json body = Json::object();
    QString summary;
    QString savedAt;  // ISO-8601 UTC
    QString status = QStringLiteral("queued");
    std::optional<QString> error;

    Json toJson() const;
    static std::optional<QueuedAction> fromJson(const Json& j);
    bool operator==(const QueuedAction&) const = default;
};

class OfflineActions {
  public:
    // Each post of this queue and of sendOrQueue is given up after this long
    // and counts as no connection.
    static constexpr std::chrono::seconds kPostLimit{30};

    static Observable<int>& pending();
    static Observable<int>& failed();
    static bool running;

    // "offline_actions:" + the signed-in user's tenant id ("0" without one).
    static QString key();

    // Posts the body now (true), or queues it with its reference when the
    // back-end cannot be reached, answers 500 or above, or does not answer
    // within kPostLimit (false). A refusal below 500 is thrown and nothing is
    // queued.
    static QCoro::Task<bool> sendOrQueue(Json body, QString kind, QString path, QString summary);
    static QCoro::Task<> enqueue(QueuedAction action);
    // Oldest "saved_at" first. Throws SecureStoreUnreadable.
    static QCoro::Task<QList<QueuedAction>> all();
    // One upload run; the number of records posted and removed.
    static QCoro::Task<int> sync();
    static QCoro::Task<> retry(QString ref);
    static QCoro::Task<> discard(QString ref);
    // Counts the stored queue into pending and failed; writes nothing.
    static QCoro::Task<> refreshCount();

    static void resetForTests();
};

}  // namespace norix
