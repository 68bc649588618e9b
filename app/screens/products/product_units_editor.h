// The units of sale of the product dialog: one card per live unit, where the
// user names it, says how many of which other unit it holds, gives its price
// and barcode and whether it is sold, and sees what it holds in base units
// with its cost and profit; and a button that adds a unit.
//
// It keeps no units of its own: it changes the dialog's unit state and calls
// the dialog back. Cards are changed in place on every change, so the field
// being typed in keeps its focus and caret.
//
// Element keys (i: the unit's place among the live units): "unit-card-" + i,
// "unit-name-" + i (units added here) or "unit-title-" + i (saved units),
// "unit-remove-" + i, "unit-size-" + i, "unit-inside-" + i, "unit-price-" + i,
// "unit-barcode-" + i, "unit-sell-" + i, "unit-info-" + i; "unit-add".
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>

#include "app/services/products/product_units.h"

class QCheckBox;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QToolButton;
class QVBoxLayout;

namespace norix {

class ProductUnitsEditor : public QWidget {
    Q_OBJECT

  public:
    ProductUnitsEditor(UnitState* state, std::function<void()> onChange, QWidget* parent = nullptr);

    void setKnownNames(const QStringList& names);
    void setCostPerBase(double cost);
    // Cards follow the unit list: made, dropped, ordered and refreshed.
    void sync();

    // The one line of base units, cost and profit of a unit ("" when its
    // size leads to no base units), and whether it shows red.
    static QString infoLine(const UnitDraft& unit, const UnitState& state, double costPerBase,
                            bool* loss = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Card {
        QWidget* frame = nullptr;
        QLineEdit* name = nullptr;
        QLabel* title = nullptr;
        QToolButton* remove = nullptr;
        QLineEdit* size = nullptr;
        QComboBox* inside = nullptr;
        QLineEdit* price = nullptr;
        QLineEdit* barcode = nullptr;
        QCheckBox* sell = nullptr;
        QLabel* info = nullptr;
        QCompleter* completer = nullptr;
        std::weak_ptr<UnitDraft> unit;
    };

    Card makeCard(const UnitPtr& unit);
    void refreshCard(Card& card, int index);
    void changed();

    UnitState* state_;
    std::function<void()> changed_;
    QStringList known_;
    double costPerBase_ = 0;
    QStringListModel* suggestions_;
    QVBoxLayout* cardsColumn_;
    QPushButton* add_;
    std::map<const UnitDraft*, Card> cards_;
    std::vector<const UnitDraft*> order_;
};

}  // namespace norix
