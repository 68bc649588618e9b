/*
 * Listens on a free local port and keeps what each accepted connection sends in a buffer of its
 * own. The constructor's handlers fill clients_ and received_ in step, and both run from the event
 * loop, so the waiting methods must spin it for anything to arrive.
 */
#include "tests/support/capture_printer.h"

#include <QTest>
#include <stdexcept>

namespace norix::testing {

CapturePrinter::CapturePrinter() {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("capture printer: cannot listen on 127.0.0.1");
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            // The handler captures the index and not a reference, because a later append may move
            // the buffers.
            const qsizetype index = received_.size();
            received_.append(QByteArray());
            clients_.append(s);
            connect(s, &QTcpSocket::readyRead, this,
                    [this, s, index] { received_[index].append(s->readAll()); });
        }
    });
}

CapturePrinter::~CapturePrinter() {
    for (const auto& c : clients_)
        if (c) c->abort();
    server_.close();
}

QByteArray CapturePrinter::all() const {
    QByteArray out;
    for (const auto& b : received_) out += b;
    return out;
}

int CapturePrinter::openConnections() const {
    int n = 0;
    for (const auto& c : clients_)
        if (c && c->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

void CapturePrinter::dropClients() {
    for (const auto& c : clients_)
        if (c) c->close();
}

bool CapturePrinter::waitForBytes(qsizetype bytes, std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] { return all().size() >= bytes; }, static_cast<int>(limit.count()));
}

bool CapturePrinter::waitForConnections(int count, std::chrono::milliseconds limit) {
    // received_ keeps its entry after a client leaves, so closed connections count here, unlike in
    // openConnections().
    return QTest::qWaitFor([&] { return received_.size() >= count; },
                           static_cast<int>(limit.count()));
}

}  // namespace norix::testing
