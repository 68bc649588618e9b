// "Record Expense": money the business spent (rent, transport, salaries),
// also with no connection: the accounts come from the device when the
// back-end cannot be reached, and an expense that cannot be sent waits in
// the queue of other changes and goes up by itself.
//
// Element keys: "expense" (the screen), "expense-loading", "expense-amount",
// "expense-account", "expense-from", "expense-note", "expense-error",
// "expense-save".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct ExpenseScreenState {
    Json expenseAccounts = Json::array();
    Json paidFrom = Json::array();
    std::optional<qint64> expenseAccountId;
    std::optional<qint64> paidFromId;
    QString amountText;
    QString noteText;
    QString clientRef;
    bool loading = true;
    bool busy = false;
    std::optional<QString> error;

    static QString cacheKey();
    // The name of the account with the id, as text; empty when none has it.
    static QString name(const Json& accounts, std::optional<qint64> id);
};

class ExpenseScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static constexpr int kNoteLength = 200;

    explicit ExpenseScreen(QWidget* parent = nullptr);
    ~ExpenseScreen() override;

    void buildView() override;
    const ExpenseScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> save();

  private:
    ExpenseScreenState state_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
