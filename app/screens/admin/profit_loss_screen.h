// The "Profit & loss" tab: the back-end's statement for one of four periods.
// Only the most recent load applies, and while a load runs over a statement
// still on screen a progress line says so, so an earlier period's figures are
// never taken for the chosen one's.
//
// Element keys: "profit-loss" (the screen), "pl-period-" + n (0 "Today" .. 3
// "Last month"), "pl-loading", "pl-refreshing", "pl-error" with "pl-retry",
// "pl-headline-label", "pl-headline", "pl-margin", "pl-partial-note" with
// "pl-fill-prices", one row per line "pl-line-" + its key (expenses
// "pl-line-expense-" + n) holding "-label" and "-amount", "pl-hidden-note",
// "pl-no-expenses".
#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct ProfitLossScreenState {
    QString period = QStringLiteral("This month");
    std::optional<Json> statement;
    bool busy = true;
    std::optional<QString> error;

    std::pair<QString, QString> range() const;
};

// The amber note that part of the sales had no purchase price.
class PartialProfitNote : public QWidget {
    Q_OBJECT
  public:
    PartialProfitNote(const Json& salesWithoutCost, QWidget* parent = nullptr);
};

class ProfitLossScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("profit-loss");

    explicit ProfitLossScreen(QWidget* parent = nullptr);
    void buildView() override;
    const ProfitLossScreenState& state() const { return state_; }

    QCoro::Task<> load();
    void choosePeriod(const QString& period);

  private:
    struct LineStyle {
        LineStyle(bool b = false, std::optional<QColor> c = std::nullopt, int in = 0,
                  bool m = false, bool mute = false)
            : bold(b), color(std::move(c)), indent(in), minus(m), muted(mute) {}
        bool bold;
        std::optional<QColor> color;
        int indent;
        bool minus;
        bool muted;
    };
    QWidget* line(QWidget* parent, const QString& key, const QString& label, const QString& amount,
                  const LineStyle& style);
    void buildStatement(QVBoxLayout* col, QWidget* parent);

    ProfitLossScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
