// A network receipt printer on 127.0.0.1 for tests: a raw TCP server on a free
// port that keeps every byte each connection sent, in order of connection.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>

namespace norix::testing {

class CapturePrinter : public QObject {
  public:
    CapturePrinter();
    ~CapturePrinter() override;

    quint16 port() const { return server_.serverPort(); }

    // Bytes of each connection, oldest first.
    const QList<QByteArray>& connections() const { return received_; }
    // All bytes of all connections.
    QByteArray all() const;
    int openConnections() const;

    // Closes every open connection from the printer's side.
    void dropClients();
    // Waits (running the event loop) until at least `bytes` arrived in all.
    bool waitForBytes(qsizetype bytes, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits until the given number of connections were accepted.
    bool waitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    QTcpServer server_;
    QList<QPointer<QTcpSocket>> clients_;
    QList<QByteArray> received_;
};

}  // namespace norix::testing
