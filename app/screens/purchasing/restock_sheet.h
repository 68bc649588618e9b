// The restock sheet: one product bought in a few taps (how many, what each
// cost, optionally the pack, and the purchase terms), over the calling
// screen on the shared bottom sheet. `restockProduct`
// (restock_product.h) opens it.
//
// Element keys: "restock-sheet", "restock-title", "restock-name",
// "restock-stock", "restock-loading", "restock-approval-notice",
// "restock-qty", "restock-cost", "restock-unit", the terms card's own keys,
// "restock-error", "restock-save", "restock-retry", "restock-more".
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/bottom_sheet.h"
#include "app/widgets/purchase_terms.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace norix {

class RestockSheetState : public QObject {
    Q_OBJECT

  public:
    explicit RestockSheetState(Json product, QObject* parent = nullptr);

    const Json product;
    std::optional<PurchaseTerms> terms;
    std::optional<Json> line;
    Json units = Json::array();
    std::optional<qint64> unitId;
    std::optional<double> packSize;
    QString qtyField;
    QString costField;
    QString token;
    bool busy = false;
    std::optional<QString> error;

    static std::optional<double> number(const QString& text);
    double total() const;

    QCoro::Task<> load();
    // The reply once the back-end accepted the purchase; none otherwise,
    // with `error` set.
    QCoro::Task<std::optional<Json>> save();
    void chooseUnit(qint64 id);
    // The one purchase line sent.
    Json purchaseLine() const;

  signals:
    void changed();
};

class RestockSheet : public BottomSheet {
    Q_OBJECT

  public:
    enum class Outcome { Dismissed, Saved, More };

    RestockSheet(QWidget* context, Json product);
    ~RestockSheet() override;

    RestockSheetState& state() { return *state_; }
    Outcome outcome() const { return outcome_; }
    const Json& reply() const { return reply_; }

    void rebuild();

  private:
    QCoro::Task<> save();
    void refresh();

    RestockSheetState* state_;
    QWidget* content_ = nullptr;
    QPushButton* save_ = nullptr;
    Outcome outcome_ = Outcome::Dismissed;
    Json reply_;
    bool termsUnfolded_ = false;
};

}  // namespace norix
