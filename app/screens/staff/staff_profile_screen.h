// One person's HR profile: contact details and, where a profile exists,
// employment, statutory and pay details. "Edit" and "Create profile" read
// the profile again and open the editor over that answer, so an edit never
// starts from values saved over meanwhile; a failed read opens nothing.
//
// Element keys: "staff-profile-screen" (the body), "staff-profile-title",
// "staff-profile-edit", "staff-profile-loading", "staff-profile-failure"
// (with "-error" and "-retry"), "staff-profile-role", "staff-profile-inactive",
// "staff-profile-terminated", the sections "staff-profile-contact",
// "-employment", "-statutory", "-pay" with their lines "staff-profile-" + the
// line ("email", "phone", "branch", "region", "employee-no", "job-title",
// "hired", "status", "nssf-no", "tin", "salary", "commission", "bank",
// "account"), "staff-profile-none", "staff-profile-create",
// "staff-profile-pay-note".
#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct StaffProfileScreenState {
    std::optional<Json> user;
    std::optional<Json> profile;
    bool busy = true;
    std::optional<QString> error;
    bool editing = false;  // the editor is being opened or is open
};

class StaffProfileScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit StaffProfileScreen(qint64 id, QWidget* parent = nullptr);

    void buildView() override;
    qint64 id() const { return id_; }
    const StaffProfileScreenState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> edit();

  private:
    // Takes the user and profile of an answer.
    void take(const Json& answer);

    qint64 id_;
    StaffProfileScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
