// Saves what a widget looks like, for people looking at screens; never an
// assertion.
#pragma once

#include <QString>

class QWidget;

namespace norix {

// Writes `name`.png (characters other than letters, digits, "-", "_" and "."
// become "_") into the folder named by NORIX_SCREENSHOT_DIR, by default
// "screenshots" in the build folder beside the test program. Gives the file's
// path, or an empty text when nothing could be written.
QString saveScreenshot(QWidget* widget, const QString& name);

}  // namespace norix
