// Small views the supplier screens share: the page bar with its back button,
// plain-text labels, the painted row list (model/view, one card per row) and
// the report on the main window of an outcome that outlived its screen.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/widgets/page_scaffold.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace norix::suppliers {

// The role under which a list row gives its element key.
inline constexpr int kKeyRole = Qt::UserRole + 1;

// A plain-text label with an element key (none when empty).
QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text, qreal points = 0,
                   bool bold = false, std::optional<QColor> colour = std::nullopt);

// The bar at the top of a supplier page: the one page bar, its title keyed
// as the supplier pages have always keyed it.
class PageBar : public norix::PageBar {
    Q_OBJECT
  public:
    PageBar(QWidget* parent, const QString& title, const QString& titleKey);
};

// One painted card of a row list.
struct ListRow {
    QString key;
    QString title;
    QString subtitle;  // may hold a line break
    QString trailing;
    QString trailingNote;
    QColor trailingNoteColour;
    bool compact = false;
    // The title in the list's own weight, for lines of small print.
    bool plainTitle = false;
};

class RowListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<ListRow> rows);
    const std::vector<ListRow>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const ListRow& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

  private:
    std::vector<ListRow> rows_;
};

// A list of painted cards; `rowClicked` gives the row's index.
class RowList : public QListView {
    Q_OBJECT
  public:
    RowList(QWidget* parent, const QString& key);
    RowListModel* rowModel() const { return model_; }
    void setRows(std::vector<ListRow> rows) { model_->setRows(std::move(rows)); }
    // The centre of the row with the element key, in the viewport; nothing
    // when there is none.
    std::optional<QPoint> pointOf(const QString& key) const;
    // The index of the row with the element key, or -1.
    int indexOf(const QString& key) const;

  Q_SIGNALS:
    void rowClicked(int index);

  private:
    RowListModel* model_;
};

// The text of a failure to show: an ApiException's message, "No connection"
// for no connection, else the failure's own text.
QString shownFailure(const std::exception& e);

}  // namespace norix::suppliers
