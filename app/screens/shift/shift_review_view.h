// The review of the business's till shifts: chips by status, one row per
// shift with its variance, and the detail of a shift in a dialog, where a
// user holding "shifts.reconcile" reconciles a closed one with notes.
//
// Element keys: "shift-review", "review-filter-closed", "review-filter-open",
// "review-filter-reconciled", "review-filter-all", "review-loading",
// "review-error", "review-empty", "review-list" (rows "shift-" + id under
// shiftui::kKeyRole); the detail dialog "shift-detail" with
// "shift-detail-title", "shift-detail-opened", "shift-detail-closed",
// "shift-detail-float", "shift-detail-expected", "shift-detail-counted",
// "shift-detail-variance", "shift-detail-drop-" + n, "shift-detail-notes",
// "shift-reconcile-notes", "shift-reconcile-error", "shift-detail-close",
// "shift-reconcile".
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QDialog>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/services/records/shift_record.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QVBoxLayout;

namespace norix {

class ShiftListModel;

struct ShiftReviewViewState {
    // "closed", "open", "reconciled", or empty for all.
    QString filter = QStringLiteral("closed");
    Json rows = Json::array();
    bool loading = true;
    std::optional<QString> error;

    static QColor varianceColor(const Json& variance);
};

// The detail of one shift as fetched. "Reconcile" posts once per press and
// is disabled, with the dialog held open, until the answer came.
class ShiftDetailDialog : public QDialog {
    Q_OBJECT

  public:
    ShiftDetailDialog(ShiftRecord shift, QWidget* parent);

    bool busy() const { return busy_; }
    QCoro::Task<> reconcile();
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void updateControls();

    ShiftRecord shift_;
    bool busy_ = false;
    QLineEdit* notes_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* reconcile_ = nullptr;
};

class ShiftReviewView : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ShiftReviewView(QWidget* parent = nullptr);
    ~ShiftReviewView() override;

    void buildView() override;
    const ShiftReviewViewState& state() const { return state_; }

    QCoro::Task<> load();
    void chooseFilter(const QString& filter);
    // Fetches the shift and shows its detail; a row pressed again while one
    // is being fetched or shown opens nothing more.
    QCoro::Task<> open(Json row);

    QModelIndex rowOf(const QString& key) const;
    QListView* list() const { return list_; }

  private:
    ShiftReviewViewState state_;
    LatestLoad loads_;
    bool opening_ = false;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QListView* list_ = nullptr;
    ShiftListModel* model_;
};

}  // namespace norix
