/*
 * Sends a receipt to the Bluetooth printer and, when that answers false, to the one network
 * printer kept for the process. Each socket step waits on a one-shot answer that success, an
 * error, the socket's end or a timer can settle. Prints on the network printer queue behind a lock
 * that is held through a reconnect and second try. The static methods share the printer object and
 * its connected flag without a mutex, so calls have to come from one thread.
 */
#include "app/services/selling/printer_service.h"

#include <qcoro/qcorofuture.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <memory>
#include <stdexcept>

#include "app/services/selling/bluetooth_printer.h"
#include "app/services/selling/escpos.h"
#include "app/services/tasks.h"
#include "platform/one_shot.h"

namespace norix {
namespace {

Q_LOGGING_CATEGORY(lcPrinter, "norix.printer")

using Clock = std::chrono::steady_clock;

// Settles once the socket has connected, failed, or the limit passed.
QCoro::Task<bool> openSocket(QTcpSocket* socket, QString host, int port,
                             std::chrono::milliseconds limit) {
    // The lambdas hold copies of one shot and more than one of them can fire, so the waiting code
    // relies on the first answer standing.
    platform::OneShot<bool> shot;
    QObject::connect(socket, &QTcpSocket::connected, socket, [shot] { shot.settle(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [shot](QAbstractSocket::SocketError) { shot.settle(false); });
    // close() may delete the socket during the wait. The timer below dies with the socket, so
    // without this handler nothing would be left to end the wait.
    QObject::connect(socket, &QObject::destroyed, [shot] { shot.settle(false); });
    QTimer::singleShot(limit, socket, [shot] { shot.settle(false); });
    socket->connectToHost(host, static_cast<quint16>(port));
    const QFuture<bool> answer = shot.future();
    const bool ok = co_await answer;
    co_return ok;
}

// Writes the bytes in one go and settles once the system took all of them,
// or false when the connection failed or the limit passed first.
QCoro::Task<bool> writeAll(QTcpSocket* socket, QByteArray bytes, std::chrono::milliseconds limit) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) co_return false;
    platform::OneShot<bool> shot;
    // The handlers hang on a child object made for this write, so deleting it afterwards keeps
    // them from firing for a later write on the same socket. If the socket goes first, it takes
    // the child along, the QPointer turns null and the delete below does nothing.
    QPointer<QObject> context = new QObject(socket);
    QObject::connect(socket, &QTcpSocket::bytesWritten, context, [shot, socket](qint64) {
        // bytesWritten can arrive for a part of the data, so only an empty send buffer counts as
        // done. It means the system took the bytes, not that paper came out.
        if (socket->bytesToWrite() == 0) shot.settle(true);
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, context,
                     [shot](QAbstractSocket::SocketError) { shot.settle(false); });
    QObject::connect(socket, &QTcpSocket::disconnected, context, [shot] { shot.settle(false); });
    QObject::connect(context, &QObject::destroyed, [shot] { shot.settle(false); });
    QTimer::singleShot(limit, context, [shot] { shot.settle(false); });
    if (socket->write(bytes) != bytes.size()) shot.settle(false);
    const QFuture<bool> answer = shot.future();
    const bool ok = co_await answer;
    delete context.data();
    co_return ok;
}

// One network printer: its connection, its builder's styles, and a queue so
// that one receipt is sent at a time.
class NetworkPrinter {
  public:
    NetworkPrinter(QString host, int port)
        : host_(std::move(host)),
          port_(port),
          builder_(PaperSize::Mm80, EscPosProfile::defaultProfile()) {}
    ~NetworkPrinter() { close(); }

    QCoro::Task<bool> open() {
        close();
        auto* raw = new QTcpSocket();
        socket_ = raw;
        const QPointer<QTcpSocket> socket = raw;
        // Status bytes some printers send back are of no use here.
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw] { raw->readAll(); });
        if (!co_await openSocket(raw, host_, port_, PrinterService::kConnectLimit)) {
            co_return false;
        }
        // Closed or replaced while connecting.
        if (!socket || socket_ != socket) co_return false;
        builder_.take();
        builder_.reset();
        const QByteArray reset = builder_.take();
        co_return co_await writeAll(socket, reset, PrinterService::kNetworkWriteLimit);
    }

    void close() {
        if (!socket_) return;
        QTcpSocket* s = socket_;
        // Cleared before abort(), which can emit signals at once, so code they run already sees
        // the printer as closed. deleteLater() lets a close from inside one of the socket's own
        // handlers finish first.
        socket_ = nullptr;
        s->abort();
        s->deleteLater();
    }

    bool isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

    QCoro::Task<bool> print(ReceiptDoc doc) {
        co_await lock();
        bool ok = false;
        try {
            // Exceptions are caught around this call so that unlock() is still reached; otherwise
            // the prints waiting behind this one would not get their turn.
            ok = co_await send(doc);
        } catch (const std::exception& e) {
            qCWarning(lcPrinter).noquote() << "Print error: " + QString::fromUtf8(e.what());
        }
        unlock();
        co_return ok;
    }

  private:
    QByteArray receiptBytes(const ReceiptDoc& doc) {
        builder_.take();
        builder_.selectCodePage(QStringLiteral("CP1252"));
        addReceiptLines(builder_, doc, LeftOverflow::Wrap);
        builder_.feed(2);
        builder_.cut();
        return builder_.take();
    }

    // A connection the printer dropped is opened again once; the receipt is
    // sent again whole when the first try did not get through.
    QCoro::Task<bool> send(const ReceiptDoc& doc) {
        // Allows one reconnect per print: a connection found closed gets one open and one write,
        // an open one gets a write, then at most one open and one more write.
        bool reopened = false;
        if (!isOpen()) {
            reopened = true;
            qCInfo(lcPrinter) << "network printer connection lost; reconnecting";
            if (!co_await open()) {
                qCWarning(lcPrinter).noquote() << "Print error: cannot reconnect to the printer";
                co_return false;
            }
        }
        const QByteArray first = receiptBytes(doc);
        if (co_await writeAll(socket_, first, PrinterService::kNetworkWriteLimit)) co_return true;
        if (reopened) {
            qCWarning(lcPrinter).noquote() << "Print error: the printer did not take the receipt";
            co_return false;
        }
        qCInfo(lcPrinter) << "network printer write failed; reconnecting";
        const bool reopenedNow = co_await open();
        // Built anew, since open() has used and reset the same builder in between.
        const QByteArray again = reopenedNow ? receiptBytes(doc) : QByteArray();
        if (!reopenedNow ||
            !co_await writeAll(socket_, again, PrinterService::kNetworkWriteLimit)) {
            qCWarning(lcPrinter).noquote() << "Print error: the printer did not take the receipt";
            co_return false;
        }
        co_return true;
    }

    QCoro::Task<> lock() {
        if (!locked_) {
            locked_ = true;
            co_return;
        }
        platform::OneShot<bool> turn;
        waiting_.push_back(turn);
        const QFuture<bool> mine = turn.future();
        co_await mine;
    }

    // The lock passes straight to the next waiting print.
    void unlock() {
        // Example: A prints while B and C wait. A's unlock() settles B and leaves locked_ true, so
        // a newcomer D queues behind C instead of slipping in before B resumes.
        if (waiting_.empty()) {
            locked_ = false;
            return;
        }
        // Taken out of the queue before it is settled, as settling may resume the next print,
        // which changes the queue itself when it ends.
        platform::OneShot<bool> next = waiting_.front();
        waiting_.pop_front();
        next.settle(true);
    }

    QString host_;
    int port_;
    EscPosBuilder builder_;
    QPointer<QTcpSocket> socket_;
    bool locked_ = false;
    std::deque<platform::OneShot<bool>> waiting_;
};

std::shared_ptr<NetworkPrinter>& networkPrinter() {
    static std::shared_ptr<NetworkPrinter> p;
    return p;
}
// Holds the outcome of a connection attempt, not the live state: it stays true when the printer
// drops the line, and the next print then reconnects.
bool& connected() {
    static bool c = false;
    return c;
}

}  // namespace

bool PrinterService::networkConnected() {
    return connected();
}

void PrinterService::resetForTests() {
    networkPrinter().reset();
    connected() = false;
}

QCoro::Task<bool> PrinterService::printReceipt(ReceiptDoc doc) {
    if (co_await BluetoothPrinter::print(doc)) co_return true;
    // This share keeps the printer alive until the print ends, even if connectNetwork() puts
    // another in its place meanwhile.
    const std::shared_ptr<NetworkPrinter> printer = networkPrinter();
    if (!connected() || !printer) co_return false;
    co_return co_await printer->print(doc);
}

QCoro::Task<bool> PrinterService::printReceipt(ReceiptRecord record) {
    const ReceiptDoc doc = ReceiptDoc::from(record);
    co_return co_await printReceipt(doc);
}

QCoro::Task<bool> PrinterService::printAfterSale(ReceiptRecord record) {
    const bool on = co_await BluetoothPrinter::autoPrint();
    if (on) {
        const ReceiptDoc doc = ReceiptDoc::from(record);
        startDetached(printReceipt(doc), QStringLiteral("print after sale"));
    }
    co_return on;
}

QCoro::Task<bool> PrinterService::connectNetwork(QString host, int port) {
    try {
        // Many port-9100 printers serve one connection at a time: the earlier
        // one is closed before the new one is tried.
        if (auto& old = networkPrinter()) old->close();
        if (port < 1 || port > 65535) throw std::invalid_argument("port out of range");
        auto printer = std::make_shared<NetworkPrinter>(host, port);
        // Stored before the wait, so that a second call made meanwhile finds this attempt and
        // closes it.
        networkPrinter() = printer;
        connected() = false;
        const bool ok = co_await printer->open();
        // An attempt that was replaced while connecting must not overwrite the flag of the newer
        // one.
        if (networkPrinter() == printer) connected() = ok;
        if (!ok) printer->close();
        co_return ok;
    } catch (const std::exception& e) {
        qCWarning(lcPrinter).noquote()
            << "Printer connection error: " + QString::fromUtf8(e.what());
        co_return false;
    }
}

ReceiptRecord PrinterService::testRecord() {
    const QDateTime now = QDateTime::currentDateTime();
    // The tax fits a total of 1000 with 18% VAT included: 1000 × 18 / 118 = 152.54, rounded to
    // 153. No vat_rate is given, so the label falls back on the default rate.
    return Json{
        {"business_name", "Test"},
        {"invoice_number", "TEST-001"},
        {"created_at", now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString()},
        {"customer_name", "Test Customer"},
        {"items", Json::array({Json{{"name", "Test Product"}, {"qty", 1}, {"unit_price", 1000}}})},
        {"total", 1000},
        {"discount", 0},
        {"tax", 153},
        {"grand_total", 1000},
        {"invoice_type", "cash"},
    };
}

QCoro::Task<bool> PrinterService::testPrint() {
    const ReceiptDoc doc = ReceiptDoc::from(testRecord());
    co_return co_await printReceipt(doc);
}

}  // namespace norix
