/*
 * Remembers one receipt printer in the preferences and prints receipts on it over the platform's
 * Bluetooth link. A print makes sure of the connection, builds the receipt as printer bytes for
 * the saved paper width and writes them. Connecting, checking and writing go through three
 * replaceable functions and are awaited with linkTimeLimit. Failures of the link during a print or
 * connect are logged and returned as false.
 */
#include "app/services/selling/bluetooth_printer.h"

#include <QLoggingCategory>

#include "app/services/preferences.h"
#include "app/services/selling/escpos.h"
#include "app/services/selling/time_limit.h"
#include "platform/registry.h"

namespace norix {
namespace {

Q_LOGGING_CATEGORY(lcBluetooth, "norix.printer.bluetooth")

const QString kMacKey = QStringLiteral("bt_printer_mac");
const QString kNameKey = QStringLiteral("bt_printer_name");
const QString kPaperKey = QStringLiteral("bt_printer_paper");
const QString kAutoPrintKey = QStringLiteral("print_after_sale");

platform::PrinterLink& link() {
    return platform::Registry::get<platform::PrinterLink>();
}

// A coroutine of its own, so an exception from the lookup or the call is kept in the task and
// comes out where that task is awaited.
QCoro::Task<bool> linkConnect(QString address) {
    co_return co_await link().connectPrinter(std::move(address));
}
QCoro::Task<bool> linkIsConnected() {
    co_return co_await link().isConnected();
}
QCoro::Task<bool> linkWrite(QByteArray bytes) {
    co_return co_await link().write(std::move(bytes));
}

// The replacement is used when one is set, otherwise the platform link. The task is passed on
// unawaited, so the caller can put its time limit around it.
QCoro::Task<bool> runConnector(QString address) {
    if (BluetoothPrinter::connector) return BluetoothPrinter::connector(std::move(address));
    return linkConnect(std::move(address));
}
QCoro::Task<bool> runIsConnected() {
    if (BluetoothPrinter::isConnected) return BluetoothPrinter::isConnected();
    return linkIsConnected();
}
QCoro::Task<bool> runWriter(QByteArray bytes) {
    if (BluetoothPrinter::writer) return BluetoothPrinter::writer(std::move(bytes));
    return linkWrite(std::move(bytes));
}

}  // namespace

// Empty by default. These are shared by the whole process, so a test that sets one has to call
// resetForTests afterwards.
std::function<QCoro::Task<bool>(QString)> BluetoothPrinter::connector;
std::function<QCoro::Task<bool>()> BluetoothPrinter::isConnected;
std::function<QCoro::Task<bool>(QByteArray)> BluetoothPrinter::writer;
std::chrono::milliseconds BluetoothPrinter::linkTimeLimit = BluetoothPrinter::kLinkTimeLimit;

void BluetoothPrinter::resetForTests() {
    connector = nullptr;
    isConnected = nullptr;
    writer = nullptr;
    linkTimeLimit = kLinkTimeLimit;
}

// Without a saved printer mac and name stay empty; the paper width is 80 until one is stored.
QCoro::Task<SavedPrinter> BluetoothPrinter::saved() {
    SavedPrinter p;
    p.mac = Prefs::getString(kMacKey);
    p.name = Prefs::getString(kNameKey);
    p.paper = static_cast<int>(Prefs::getInt(kPaperKey).value_or(80));
    co_return p;
}

QCoro::Task<> BluetoothPrinter::save(QString address, QString name) {
    Prefs::setString(kMacKey, address);
    Prefs::setString(kNameKey, name);
    co_return;
}

// The saved address goes first, so the printer is forgotten even if disconnecting fails. Paper
// width and automatic printing keep their settings.
QCoro::Task<> BluetoothPrinter::forget() {
    Prefs::remove(kMacKey);
    Prefs::remove(kNameKey);
    try {
        co_await link().disconnectPrinter();
    } catch (const std::exception& e) {
        qCDebug(lcBluetooth) << "disconnect failed:" << e.what();
    }
}

// Only 58 and 80 are ever stored: 58 stays 58, and any other width, 72 for instance, becomes 80.
QCoro::Task<> BluetoothPrinter::setPaper(int width) {
    Prefs::setInt(kPaperKey, width == 58 ? 58 : 80);
    co_return;
}

QCoro::Task<bool> BluetoothPrinter::autoPrint() {
    co_return Prefs::getBool(kAutoPrintKey).value_or(false);
}

QCoro::Task<> BluetoothPrinter::setAutoPrint(bool on) {
    Prefs::setBool(kAutoPrintKey, on);
    co_return;
}

// A failed query gives an empty list, the same answer as no paired device.
QCoro::Task<QList<platform::BluetoothDevice>> BluetoothPrinter::pairedPrinters() {
    try {
        co_return co_await link().pairedDevices();
    } catch (const std::exception& e) {
        qCDebug(lcBluetooth) << "paired devices failed:" << e.what();
        co_return {};
    }
}

bool BluetoothPrinter::linkAvailable() {
    return link().available();
}

// A state that cannot be read counts as switched off.
QCoro::Task<bool> BluetoothPrinter::bluetoothOn() {
    try {
        co_return co_await link().isBluetoothOn();
    } catch (const std::exception& e) {
        qCDebug(lcBluetooth) << "bluetooth state failed:" << e.what();
        co_return false;
    }
}

// False covers both a refused connection and an exception, with the reason of the latter only in
// the debug log.
QCoro::Task<bool> BluetoothPrinter::connect(QString address) {
    try {
        QCoro::Task<bool> attempt = runConnector(std::move(address));
        co_return co_await answerWithin(std::move(attempt), linkTimeLimit);
    } catch (const std::exception& e) {
        qCDebug(lcBluetooth) << "connect failed:" << e.what();
        co_return false;
    }
}

// Without a saved address the link is not touched. A connection that is already up is reused;
// otherwise one attempt is made with the saved address. An exception from the check is not caught
// here but passes to the caller, as print expects.
QCoro::Task<bool> BluetoothPrinter::ensureConnected() {
    const SavedPrinter p = co_await saved();
    if (!p.mac) co_return false;
    QCoro::Task<bool> check = runIsConnected();
    if (co_await answerWithin(std::move(check), linkTimeLimit)) co_return true;
    co_return co_await connect(*p.mac);
}

QByteArray BluetoothPrinter::bytesFor(const ReceiptDoc& doc, int paper) {
    EscPosBuilder b(paper == 58 ? PaperSize::Mm58 : PaperSize::Mm80,
                    EscPosProfile::defaultProfile());
    // The reset comes first because it returns the printer to its defaults, which would undo a
    // code page selected earlier.
    b.reset();
    b.selectCodePage(QStringLiteral("CP1252"));
    addReceiptLines(b, doc, LeftOverflow::Cut);
    // Moves the paper on before cutting, so that the last printed lines are past the blade.
    b.feed(2);
    b.cut();
    return b.take();
}

// The check, the connection and the write each get their own linkTimeLimit, so one print can wait
// longer than a single limit. False means no saved printer, no connection or a failed write.
QCoro::Task<bool> BluetoothPrinter::print(ReceiptDoc doc) {
    try {
        if (!co_await ensureConnected()) co_return false;
        const SavedPrinter p = co_await saved();
        QCoro::Task<bool> write = runWriter(bytesFor(doc, p.paper));
        co_return co_await answerWithin(std::move(write), linkTimeLimit);
    } catch (const std::exception& e) {
        qCWarning(lcBluetooth) << "print failed:" << e.what();
        co_return false;
    }
}

}  // namespace norix
