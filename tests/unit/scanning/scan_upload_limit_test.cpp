// The time limit of a document upload counts from the last byte sent: a
// large document on a slow line is not cut off while its bytes still move,
// and a back-end that then keeps the answer back is still given up on.
//
// The test back-end reads a request whole before it answers, so this uses a
// small server of its own that takes the body at a steady, slow pace.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "tests/unit/scanning/scanning_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Reads each request's body in slices, one slice per tick, then answers
// after `answerDelayMs`.
class PacedServer : public QObject {
  public:
    PacedServer(qint64 sliceBytes, int tickMs, int answerDelayMs)
        : slice_(sliceBytes), tickMs_(tickMs), answerDelayMs_(answerDelayMs) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) take(s);
        });
    }
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1/api").arg(server_.serverPort());
    }
    qint64 bodyRead = 0;

  private:
    void take(QTcpSocket* socket) {
        // Little is held for the server ahead of its reading: the client's
        // sending keeps pace with it.
        socket->setReadBufferSize(slice_);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        auto* timer = new QTimer(socket);
        auto header = std::make_shared<QByteArray>();
        auto length = std::make_shared<qint64>(-1);
        QPointer<QTcpSocket> alive(socket);
        connect(timer, &QTimer::timeout, socket, [=, this] {
            if (*length < 0) {
                *header += socket->readAll();
                const qsizetype end = header->indexOf("\r\n\r\n");
                if (end < 0) return;
                for (const QByteArray& line : header->left(end).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        *length = line.mid(15).trimmed().toLongLong();
                }
                bodyRead += header->size() - (end + 4);
                return;
            }
            bodyRead += socket->read(slice_).size();
            if (bodyRead < *length) return;
            timer->stop();
            QTimer::singleShot(answerDelayMs_, socket, [alive] {
                if (!alive) return;
                const QByteArray body = R"({"data":{"id":1}})";
                alive->write(
                    "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"
                    "Connection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
                alive->disconnectFromHost();
            });
        });
        timer->start(tickMs_);
    }

    QTcpServer server_;
    qint64 slice_;
    int tickMs_;
    int answerDelayMs_;
};

class ScanUploadLimitTest : public testing::ScanningFixture {
  protected:
    static constexpr qint64 kPageBytes = 32 << 20;
    QString bigPage() {
        const QString path = supportDir() + "/page-1.jpg";
        writeFile(path, QByteArray(kPageBytes, '\x33'));
        return path;
    }
};

// About 1.3 s to send at 25 MB/s, against a limit of 600 ms: counted from
// the start, the upload would be cut while it still moves.
TEST_F(ScanUploadLimitTest, ASlowButMovingUploadIsNotCutByTheLimit) {
    PacedServer server(512 * 1024, 20, 0);
    ASSERT_TRUE(ApiService::setBaseUrl(server.baseUrl()));
    signInBusiness();
    ApiService::limitOverride = std::chrono::milliseconds(600);
    const Json answer = awaitTask(
        ApiService::uploadScan({bigPage()}, false, QStringLiteral("app-big"), "invoice", {}));
    EXPECT_EQ(answer["data"]["id"], 1);
    EXPECT_GE(server.bodyRead, kPageBytes);
}

TEST_F(ScanUploadLimitTest, AnAnswerKeptBackPastTheLimitAfterSendingIsNoConnection) {
    PacedServer server(4 << 20, 1, 1500);
    ASSERT_TRUE(ApiService::setBaseUrl(server.baseUrl()));
    signInBusiness();
    ApiService::limitOverride = std::chrono::milliseconds(300);
    EXPECT_THROW(awaitTask(ApiService::uploadScan({bigPage()}, false, QStringLiteral("app-big"),
                                                  "invoice", {})),
                 NetworkUnavailable);
}

}  // namespace
}  // namespace norix
