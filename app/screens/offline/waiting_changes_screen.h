// "Saved on this phone": the expenses, stock changes and customer payments of
// the queue of other changes, oldest first, with a button to send now, and
// per entry the way to retry a refused one or remove it for good. The screen
// reads the queue when it opens and after each of its actions.
//
// Element keys: "waiting-changes" (the screen), "waiting-back",
// "waiting-title", "waiting-loading", "waiting-empty", "waiting-error" and
// "waiting-try-again" (a queue that could not be read), "waiting-send", one
// card "waiting-change-" + client reference per entry, holding
// "waiting-change-icon" (its "icon" property is the icon's name),
// "waiting-change-summary", "status-chip", "waiting-change-time",
// "waiting-change-error", "waiting-change-retry" and "waiting-change-remove".
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/latest_load.h"
#include "app/services/offline/offline_actions.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct WaitingActionsScreenState {
    QList<QueuedAction> actions;
    bool loading = true;
    bool sending = false;
    // The queue could not be read: shown in place of the list, never as an
    // empty one.
    std::optional<QString> loadError;
};

class WaitingActionsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("waiting-changes");
    static QString cardKey(const QString& ref) { return QStringLiteral("waiting-change-") + ref; }
    // The Material icon of an entry's kind.
    static QString iconFor(const QString& kind);

    explicit WaitingActionsScreen(QWidget* parent = nullptr);

    void buildView() override;
    const WaitingActionsScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> send();
    // The entry becomes "queued" again, then a send as by send().
    QCoro::Task<> retry(QString ref);
    // Asks first; only a yes removes the entry.
    QCoro::Task<> drop(QString ref);

  private:
    QWidget* buildCard(const QueuedAction& action, QWidget* parent);

    WaitingActionsScreenState state_;
    bool acting_ = false;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
