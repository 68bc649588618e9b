// Names from outside (a category, a product, a supplier, a unit, a business)
// shown exactly as written. A button reads "&" in its text as the mark of a
// keyboard shortcut, so "Bakery & dairy" would read "Bakery dairy"; a label
// may read markup. Every button or label that shows such a name goes through
// these.
#pragma once

#include <QString>

class QAbstractButton;
class QLabel;

namespace norix {

// The text that makes a button show the name as written: each "&" doubled,
// cut as shownText cuts.
QString buttonTextFor(const QString& name);

// The button shows the name as written; assistive technology reads the name
// itself.
void showName(QAbstractButton* button, const QString& name);

// The label shows the name as plain text.
void showName(QLabel* label, const QString& name);

}  // namespace norix
