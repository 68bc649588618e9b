// The one device-neutral form of a receipt: an ordered list of lines that the
// preview, the PDF, the thermal printers and the chat text all render, so what
// a receipt says and in which order is decided here once.
//
// A receipt is written in its own language: the record's "locale", else the
// signed-in user's "document_locale", else English; never the screen's.
#pragma once

#include <QList>
#include <QString>

#include "app/services/selling/receipt_record.h"

namespace norix {

struct ReceiptLine {
    QString left;
    QString right;  // "" when the line has one text
    bool bold = false;
    bool center = false;
    bool divider = false;  // a rule; its texts are empty
    bool small = false;

    bool operator==(const ReceiptLine&) const = default;
};

class ReceiptDoc {
  public:
    // Never fails, whatever the record holds: every field has its default, an
    // "items" that is not a list gives no item lines, and an item that is not
    // a map is skipped (the preview builds the receipt on every draw).
    static ReceiptDoc from(const ReceiptRecord& record);

    // One text line per receipt line: a rule as 26 "-", two texts as left, two
    // blanks and right, a bold single text wrapped in "*"; no trailing blank.
    QString toText() const;

    // The language the record's receipt is written in: "sw" or "en"-like.
    static QString languageOf(const ReceiptRecord& record);

    // A copy (the list is shared, so this is cheap): safe on a temporary.
    QList<ReceiptLine> lines() const { return lines_; }

  private:
    QList<ReceiptLine> lines_;
};

}  // namespace norix
