// "Purchases": every purchase order of the business with its status, opened
// to approve or receive it; "Buy this again" and "Record Purchase" open the
// record purchase screen.
//
// Element keys: "purchases" (the screen), "purchases-title",
// "purchases-refresh", "purchases-loading", "purchases-error",
// "purchases-empty", "purchases-list" (a list view; rows under kKeyRole as
// "po-" + id, found with pointOf, also "repeat-" + id), "record-purchase".
#pragma once

#include <qcoro/qcorotask.h>

#include <QAbstractListModel>
#include <QColor>
#include <QPoint>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/services/purchasing/purchase_orders.h"
#include "app/widgets/rebuildable.h"

class QListView;
class QVBoxLayout;

namespace norix {

// The orders as the list shows them, in the order received.
class PurchaseOrderListModel : public QAbstractListModel {
  public:
    // The row's element key: "po-" + id.
    static constexpr int kKeyRole = Qt::UserRole + 1;
    using QAbstractListModel::QAbstractListModel;
    // Shared with the screen's state: a list of 10,000 orders is never copied.
    void setRows(std::shared_ptr<const Json> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Json& record(int row) const;

  private:
    std::shared_ptr<const Json> rows_;
};

// Paints a row as a card: title, supplier and total, the status chip, and
// the "Buy this again" button where the user may buy it again.
class PurchaseOrderDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    std::function<void(const Json& order)> onOpen;
    std::function<void(const Json& order)> onRepeat;

    static QRect repeatButtonRect(const QRect& row);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

struct PurchasesScreenState {
    std::shared_ptr<const Json> rows = std::make_shared<const Json>(Json::array());
    bool loading = true;
    std::optional<QString> error;

    static QColor color(const QString& status) { return po::statusColour(status); }
};

namespace po {
// Opens the record purchase screen with the order's lines; true only when a
// purchase was saved there.
QCoro::Task<bool> repeat(QWidget* context, PurchaseOrderRecord order);
}  // namespace po

class PurchasesScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit PurchasesScreen(QWidget* parent = nullptr);
    ~PurchasesScreen() override;

    void buildView() override;
    const PurchasesScreenState& state() const { return state_; }
    QListView* list() const { return list_; }

    QCoro::Task<> load();
    // The centre of a row ("po-" + id) or of its repeat button ("repeat-" +
    // id) in the list's viewport; nothing when not shown.
    std::optional<QPoint> pointOf(const QString& key) const;

  private:
    QCoro::Task<> openOrder(qint64 id);
    QCoro::Task<> repeatRow(Json order);
    QCoro::Task<> recordPurchase();

    PurchasesScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QListView* list_ = nullptr;
    PurchaseOrderListModel* model_;
};

}  // namespace norix
