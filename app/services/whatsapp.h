// Click-to-chat links: a Tanzanian mobile number and a prepared text in the
// chat service's link, opened by the platform's URL launcher. The system never
// talks to the chat service itself. The number dialog and the message bar are
// in app/widgets/whatsapp_send.h.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <optional>

#include "app/services/json.h"

namespace norix {

// "255", then "6" or "7", then 8 digits; nothing for anything else. Blanks,
// "+", "-", brackets and letters are dropped; "00" and a leading "0" are
// read as the international and the national prefix; 9 digits get "255".
std::optional<QString> waNumber(const std::optional<QString>& phone);

// https://wa.me/<number or nothing>?text=<text as encodeURIComponent>.
QString waLink(const std::optional<QString>& phone, const QString& text);

// Percent-encoding as ECMAScript's encodeURIComponent: UTF-8, with letters,
// digits and - _ . ! ~ * ' ( ) kept.
QString encodeUriComponent(const QString& text);

// A link from outside (the back-end) as it may be handed to the URL
// launcher: only a valid "http" or "https" address, never a file, a
// program's own scheme or script.
std::optional<QUrl> webLinkOf(const QString& text);

// Hands the link to the URL launcher. False when it was not opened, also when
// the launcher itself failed.
QCoro::Task<bool> launchWhatsApp(std::optional<QString> phone, QString text);

// Swahili first, English after a blank line, the amount as tsh.
QString debtReminder(const QString& name, const Json& amount);

// "*Low stock*" and one "• name: qty left" line per product.
QString lowStockMessage(const Json& products);

}  // namespace norix
