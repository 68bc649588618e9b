// Where a receipt goes and what else can be made of it: the saved Bluetooth
// printer first, else the network printer connected from the printer settings
// in this run; the test receipt; and the PDF receipt for the share sheet.
//
// Printing never raises: true or false, and the screens word the message.
// Network prints run one at a time and each receipt's bytes go to the
// connection in one write, so two receipts never mix on paper.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <optional>

#include "app/services/selling/receipt_doc.h"
#include "app/services/selling/receipt_record.h"

namespace norix {

class PrinterService {
  public:
    static constexpr std::chrono::seconds kConnectLimit{5};
    // How long a receipt's bytes may take to reach a network printer.
    static constexpr std::chrono::seconds kNetworkWriteLimit{10};

    // True when the receipt was printed on either printer.
    static QCoro::Task<bool> printReceipt(ReceiptDoc doc);
    static QCoro::Task<bool> printReceipt(ReceiptRecord record);
    // What the checkout runs once a sale is complete: when "print_after_sale"
    // is on, starts printing the record's receipt without waiting for it and
    // answers true; otherwise prints nothing and answers false.
    static QCoro::Task<bool> printAfterSale(ReceiptRecord record);

    // Opens a raw TCP connection (kConnectLimit) to a network printer and keeps
    // it for the rest of the run; an earlier connection is closed first.
    static QCoro::Task<bool> connectNetwork(QString host, int port);
    static bool networkConnected();

    // Prints the fixed test receipt.
    static QCoro::Task<bool> testPrint();
    static ReceiptRecord testRecord();

    // Lays the receipt out on one 80 mm roll page as long as its content and
    // writes it to the temporary folder as "receipt_<ms since 1970>.pdf",
    // removing receipt PDFs written there before. Nothing on any failure.
    static QCoro::Task<std::optional<QString>> generatePdfReceipt(ReceiptDoc doc);
    // The share sheet with the one file; its failures reach the caller.
    static QCoro::Task<> sharePdfReceipt(QString path);

    // Closes any network printer and forgets it.
    static void resetForTests();
};

}  // namespace norix
