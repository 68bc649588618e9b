// "Bulk Edit Stock": the counted or added quantities of many products of one
// shop, confirmed in one list and sent in one request, or kept in the queue
// of other changes when the back-end cannot be reached.
//
// Element keys: "bulk-title", "bulk-scan", "bulk-loading", "bulk-failure"
// (before the first sheet: "bulk-failure-error", "bulk-failure-retry"),
// "bulk-shop", "bulk-search", "bulk-mode-set", "bulk-mode-change",
// "bulk-reason", "bulk-error", "bulk-retry", "bulk-list" (rows "bulk-" + id,
// their field "bulk-" + id + "-field"), "bulk-save"; the confirm dialog
// "bulk-confirm" with "bulk-confirm-title", "bulk-confirm-list",
// "bulk-confirm-back", "bulk-confirm-save".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>
#include <vector>

#include "app/services/stock/bulk_stock.h"
#include "app/widgets/rebuildable.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace norix {

namespace stock {
class CardList;
}

// The confirm list of a change: a line per row with the name and "current →
// after", "Back" and "Confirm and save".
QDialog* makeStockConfirmDialog(QWidget* parent, std::vector<StockChangeRow> rows);

struct BulkStockScreenState {
    std::optional<BulkStockSheet> sheet;
    // The shop asked for last; the picker shows it.
    std::optional<qint64> shopId;
    QString mode = QStringLiteral("set");
    QString search;
    QString reason = QStringLiteral("Stock count");
    TypedValues typed;
    QString ref;
    bool busy = false;
    std::optional<QString> error;
    // Before the first sheet: the load could not reach the back-end.
    std::optional<QString> firstLoadFailure;
};

class BulkStockScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit BulkStockScreen(QWidget* parent = nullptr);
    ~BulkStockScreen() override;

    void buildView() override;
    const BulkStockScreenState& state() const { return state_; }

    // Reads the sheet of the shop (none: the back-end's default shop).
    // `keepTyped`: a reload of the same shop after a save keeps what was typed
    // since.
    QCoro::Task<> load(std::optional<qint64> shop, bool keepTyped = false);
    std::vector<StockChangeRow> changes() const;
    QCoro::Task<> save();
    // Chooses a shop as the picker does.
    void chooseShop(qint64 id);
    void setTyped(qint64 id, const QString& text);
    void setMode(const QString& mode);
    void setSearch(const QString& text);
    bool loading() const { return loadsRunning_ > 0; }
    // From the press of Save until it is over (confirm list, post, queue, reload).
    bool saveRunning() const { return saveRunning_; }

    stock::CardList* list() const { return list_; }
    const std::vector<int>& shown() const { return shown_; }

  private:
    void refilter();
    void updateHeader();
    QCoro::Task<bool> confirm(std::vector<StockChangeRow> rows);
    // After an accepted or queued save: the sent rows show their new stock
    // and lose the values that were sent and not changed since.
    void settle(const std::vector<StockChangeRow>& rows, const TypedValues& sent);

    BulkStockScreenState state_;
    int generation_ = 0;
    int loadsRunning_ = 0;
    bool lastLoadFailed_ = false;
    bool saveRunning_ = false;
    BulkSearch search_;
    std::vector<int> shown_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QComboBox* shopPicker_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* setButton_ = nullptr;
    QPushButton* changeButton_ = nullptr;
    stock::CardList* list_ = nullptr;
};

}  // namespace norix
