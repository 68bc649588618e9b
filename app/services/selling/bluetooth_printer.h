// The Bluetooth receipt printer saved in the printer settings: the saved
// address and name, the paper width, the print-after-sale choice, the link
// connection and the ESC/POS bytes of a receipt.
//
// Every operation answers instead of raising: a failure of the link is false,
// an empty list or nothing done. Connecting, checking and writing count as
// false once kLinkTimeLimit has passed.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "app/services/selling/receipt_doc.h"
#include "platform/printer_link.h"

namespace norix {

struct SavedPrinter {
    std::optional<QString> mac;
    std::optional<QString> name;
    int paper = 80;

    bool operator==(const SavedPrinter&) const = default;
};

class BluetoothPrinter {
  public:
    static constexpr std::chrono::seconds kLinkTimeLimit{15};

    static QCoro::Task<SavedPrinter> saved();
    static QCoro::Task<> save(QString address, QString name);
    // Removes the saved address and name (the paper width stays), then tells
    // the link to disconnect, ignoring its failures.
    static QCoro::Task<> forget();
    // 58 stays 58; any other width is stored as 80.
    static QCoro::Task<> setPaper(int width);
    static QCoro::Task<bool> autoPrint();
    static QCoro::Task<> setAutoPrint(bool on);

    static QCoro::Task<QList<platform::BluetoothDevice>> pairedPrinters();
    static QCoro::Task<bool> bluetoothOn();
    // Whether this computer has a Bluetooth link to printers at all.
    static bool linkAvailable();
    static QCoro::Task<bool> connect(QString address);
    // True when the saved printer is connected or could be connected.
    static QCoro::Task<bool> ensureConnected();

    // The receipt's ESC/POS bytes for the paper width (58, else 80 mm).
    static QByteArray bytesFor(const ReceiptDoc& doc, int paper);
    // True when the receipt's bytes were written, in one write, to the saved
    // printer.
    static QCoro::Task<bool> print(ReceiptDoc doc);

    // The three link operations a print uses; empty means the registered
    // PrinterLink. Tests replace them.
    static std::function<QCoro::Task<bool>(QString)> connector;
    static std::function<QCoro::Task<bool>()> isConnected;
    static std::function<QCoro::Task<bool>(QByteArray)> writer;
    // kLinkTimeLimit unless a test shortens it.
    static std::chrono::milliseconds linkTimeLimit;

    static void resetForTests();
};

}  // namespace norix
