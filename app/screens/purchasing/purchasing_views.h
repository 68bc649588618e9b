// Small pieces shared by the purchase order and expense screens.
#pragma once

#include <QString>
#include <exception>

class QWidget;

namespace norix::purchasing {

// A refusal's message (ApiException), else "No connection": every other
// failure means the back-end was not reached or gave nothing readable.
QString failureText(const std::exception& e);

// Shows a result on the window the screen was in, also when the screen has
// been closed meanwhile (so an accepted receipt or expense is never untold).
void announce(QWidget* screen, QWidget* window, const QString& text, bool error = false);

}  // namespace norix::purchasing
