// A drop-down's placeholder that reads as one: while nothing is chosen the
// box shows its hint in the muted colour (the theme's style sheet reads the
// "placeholderShown" property), and the chosen entry in the text colour.
#pragma once

class QComboBox;
class QString;

namespace norix {

void setComboPlaceholder(QComboBox* box, const QString& hint);

}  // namespace norix
