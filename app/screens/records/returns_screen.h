// "Returns": the returns of goods raised against past sales, searchable, with
// "Approve" and "Reject" on a pending return for a user holding
// "returns.approve".
//
// Element keys: "returns-screen", "returns-title", "returns-search",
// "returns-loading", "returns-empty", "returns-list"; a row's keys, under
// kKeyRole and through pointOf(): "return-" + id, "return-approve-" + id,
// "return-reject-" + id.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QSet>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QLineEdit;
class QListView;
class QVBoxLayout;

namespace norix {

class ReturnListModel;

struct ReturnsScreenState {
    Json returns = Json::array();
    // Each return's searched text, lower-cased once per load.
    std::vector<QString> searchTexts;
    QString search;
    bool loading = true;
    std::optional<QString> error;

    std::vector<int> visibleRows() const;
};

class ReturnsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ReturnsScreen(QWidget* parent = nullptr);
    ~ReturnsScreen() override;

    void buildView() override;
    const ReturnsScreenState& state() const { return state_; }

    QCoro::Task<> load();
    // action is "approve" or "reject". A second press on a row whose
    // decision is under way does nothing.
    QCoro::Task<> decide(Json row, QString action);
    void setSearch(const QString& text);

    // The status a row shows: the decision just accepted until a list loaded
    // after it arrives, else the record's own.
    Json shownRecord(const Json& record) const;
    bool inFlight(const QString& id) const { return inFlight_.contains(id); }

    // The centre of a row ("return-" + id) or of one of its buttons, in the
    // list's viewport; nothing when not shown.
    std::optional<QPoint> pointOf(const QString& key) const;
    QListView* list() const { return list_; }

  private:
    void applyList(const Json& list);

    ReturnsScreenState state_;
    LatestLoad loads_;
    // Returns whose decision is under way or accepted and not yet seen in a
    // list loaded afterwards.
    QSet<QString> inFlight_;
    // An accepted decision: the status to show and the first load that may
    // replace it.
    struct Decided {
        QString status;
        int fromGeneration;
    };
    QHash<QString, Decided> decided_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QListView* list_ = nullptr;
    ReturnListModel* model_;
};

}  // namespace norix
