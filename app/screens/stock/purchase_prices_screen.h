// "Fill purchase prices": the products without a purchase price, with a price
// field each; every typed price is sent in one request, also those of
// products a later search no longer lists.
//
// Element keys: "prices-title", "prices-note", "prices-search",
// "prices-loading", "prices-failure" (with "prices-failure-error",
// "prices-failure-retry"), "prices-empty", "prices-list" (rows "price-" + id,
// the field "price-" + id + "-field"), "prices-save", "prices-saving".
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QPushButton;
class QVBoxLayout;

namespace norix {

namespace stock {
class CardList;
}

struct PurchasePricesScreenState {
    Json rows = Json::array();
    int missing = 0;
    bool loading = true;
    bool saving = false;
    std::optional<QString> error;
    QString search;
    // The typed price of each product, in the order the fields were made.
    std::vector<qint64> order;
    QHash<qint64, QString> prices;
};

class PurchasePricesScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit PurchasePricesScreen(QWidget* parent = nullptr);
    ~PurchasePricesScreen() override;

    void buildView() override;
    const PurchasePricesScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> save();
    // The price text of a product, made empty on first use.
    QString& box(qint64 id);
    void submitSearch(const QString& text);
    stock::CardList* list() const { return list_; }

  private:
    bool anyTyped() const;
    void updateSave();

    PurchasePricesScreenState state_;
    int generation_ = 0;
    QString searchText_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    stock::CardList* list_ = nullptr;
    QWidget* saveBar_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QWidget* savingRing_ = nullptr;
};

}  // namespace norix
