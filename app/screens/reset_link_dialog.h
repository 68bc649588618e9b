// The sign-in screen's request for a password-reset link: asks for the
// e-mail address the user signs in with. Element keys: the dialog
// "forgot-dialog" with "forgot-email", "forgot-send" and "forgot-cancel".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

class QWidget;

namespace norix {

// The address as typed when sent, starting from `email`; nothing when
// cancelled or dismissed.
QCoro::Task<std::optional<QString>> askResetEmailDialog(QWidget* parent, QString email);

}  // namespace norix
