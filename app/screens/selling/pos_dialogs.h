// The sale screen's own dialogs: the typed quantity, a question with several
// answers, and the list of held carts. Each is opened with open() and awaited.
//
// Element keys: "qty-dialog", "qty-input", "qty-ok", "qty-cancel";
// "choice-dialog" with the keys its buttons are given; "held-carts-dialog",
// "held-offline-note", "held-<local id>" (a card), "held-remove-<local id>",
// "held-cancel".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <vector>

#include "app/services/selling/held_carts.h"

class QWidget;

namespace norix {

// The typed text when OK was pressed (or the box submitted).
QCoro::Task<std::optional<QString>> askQuantity(QWidget* parent, QString title, QString value,
                                                QString unit);

struct Choice {
    QString label;
    QString key;
    QString answer;
    bool red = false;
};
// The answer of the button pressed; nothing when the dialog was closed
// otherwise.
QCoro::Task<std::optional<QString>> askChoice(QWidget* parent, QString title, QString message,
                                              std::vector<Choice> choices);

// The held cart tapped; nothing for "Cancel". A card's remove button waits
// for `remove`, which raises on a failure (the card then stays).
using RemoveHeld = std::function<QCoro::Task<bool>(HeldCart)>;
QCoro::Task<std::optional<HeldCart>> pickHeldCart(QWidget* parent, HeldCartList list,
                                                  RemoveHeld remove);

}  // namespace norix
