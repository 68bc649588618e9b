// "Stock expiry": batches expired or expiring within the chosen period, with
// the value at risk, as the back-end works them out. It only reads.
//
// Element keys: "expiry-title", "expiry-loading", "expiry-failure" (with
// "expiry-failure-error" and "expiry-failure-retry"), "expiry-days" (the
// period picker), "expiry-risk", "expiry-empty", "expiry-list" (rows
// "expiry-" + product_id + "-" + status).
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

namespace stock {
class CardList;
}

struct ExpiryScreenState {
    int days = 90;
    std::optional<Json> report;
    std::optional<QString> error;
};

class ExpiryScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ExpiryScreen(QWidget* parent = nullptr);
    ~ExpiryScreen() override;

    void buildView() override;
    const ExpiryScreenState& state() const { return state_; }
    QCoro::Task<> load();
    void choosePeriod(int days);
    stock::CardList* list() const { return list_; }

  private:
    ExpiryScreenState state_;
    int generation_ = 0;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    stock::CardList* list_ = nullptr;
};

}  // namespace norix
