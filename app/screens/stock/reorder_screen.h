// "What to buy": the products running out, as the back-end works them out
// from recent sales; the ticked ones become one draft purchase order for the
// chosen supplier.
//
// Element keys: "reorder-title", "reorder-loading", "reorder-failure" (with
// "reorder-failure-error", "reorder-failure-retry"), "reorder-note",
// "reorder-error", "reorder-empty", "reorder-list" (rows "reorder-" +
// product_id, the quantity field "reorder-" + product_id + "-field"),
// "reorder-supplier", "reorder-go".
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace norix {

namespace stock {
class CardList;
}

struct ReorderScreenState {
    bool loading = true;
    bool busy = false;
    Json suggestions = Json::array();
    Json suppliers = Json::array();
    QHash<QString, bool> ticks;          // by product_id as text
    QHash<QString, QString> quantities;  // by product_id as text
    std::optional<qint64> supplierId;
    std::optional<QString> error;
    // The load could not reach the back-end.
    std::optional<QString> loadFailure;
    QString ref;
};

class ReorderScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ReorderScreen(QWidget* parent = nullptr);
    ~ReorderScreen() override;

    void buildView() override;
    const ReorderScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> draft();
    void toggle(const QString& productId);
    void chooseSupplier(qint64 id);
    void setQuantity(const QString& productId, const QString& text);
    stock::CardList* list() const { return list_; }

  private:
    void updateError();

    ReorderScreenState state_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    stock::CardList* list_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* goButton_ = nullptr;
};

}  // namespace norix
