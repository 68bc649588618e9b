// One visual order for the buttons of every view: the main action filled in
// the primary colour, the others outlined or as text, destructive ones red.
// A role is the button's "variant" property, which the theme's style sheet
// reads; setting it again on a shown button restyles it at once.
//
//   role                  variant        looks
//   ButtonRole::Main      (none)         filled, primary colour
//   ButtonRole::Other     "outlined"     outlined, primary-coloured label
//   ButtonRole::Quiet     "text"         label only (Cancel, Close)
//   ButtonRole::Danger    "danger"       filled red, white label
//   ButtonRole::DangerText "danger-text" red label only (Remove beside others)
//
// Chips and segments are checkable and show the chosen one filled in the
// primary colour; a chip adds a check mark while chosen.
#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace norix {

enum class ButtonRole { Main, Other, Quiet, Danger, DangerText };

// The variant property's value for a role ("" for Main).
QString variantOf(ButtonRole role);

void setButtonRole(QPushButton* button, ButtonRole role);
ButtonRole buttonRole(const QPushButton* button);

// A push button of the role, with its element key when given.
QPushButton* roleButton(ButtonRole role, const QString& text, QWidget* parent,
                        const QString& key = {});

// A filter chip: checkable, outlined; chosen, it is filled and checked.
QPushButton* chipButton(const QString& text, QWidget* parent, const QString& key = {});
// One segment of a segmented choice: checkable; chosen, it is filled.
QPushButton* segmentButton(const QString& text, QWidget* parent, const QString& key = {});

}  // namespace norix
