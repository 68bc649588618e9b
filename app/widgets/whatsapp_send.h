// Sending a prepared text to a Tanzanian number through the chat service's
// click-to-chat link: the number dialog and the message bar when the link
// could not be opened.
//
// Element keys of the number dialog: "wa-dialog", "wa-phone" (the field),
// "wa-phone-error", "wa-cancel", "wa-open".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

class QWidget;

namespace norix {

// Opens the link (without a number when `phone` is not a chat number). When it
// was not opened and `context` is still shown: the error bar "Could not open
// WhatsApp" and false. A failure of the launcher counts as not opened.
QCoro::Task<bool> openWhatsApp(QWidget* context, std::optional<QString> phone, QString text);

// Asks for the number in a dialog titled `title` (filled with `phone`), then
// opens the link. False when the dialog was closed without a number or the
// asking view went away.
QCoro::Task<bool> sendViaWhatsApp(QWidget* context, QString text, QString title,
                                  std::optional<QString> phone = std::nullopt);

}  // namespace norix
