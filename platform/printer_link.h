// The Bluetooth link to thermal receipt printers paired with this machine.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace norix::platform {

struct BluetoothDevice {
    QString address;  // "AA:BB:CC:DD:EE:FF"
    QString name;

    bool operator==(const BluetoothDevice&) const = default;
};

class PrinterLink {
  public:
    static constexpr const char* kPluginName = "printer_link";
    virtual ~PrinterLink() = default;

    // False for a stand-in on a machine with no Bluetooth link to printers:
    // there is nothing to switch on, and the user is told so.
    virtual bool available() const { return true; }

    virtual QCoro::Task<bool> isBluetoothOn() = 0;
    // Paired devices in the system's order.
    virtual QCoro::Task<QList<BluetoothDevice>> pairedDevices() = 0;
    // True when connected. Throws PlatformError when there is no link at all.
    virtual QCoro::Task<bool> connectPrinter(QString address) = 0;
    virtual QCoro::Task<bool> isConnected() = 0;
    // Hands all the bytes over in one write; true when the link took them.
    // Throws PlatformError when there is no link at all.
    virtual QCoro::Task<bool> write(QByteArray bytes) = 0;
    virtual QCoro::Task<> disconnectPrinter() = 0;
};

// For machines without a Bluetooth printer link: nothing paired, nothing to
// connect to.
class UnavailablePrinterLink : public PrinterLink {
  public:
    bool available() const override { return false; }
    QCoro::Task<bool> isBluetoothOn() override;
    QCoro::Task<QList<BluetoothDevice>> pairedDevices() override;
    QCoro::Task<bool> connectPrinter(QString address) override;
    QCoro::Task<bool> isConnected() override;
    QCoro::Task<bool> write(QByteArray bytes) override;
    QCoro::Task<> disconnectPrinter() override;
};

}  // namespace norix::platform
