// The first-run set-up of a new business: five questions, each saved on the
// back-end as it is answered, then "START SELLING" opens the shell on its
// selling tab. A wizard left half-way resumes at the step the back-end names.
//
// Element keys: "setup" (the screen), "setup-progress-text", "setup-progress",
// "setup-question", "setup-business-name", "setup-type-" + value,
// "setup-category", "setup-branches-one", "setup-branches-multiple",
// "setup-branch-0", "setup-branch-1", "setup-locale-sw", "setup-locale-en",
// "setup-choice-manual", "setup-choice-import", "setup-choice-skip",
// "setup-import-note", product rows "setup-row-" + n with fields "-name",
// "-price", "-cost", "-qty", "-unit", "setup-add-row", "setup-error",
// "setup-next" (the main button), "setup-back", "setup-done-title",
// "setup-first-product".
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct SetupProductRow {
    QString name;
    QString price;
    QString cost;
    QString qty;
    QString unit;
};

struct SetupScreenState {
    std::optional<Json> state;
    int step = 1;
    bool done = false;
    bool saving = false;
    std::optional<QString> error;
    QString businessName;
    QString businessType = QStringLiteral("retail");
    QString category;
    QString branches = QStringLiteral("one");
    QString branchNames[2];
    QString locale = QStringLiteral("sw");
    QString choice = QStringLiteral("manual");
    QList<SetupProductRow> rows;
};

class SetupScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("setup");

    explicit SetupScreen(QWidget* parent = nullptr);
    void buildView() override;
    const SetupScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> next();
    QCoro::Task<> startSelling();
    void addRow();
    // The body of the given step's PUT, or the text of the first product
    // number that does not read.
    struct Body {
        std::optional<Json> body;
        QString refusal;
    };
    Body body(int step) const;
    // 1 to 5; any other number is step 5.
    static int effectiveStep(int step);

  private:
    void stepBody(QVBoxLayout* col, QWidget* parent);

    SetupScreenState state_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
