// The sale screen's cart panel: the header with Hold, Recall and Cancel bill,
// one row per cart line and the footer with the totals and "Complete Sale".
// It draws CartStore::items and hands every action to its PosScreen.
//
// Element keys: "hold-cart", "recall-cart", "cancel-bill", "cart-empty",
// "cart-lines" (the scrolling list of lines), "cart-lines-qty", "cart-total", "complete-sale", and
// for the line at position i (from 0) "line-<i>" (the row), "line-name-<i>", "line-unit-<i>",
// "qty-minus-<i>", "line-qty-<i>", "qty-plus-<i>", "line-total-<i>".
#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace norix {

class PosScreen;

class CartPanel : public QFrame {
    Q_OBJECT
  public:
    // `beforeLeave` runs before Recall and Complete Sale (the sheet closes).
    CartPanel(PosScreen* screen, std::function<void()> beforeLeave, QWidget* parent = nullptr);

    void refresh();

  private:
    QWidget* lineRow(int index);

    PosScreen* screen_;
    std::function<void()> beforeLeave_;
    QToolButton* hold_;
    QToolButton* recall_;
    QToolButton* cancel_;
    QWidget* lines_;
    // The width of the lines' totals, one for every row (set by refresh).
    int totalWidth_ = 0;
    // The width of the quantities, one for every row (set by refresh).
    int qtyWidth_ = 0;
    QVBoxLayout* linesColumn_;
    QLabel* counts_;
    QLabel* total_;
    QPushButton* complete_;
};

}  // namespace norix
