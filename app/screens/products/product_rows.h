// The products list: a model over the rows made once per load, and the
// painted card of a row with its restock, edit and barcode buttons, which a
// click on hands to the screen.
#pragma once

#include <QAbstractListModel>
#include <QRect>
#include <memory>
#include <vector>

#include "app/screens/products/products_screen.h"
#include "app/services/products/product_list.h"

class QStyledItemDelegate;

namespace norix {

// Which buttons a card shows besides the barcode.
struct ProductRowActions {
    bool restock = false;
    bool edit = false;
};

enum class ProductRowAction { None, Restock, Edit, Barcode };

class ProductListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    void reset(std::shared_ptr<const ProductListIndex> index, std::vector<int> rows) {
        beginResetModel();
        index_ = std::move(index);
        rows_ = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // The position in the loaded products of a row.
    int position(int row) const {
        return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)] : -1;
    }
    const ProductListRow* row(int r) const {
        const int p = position(r);
        return p < 0 || !index_ ? nullptr : &index_->rows()[static_cast<std::size_t>(p)];
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const ProductListRow* r = row(index.row());
        if (!r) return {};
        if (role == ProductsScreen::kKeyRole) return r->key;
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return r->name;
        return {};
    }

    ProductRowActions actions;

  private:
    std::shared_ptr<const ProductListIndex> index_;
    std::vector<int> rows_;
};

// The delegate of the screen's list.
QStyledItemDelegate* productCardDelegate(ProductsScreen* screen, QObject* parent);
// Where the button `which` of a row laid out in `item` of `view` is (for
// None, the part of the card left of its buttons).
QRect productActionRect(const QRect& item, const QWidget* view, const ProductRowActions& a,
                        ProductRowAction which);

}  // namespace norix
