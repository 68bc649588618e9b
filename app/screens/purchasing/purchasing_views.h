// Small pieces shared by the purchasing screens.
#pragma once

#include <QString>
#include <exception>

#include "app/services/json.h"

class QLabel;
class QWidget;

namespace norix::purchasing {

// A label of plain text (names and messages from outside are never read as
// markup), keyed by its element key when one is given.
QLabel* label(QWidget* parent, const QString& key, const QString& text, bool wordWrap = true);

// A record's "name" as it is shown: its text, or another value in its JSON form.
QString nameOf(const Json& record);

}  // namespace norix::purchasing
