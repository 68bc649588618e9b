// What a page shows in place of its content when its load failed: the
// failure text, centred, and "Try again" under it.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace norix {

// The text is keyed prefix + "-error", the button prefix + "-retry"; the
// button runs `retry`.
QWidget* failurePanel(QWidget* parent, const QString& prefix, const QString& text,
                      std::function<void()> retry);

}  // namespace norix
