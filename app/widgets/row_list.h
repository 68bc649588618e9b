// A list of painted cards, one per row (model/view): a bold title, lines of
// small print under it and a figure with a note at its end. Rows are found by
// their element keys.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QString>
#include <optional>
#include <vector>

namespace norix {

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
    // The role under which a row gives its element key.
    static constexpr int kKeyRole = Qt::UserRole + 1;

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

}  // namespace norix
