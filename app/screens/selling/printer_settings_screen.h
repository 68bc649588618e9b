// "Printer Settings": the Bluetooth receipt printer among the paired devices,
// the paper width, printing after every sale, a test receipt, and a network
// printer connected for the current run.
//
// Element keys: "printer-settings" (the screen), "printer-back",
// "printer-refresh", "printer-saved" (the saved printer's card) with
// "printer-saved-name", "printer-saved-address" and "printer-forget",
// "printer-bt-off" and "printer-none-paired" (the notes), "printer-" + address
// (a paired device) with "printer-check" on the saved one, "paper-58",
// "paper-80", "print-after-sale", "test-print", "net-printer-ip",
// "net-printer-port", "net-connect".
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/widgets/rebuildable.h"
#include "platform/printer_link.h"

class QToolButton;
class QVBoxLayout;

namespace norix {

class PrinterSettingsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static constexpr int kDefaultPort = 9100;

    explicit PrinterSettingsScreen(QWidget* parent = nullptr);

    void buildView() override;

    QCoro::Task<> load();
    QCoro::Task<> choose(platform::BluetoothDevice device);
    QCoro::Task<> test();
    QCoro::Task<> network();
    QCoro::Task<> forget();

    // The port typed, trimmed, when it is a whole number from 1 to 65535;
    // 9100 otherwise.
    static int portFrom(const QString& text);

    bool busy() const { return busy_; }

  private:
    void setBusy(bool busy);

    std::optional<QString> name_;
    std::optional<QString> mac_;
    int paper_ = 80;
    bool autoPrint_ = false;
    bool busy_ = false;
    bool bluetoothOn_ = true;
    bool linkAvailable_ = true;
    QList<platform::BluetoothDevice> paired_;
    QString hostText_ = QStringLiteral("192.168.1.100");
    QString portText_ = QStringLiteral("9100");
    int loads_ = 0;

    QVBoxLayout* column_;
    QPointer<QToolButton> back_;
};

}  // namespace norix
