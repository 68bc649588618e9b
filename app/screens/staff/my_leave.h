// The "Leave" tab of "My work": the own leave requests with their status, a
// cancel for one still pending, and the dialog that asks for new leave. Day
// counts and every change of status are the back-end's.
//
// Element keys: "leave-request" (the button), "my-leave-loading",
// "my-leave-failure" (with "-error" and "-retry"), "my-leave-empty",
// "my-leave-list" (rows "leave-" + id, with the action "cancel"). The
// dialog is "leave-dialog" with "leave-type", "leave-first", "leave-last"
// (their pickers "leave-first-picker" and "leave-last-picker"),
// "leave-reason", "leave-error", "leave-cancel" and "leave-send".
#pragma once

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QDialog>
#include <QWidget>
#include <optional>
#include <set>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QLineEdit;
class QVBoxLayout;

namespace norix {

namespace staff {
class CardList;
}

struct MyLeaveState {
    bool loading = true;
    Json rows = Json::array();
    std::optional<QString> error;
    std::set<qint64> cancelling;  // requests whose cancel is being sent
};

class MyLeave : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit MyLeave(QWidget* parent = nullptr);

    void buildView() override;
    const MyLeaveState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> cancel(qint64 id);
    // Opens the dialog; a sent request is confirmed and the list read again.
    QCoro::Task<> request();
    staff::CardList* list() const { return list_; }

  private:
    MyLeaveState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    staff::CardList* list_ = nullptr;
};

struct LeaveRequestDialogState {
    QString type = QStringLiteral("annual");
    std::optional<QDate> first;
    std::optional<QDate> last;
    bool busy = false;
    std::optional<QString> error;

    // A day as year-MM-dd from its own fields: 9 January 2026 is 2026-01-09.
    static QString fmt(const QDate& day);
};

class LeaveRequestDialog : public QDialog {
    Q_OBJECT

  public:
    explicit LeaveRequestDialog(QWidget* parent = nullptr);

    const LeaveRequestDialogState& state() const { return state_; }
    // True after the back-end took the request, false after "Cancel",
    // nothing when dismissed otherwise.
    std::optional<bool> outcome() const { return outcome_; }

    QCoro::Task<> pick(bool firstDay);
    QCoro::Task<> send();

    void reject() override;

  private:
    void build();
    LeaveRequestDialogState state_;
    std::optional<bool> outcome_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QLineEdit* reason_ = nullptr;  // kept over rebuilds with its text
};

}  // namespace norix
