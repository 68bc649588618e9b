// The brief message bar every screen reports with. Callers translate the
// text first; it is shown as plain text.
#pragma once

#include <QString>

class QWidget;

namespace norix {

// Nothing happens when the asking view is gone or no longer on screen.
void toast(QWidget* view, const QString& text, bool error = false);

}  // namespace norix
