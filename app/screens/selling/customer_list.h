// The customers list: a model over the rows the screen filtered, and the
// painted row with its debt line and the pay button, which a click on hands
// to the screen.
#pragma once

#include <QAbstractListModel>
#include <QRect>
#include <QStyledItemDelegate>
#include <functional>

#include "app/services/json.h"

namespace norix {

// The balance of a customer: "outstanding_balance" when present, else
// "balance".
double customerBalance(const Json& customer);

// The rows of one list, as the screen filtered them.
class CustomerListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        RecordRole = Qt::UserRole + 1,
        PhoneRole,
        DebtTextRole,    // empty when the row shows no debt line
        DebtColourRole,  // red over the limit, else orange
    };
    using QAbstractListModel::QAbstractListModel;
    void setRows(Json rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Json& rowAt(int row) const;

  private:
    Json rows_ = Json::array();
};

class CustomerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 72;
    explicit CustomerRowDelegate(std::function<void(int row)> onPay, QObject* parent = nullptr);
    // Where the row's pay button is drawn, inside the row's rectangle.
    static QRect payButtonRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The last click on a row landed on its pay button. The list reports that
    // click as a click on the row too, after this delegate has seen it.
    bool lastClickPaid() const { return lastClickPaid_; }

  private:
    std::function<void(int)> onPay_;
    bool lastClickPaid_ = false;
};

}  // namespace norix
