// The leave requests to decide, by status, with approval and rejection and
// an optional note. A card's "Reject" and "Approve" are disabled while its
// decision is on its way, so a second press sends no second decision.
//
// Element keys: "team-leave", "team-leave-filter-" + pending, approved,
// rejected, all; "team-leave-loading", "team-leave-failure" (with "-error"
// and "-retry"), "team-leave-empty", "team-leave-list" (rows
// "team-leave-" + id with the actions "reject" and "approve").
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>
#include <set>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

namespace staff {
class CardList;
}

struct TeamLeaveViewState {
    QString filter = QStringLiteral("pending");
    bool loading = true;
    Json rows = Json::array();
    std::optional<QString> error;
    std::set<qint64> deciding;
};

class TeamLeaveView : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit TeamLeaveView(QWidget* parent = nullptr);

    void buildView() override;
    const TeamLeaveViewState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> decide(int row, bool approve);
    staff::CardList* list() const { return list_; }

  private:
    TeamLeaveViewState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    staff::CardList* list_ = nullptr;
};

}  // namespace norix
