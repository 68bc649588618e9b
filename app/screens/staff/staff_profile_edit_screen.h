// Creates or edits one person's HR profile. The pay terms are open only to
// users who hold "payroll.manage", and any change to them, emptying a stored
// salary or rate included, is confirmed with the old and the new amount
// before it is sent. A salary reads "," as a thousands separator; a rate is
// read as typed, so "7,5" is refused rather than taken for 75 %.
//
// Element keys: "profile-edit-screen" (the body), "profile-edit-title",
// "profile-edit-name", the fields "profile-edit-" + the profile key
// ("employee_no", "job_title", "nssf_no", "tin", "basic_salary",
// "commission_rate", "bank_name", "bank_account"), "profile-edit-hired",
// "profile-edit-status", "profile-edit-terminated-note", "profile-edit-pay",
// "profile-edit-error", "profile-edit-save"; the pay confirmation's button
// "profile-pay-confirm"; the hire-date picker "profile-hired".
#pragma once

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct StaffProfileEditScreenState {
    QString employeeNo;
    QString jobTitle;
    QString nssfNo;
    QString tin;
    QString basicSalary;
    QString commissionRate;
    QString bankName;
    QString bankAccount;
    QString employmentStatus = QStringLiteral("active");
    std::optional<QDate> hireDate;
    bool saving = false;
    std::optional<QString> error;
};

// A stored number as the edit fields show it: plain decimals, never an
// exponent, without a trailing "." and zeros (500000.0 is "500000", 7.5 is
// "7.5", 1e10 is "10000000000"); empty for absent or null.
QString editableNumber(const Json& record, std::string_view key);

class StaffProfileEditScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    StaffProfileEditScreen(qint64 id, QString name, std::optional<Json> profile,
                           QWidget* parent = nullptr);

    void buildView() override;
    const StaffProfileEditScreenState& state() const { return state_; }
    std::optional<QString> validatePay() const;
    QCoro::Task<> pickHired();
    QCoro::Task<> save();
    // The save body of the fields as they stand.
    Json body() const;

  private:
    qint64 id_;
    QString name_;
    std::optional<Json> profile_;
    StaffProfileEditScreenState state_;
    bool acting_ = false;  // a save is between its press and its end, confirmation included
    bool picking_ = false;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
