// The sale screen's product grid: a model over the loaded products (only the
// positions that pass the category and search filters) and a delegate that
// paints each card, so a shop of 100,000 products costs no widget per product.
// Pictures are fetched on demand, with a plain request that carries none of
// the client headers: the token never goes to an image host.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>
#include <memory>
#include <vector>

#include "app/services/json.h"

class QFontMetrics;

namespace norix {

// The card texts.
QString tilePrice(const Json& product);
QString stockText(const Json& product, bool fromCache);
QString inPacks(const Json& product);
// The lines a card's price takes in `width`: one when it fits, else the
// amount and then "/ unit", so a large text never cuts the unit away.
QStringList cardPriceLines(const QString& price, const QFontMetrics& metrics, int width);
// floor(width / 150) columns, at least 2 and at most 6.
int gridColumns(int paneWidth);

class ProductGridModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit ProductGridModel(QObject* parent = nullptr);
    ~ProductGridModel() override;

    // The products and the positions shown; the model keeps the list it
    // shows until it is given the next one.
    void setRows(std::shared_ptr<const std::vector<Json>> products, std::vector<int> rows,
                 bool fromCache);
    // Redraws every card (stock figures changed).
    void refreshAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const Json& productAt(int row) const;
    bool fromCache() const { return fromCache_; }
    // The picture of an address, asking for it the first time.
    QPixmap picture(const QString& address) const;

  private:
    void fetch(const QString& address) const;

    std::shared_ptr<const std::vector<Json>> products_ = std::make_shared<std::vector<Json>>();
    std::vector<int> rows_;
    bool fromCache_ = false;
    mutable QHash<QString, QPixmap> pictures_;
    mutable QSet<QString> asked_;
};

class ProductCardDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setCardSize(QSize size) { card_ = size; }

  private:
    QSize card_{140, 165};
};

// The grid view: lays out its columns for its width. Its cards end
// kBottomRoom above its bottom edge, clear of the shell's floating button in
// the bottom-left corner.
class ProductGridView : public QListView {
    Q_OBJECT
  public:
    // The floating button's height (56), its margin (16) and a gap.
    static constexpr int kBottomRoom = 80;

    explicit ProductGridView(QWidget* parent = nullptr);
    ProductCardDelegate* cardDelegate() const { return delegate_; }
    int columns() const { return columns_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout();
    ProductCardDelegate* delegate_;
    int columns_ = 2;
};

}  // namespace norix
