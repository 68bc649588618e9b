// The Staff tab of "Team": the business's staff a page at a time with a
// search over name, e-mail and phone, each person's role, branch and whether
// the account is switched off. "Load more" asks for the search the shown
// rows came from, and an answer overtaken by a newer first-page load is
// dropped.
//
// Element keys: "staff-search", "staff-search-go", "staff-loading",
// "staff-failure" (with "-error" and "-retry"), "staff-empty", "staff-total",
// "staff-list" (rows "staff-" + id), "staff-more".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QLineEdit;
class QVBoxLayout;

namespace norix {

namespace staff {
class CardList;
}

struct StaffListViewState {
    Json rows = Json::array();
    QString shownSearch;  // the search the rows came from
    int currentPage = 1;
    int lastPage = 1;
    qint64 total = 0;
    bool busy = true;
    bool loadingMore = false;
    std::optional<QString> error;
};

class StaffListView : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit StaffListView(QWidget* parent = nullptr);

    void buildView() override;
    const StaffListViewState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> loadMore();
    // Opens the HR profile of a shown row; the list loads page 1 again when
    // the profile closes.
    QCoro::Task<> open(int row);
    staff::CardList* list() const { return list_; }

  private:
    StaffListViewState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QLineEdit* search_;  // kept over rebuilds with its text
    staff::CardList* list_ = nullptr;
};

}  // namespace norix
