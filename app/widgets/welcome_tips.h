// The welcome dialog the main shell shows once per installation (not once
// per user) after its first frame: a few short tips chosen by the signed-in
// user's permissions. The preference "welcome_tips_seen" records that it has
// been shown; it is written before the dialog appears, so a dialog cut short
// by closing the application does not come back.
//
// Element keys: the dialog "welcome-tips", its title "welcome-title", the
// rows "welcome-tip-" + the tip's icon name (with the row's text under
// "welcome-tip-text"), and the button "welcome-got-it".
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

class QWidget;

namespace norix {

struct WelcomeTip {
    QString icon;  // a Material icon name
    QString text;  // English; translated when shown

    bool operator==(const WelcomeTip& other) const = default;
};

class WelcomeTips {
  public:
    static inline const QString kSeenKey = QStringLiteral("welcome_tips_seen");
    static inline const QString kDialogKey = QStringLiteral("welcome-tips");

    // Shows the dialog unless it has been shown on this installation, and
    // completes when it closes. Nothing when `context` is gone before it
    // would show, or when the preference store fails. Never fails.
    static QCoro::Task<> showOnce(QWidget* context);

    // The tips for the signed-in user, from the permissions at the moment of
    // the call.
    static QList<WelcomeTip> tipsFor();
};

}  // namespace norix
