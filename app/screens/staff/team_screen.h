// "Team": the managers' page, a row of sub-tabs each shown only to users who
// hold its permission keys: the attendance of all staff over a period and
// the leave requests to decide and the payroll runs. Built once per page;
// each view loads itself.
//
// Element keys: "team-title", "team-nothing", "team-tabs", and the views
// "team-attendance", "team-leave" and "payroll" (see their headers).
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

class TeamScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit TeamScreen(QWidget* parent = nullptr);
    void buildView() override;

  private:
    struct SubTab {
        const char* label;
        QPointer<QWidget> view;
    };
    std::vector<SubTab> tabs_;
    int tab_ = 0;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
