// "Suppliers & distributors": the business's suppliers, searched on Enter,
// each opening its detail; "Bulk add from file" and the add button for users
// holding "suppliers.manage", "Compare prices" for everyone.
//
// Element keys: "suppliers-screen", "suppliers-title", "bulk-add",
// "compare-prices", "add-supplier", "supplier-search", "suppliers-loading",
// "suppliers-error", "suppliers-empty", "suppliers-list" (rows "supplier-" +
// id under RowListModel::kKeyRole).
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/purchasing/supplier_calls.h"
#include "app/widgets/rebuildable.h"

class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace norix {

class RowList;

struct SuppliersScreenState {
    QString search;
    Json rows = Json::array();
    bool loading = true;
    std::optional<QString> error;
};

class SuppliersScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit SuppliersScreen(QWidget* parent = nullptr);
    ~SuppliersScreen() override;

    void buildView() override;
    const SuppliersScreenState& state() const { return state_; }
    RowList* list() const { return list_; }

    // GET "/suppliers" with the trimmed search text; of overlapping loads
    // only the newest answer is shown.
    QCoro::Task<> load();
    QCoro::Task<> openSupplier(qint64 id);
    QCoro::Task<> addSupplier();
    QCoro::Task<> importSuppliers();
    QCoro::Task<> comparePrices();

    // The subtitle of a row: code, category, contact person and phone, and
    // the count of its products on a second line.
    static QString subtitleOf(const Json& record);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showContent();
    void placeAddButton();

    SuppliersScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* addButton_ = nullptr;
    RowList* list_ = nullptr;
};

}  // namespace norix
