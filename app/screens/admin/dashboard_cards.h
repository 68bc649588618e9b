// The two cards above the dashboard's tiles: the day at a glance (from the
// back-end's day summary) and the set-up checklist (from its onboarding
// record). Both are plain views of the records the dashboard gives them.
//
// Element keys: "today-card" with rows "today-row-" + 1..5, each holding
// "today-label", "today-value" and "today-note"; "fill-prices" (the button);
// "get-started" with "get-started-hide", "get-started-progress",
// "get-started-count" and rows "step-" + key.
#pragma once

#include <qcoro/qcorotask.h>

#include <QFrame>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/services/json.h"

namespace norix {

class TodayCard : public QFrame {
    Q_OBJECT
  public:
    explicit TodayCard(const Json& summary, QWidget* parent = nullptr);
    // "+" before a change of 0 or more, the change as sent, "% ".
    static QString changeText(const Json& pct);
};

class GetStartedCard : public QFrame {
    Q_OBJECT
  public:
    GetStartedCard(const Json& record, std::function<void()> onHidden, QWidget* parent = nullptr);

    // False without a record or once hidden; otherwise "done" < "total" (each
    // 0 when missing).
    static bool shouldShow(const std::optional<Json>& record);
    // The step's link when it is a web address; any other link counts as none.
    static std::optional<QUrl> linkOf(const Json& step);

    // Opens what the step asks for: a screen, a hint, or its link.
    void open(const Json& step);
    QCoro::Task<> hide();

  private:
    std::function<void()> onHidden_;
};

}  // namespace norix
