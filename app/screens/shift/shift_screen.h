// "Shift": the cashier's own till shift (open with the counted float, cash
// drops, the blind close) and, for a user holding "reports.drawer", the
// review of the business's shifts. Which of the two shows is decided from
// "shifts.open" and "reports.drawer" when the screen is built.
//
// Element keys: "shift-screen-title", "shift-tabs"; of MyShiftView
// "my-shift", "my-shift-loading", "my-shift-error", "my-shift-retry",
// "my-shift-refresh", "shift-none-title", "shift-opening-cash", "shift-open",
// "shift-open-title", "shift-open-chip", "shift-since", "shift-float",
// "shift-expected", "shift-cash-drop", "shift-close"; the cash-drop dialog
// "cash-drop-dialog" with "cash-drop-amount", "cash-drop-reason",
// "cash-drop-cancel", "cash-drop-record"; the close dialog
// "close-shift-dialog" with "close-shift-note", "close-shift-counted",
// "close-shift-cancel", "close-shift-submit".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/services/records/shift_record.h"
#include "app/widgets/rebuildable.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace norix {

class ShiftReviewView;

struct MyShiftViewState {
    std::optional<ShiftRecord> shift;
    bool loading = true;
    bool busy = false;
    std::optional<QString> error;
    // The opening-float field's text; kept while the panel changes.
    QString openingText = QStringLiteral("0");
    // Sent with the next cash drop, and again after a lost answer; renewed
    // only once the back-end accepted a drop.
    QString dropRef;
};

class MyShiftView : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit MyShiftView(QWidget* parent = nullptr);
    ~MyShiftView() override;

    void buildView() override;
    const MyShiftViewState& state() const { return state_; }

    QCoro::Task<> load();
    // Runs one shift action with the busy flag, its message and the reload;
    // the back-end's reply, or nothing when it failed.
    QCoro::Task<std::optional<Json>> act(std::function<QCoro::Task<Json>()> operation);
    QCoro::Task<> openShiftAction();
    QCoro::Task<> cashDrop();
    QCoro::Task<> close();

  signals:
    // The back-end took an open, a drop or a close of this user's shift.
    void shiftChanged();

  private:
    QWidget* noShift(QWidget* parent);
    QWidget* openShift(QWidget* parent);
    void updateButtons();
    // The typed amount, or nothing (with "Enter a number." shown) when the
    // text is not one; an empty text gives `whenEmpty`.
    std::optional<double> typedAmount(const QString& text, std::optional<double> whenEmpty);

    MyShiftViewState state_;
    LatestLoad loads_;
    bool dialogOpen_ = false;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* dropButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

class ShiftScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ShiftScreen(QWidget* parent = nullptr);
    ~ShiftScreen() override;

    void buildView() override;
    MyShiftView* myShift() const { return myShift_; }
    ShiftReviewView* review() const { return review_; }

  private:
    QLabel* title_;
    bool built_ = false;
    QTabWidget* tabs_ = nullptr;
    MyShiftView* myShift_ = nullptr;
    ShiftReviewView* review_ = nullptr;
};

}  // namespace norix
