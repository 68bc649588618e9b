// The card lists of the stock screens: one painted card per row of a model
// (model/view, so a list of 100,000 products costs no widget per row), with
// an optional tick box, a chip, right-aligned lines, a text field and a
// button. The screens give each row's content through a function; the list
// reports a press on a row's button or tick box and every edit of its field.
//
// Row keys are the cards' element keys; the field being edited is a
// QLineEdit named the row key + "-field".
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLineEdit;

namespace norix::stock {

struct CardContent {
    QString key;
    std::optional<std::pair<QString, QColor>> icon;  // Material name and colour
    std::optional<bool> ticked;                      // a tick box when set
    QString title;
    // Lines under the title; an invalid colour is the muted grey.
    std::vector<std::pair<QString, QColor>> lines;
    std::optional<std::pair<QString, QColor>> chip;
    std::vector<QString> trailing;  // right-aligned lines
    struct Field {
        QString text;
        QString placeholder;
        int width = 140;
        bool enabled = true;
    };
    std::optional<Field> field;
    struct Button {
        QString text;
        bool busy = false;  // a progress ring in place of the label, not pressable
    };
    std::optional<Button> button;
};

class CardList : public QListView {
    Q_OBJECT

  public:
    using Source = std::function<CardContent(int row)>;

    explicit CardList(QWidget* parent = nullptr);

    // The number of rows and how each looks; call resetRows() after a change of
    // the rows, refreshRows() after a change of how they look.
    void setSource(std::function<int()> count, Source content);
    void resetRows();
    void refreshRows();
    int rows() const;

    std::function<void(int row)> onButton;
    std::function<void(int row)> onTick;
    std::function<void(int row, const QString& text)> onEdited;

    // The row with the key, or -1.
    int rowOf(const QString& key) const;
    // Centres of a row's parts in the viewport; nothing when the row is not
    // there or lacks the part.
    std::optional<QPoint> buttonPoint(const QString& key);
    std::optional<QPoint> tickPoint(const QString& key);
    // Scrolls to the row and opens its field for typing; null without one.
    QLineEdit* openField(const QString& key);
    CardContent contentOf(int row) const;

  protected:
    // A press anywhere but in the open field closes it, so the press reaches
    // the card (its tick box or button) even on the row being typed in.
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void closeFields(const QString& keep = {});
    friend class CardModel;
    friend class CardDelegate;
    std::function<int()> count_;
    Source content_;
    QAbstractListModel* model_;
};

}  // namespace norix::stock
