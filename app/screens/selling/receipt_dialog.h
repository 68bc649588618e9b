// The receipt preview after a sale: the receipt's lines on a paper panel, and
// Close, WhatsApp, Share (PDF) and Print. The receipt is written in its own
// language; the dialog's heading and buttons follow the screen's.
//
// Element keys: "receipt-dialog", "receipt-title", "receipt-paper" (the
// scrolling panel), "receipt-line-<n>" (line n from 0; a rule is a QFrame,
// otherwise a widget holding "receipt-line-left" and, for a line with two
// texts, "receipt-line-right"), "receipt-close", "receipt-whatsapp",
// "receipt-share", "receipt-print".
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>

#include "app/services/selling/receipt_doc.h"
#include "app/services/selling/receipt_record.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

class ReceiptDialog : public QDialog, public Rebuildable {
    Q_OBJECT

  public:
    explicit ReceiptDialog(ReceiptRecord record, QWidget* parent = nullptr);

    // Draws the dialog again from the record (after a change of language or
    // theme; the receipt itself keeps its own language).
    void buildView() override;

    // The view of one receipt line.
    static QWidget* line(const ReceiptLine& line, QWidget* parent);

    QCoro::Task<> print(ReceiptDoc doc);
    QCoro::Task<> share(ReceiptDoc doc);
    QCoro::Task<> whatsapp(ReceiptDoc doc);

    const ReceiptRecord& record() const { return record_; }

  private:
    ReceiptRecord record_;
    QVBoxLayout* column_;
};

}  // namespace norix
