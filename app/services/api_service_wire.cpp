// Sending one request with its own headers and, where the request has one,
// its time limit. The operations of the sign-in, the sale post, the uploads and
// the older single-purpose family are built on these.
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

#include "app/services/api_service.h"

namespace norix {

std::chrono::milliseconds ApiService::limitFor(std::chrono::milliseconds standard) {
    return limitOverride.value_or(standard);
}

QCoro::Task<HttpAnswer> ApiService::finishWithin(QNetworkReply* reply,
                                                 std::chrono::milliseconds limit) {
    // The limit is for the whole exchange, not for a pause between bytes: an
    // answer that trickles in past it counts as no answer as well.
    QTimer deadline;
    deadline.setSingleShot(true);
    bool expired = false;
    auto cutOff = [reply, &expired] {
        // A whole answer came in time; a large one may still be decoding.
        if (reply->isFinished()) return;
        expired = true;
        reply->abort();
    };
    QObject::connect(&deadline, &QTimer::timeout, reply, cutOff);
    deadline.start(limit);

    bool reached = true;
    HttpAnswer answer;
    try {
        answer = co_await finish(reply);
    } catch (const TransportFailure&) {
        reached = false;
    }
    deadline.stop();
    if (!reached || expired) throw NetworkUnavailable();
    co_return answer;
}

QCoro::Task<HttpAnswer> ApiService::exchange(QString method, QUrl address, HeaderList headers,
                                             std::optional<QByteArray> payload,
                                             std::optional<std::chrono::milliseconds> limit) {
    if (!isAllowedBase(address)) {
        // Never send a password or a token over a connection that is not
        // protected.
        if (limit) throw NetworkUnavailable();
        throw TransportFailure(
            QStringLiteral("Refused to send to a back-end address that is not HTTPS"),
            QNetworkReply::ProtocolUnknownError);
    }

    QNetworkRequest req(address);
    for (const auto& [name, value] : headers) req.setRawHeader(name.toUtf8(), value.toUtf8());

    QNetworkAccessManager& nam = network();
    QNetworkReply* reply = nullptr;
    const QByteArray data = payload.value_or(QByteArray());
    if (method == QLatin1String("GET"))
        reply = nam.get(req);
    else if (method == QLatin1String("PUT"))
        reply = nam.put(req, data);
    else if (method == QLatin1String("DELETE"))
        reply = payload ? nam.sendCustomRequest(req, "DELETE", data) : nam.deleteResource(req);
    else
        reply = nam.post(req, data);

    if (limit) co_return co_await finishWithin(reply, *limit);
    co_return co_await finish(reply);
}

QCoro::Task<HttpAnswer> ApiService::getBytes(QUrl address, HeaderList headers) {
    if (!isAllowedBase(address))
        throw TransportFailure(
            QStringLiteral("Refused to send to a back-end address that is not HTTPS"),
            QNetworkReply::ProtocolUnknownError);
    QNetworkRequest req(address);
    for (const auto& [name, value] : headers) req.setRawHeader(name.toUtf8(), value.toUtf8());
    co_return co_await finishBytes(network().get(req));
}

}  // namespace norix
