/*
 * Stands in for a Bluetooth printer link where there is none. Queries get calm answers (off, not
 * connected, no devices), while connecting and writing throw "not_available".
 */
#include "platform/printer_link.h"

#include "platform/platform_error.h"
#include "platform/plugins.h"
#include "platform/registry.h"

namespace norix::platform {
namespace {
PlatformError notAvailable() {
    return PlatformError(
        QStringLiteral("not_available"),
        QStringLiteral("Bluetooth printer link: ") + QString::fromLatin1(kNotAvailable));
}
}  // namespace

QCoro::Task<bool> UnavailablePrinterLink::isBluetoothOn() {
    co_return false;
}

QCoro::Task<QList<BluetoothDevice>> UnavailablePrinterLink::pairedDevices() {
    co_return {};
}

QCoro::Task<bool> UnavailablePrinterLink::connectPrinter(QString) {
    throw notAvailable();
    // Unreachable, yet needed to make this a coroutine, so that the error surfaces when the task
    // is awaited.
    co_return false;
}

QCoro::Task<bool> UnavailablePrinterLink::isConnected() {
    co_return false;
}

QCoro::Task<bool> UnavailablePrinterLink::write(QByteArray) {
    throw notAvailable();
    co_return false;
}

// Succeeds quietly, so cleanup code can call it without a connection.
QCoro::Task<> UnavailablePrinterLink::disconnectPrinter() {
    co_return;
}

void registerPrinterLinkPlugin() {
    Registry::set<PrinterLink>(std::make_shared<UnavailablePrinterLink>());
}

}  // namespace norix::platform
