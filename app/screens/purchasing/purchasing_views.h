// Small pieces shared by the purchasing screens.
#pragma once

#include <QString>
#include <exception>

#include "app/services/json.h"

class QLabel;
class QWidget;

namespace norix::purchasing {

// A refusal's message (ApiException), else "No connection": every other
// failure means the back-end was not reached or gave nothing readable.
QString failureText(const std::exception& e);

// A label of plain text (names and messages from outside are never read as
// markup), keyed by its element key when one is given.
QLabel* label(QWidget* parent, const QString& key, const QString& text, bool wordWrap = true);

// A record's "name" as it is shown: its text, or another value in its JSON form.
QString nameOf(const Json& record);

}  // namespace norix::purchasing
