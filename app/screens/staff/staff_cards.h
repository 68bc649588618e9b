// The card lists of the people screens: one painted card per row of a model
// (model/view, so a team month of thousands of attendance rows costs no
// widget per row). A card has a title, lines under it, right-aligned lines, a
// status chip and small actions under the chip ("Cancel", "Approve").
// The screens give each row's content through a function; the list reports a
// press on a card and on one of its actions.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace norix::staff {

struct CardAction {
    QString key;  // reported to onAction
    QString text;
    QColor colour;  // invalid: the link colour
    bool enabled = true;
    bool underline = false;
};

struct CardContent {
    QString key;
    QString title;
    bool boldTitle = true;
    // Lines under the title; an invalid colour is the muted grey.
    std::vector<std::pair<QString, QColor>> lines;
    std::optional<std::pair<QString, QColor>> chip;
    // Right-aligned lines; the first bold, in its colour (invalid: the text colour).
    std::vector<std::pair<QString, QColor>> trailing;
    std::vector<CardAction> actions;
};

class CardList : public QListView {
    Q_OBJECT

  public:
    using Source = std::function<CardContent(int row)>;

    explicit CardList(QWidget* parent = nullptr);

    // The number of rows and how each looks; resetRows() after a change of
    // the rows, refreshRows() after a change of how they look.
    void setSource(std::function<int()> count, Source content);
    void resetRows();
    void refreshRows();
    int rows() const;

    std::function<void(int row)> onRow;
    std::function<void(int row, const QString& action)> onAction;

    // The row with the key, or -1.
    int rowOf(const QString& key) const;
    CardContent contentOf(int row) const;
    // Centres in the viewport of a card and of one of its actions; nothing
    // when the row is not there or lacks the action.
    std::optional<QPoint> rowPoint(const QString& key);
    std::optional<QPoint> actionPoint(const QString& key, const QString& action);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    friend class CardModel;
    friend class CardDelegate;
    std::function<int()> count_;
    Source content_;
    QAbstractListModel* model_;
};

// The readable tone of a status colour: green, orange, red, grey and the
// light blue of the people screens.
QColor green();
QColor orange();
QColor red();
QColor grey();
QColor lightBlue();

}  // namespace norix::staff
