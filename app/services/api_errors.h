// The failures of the server client. Screens tell them apart by type (and an
// ApiException by its status); each one's what() is the text a screen shows.
#pragma once

#include <QNetworkReply>
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/services/json.h"

namespace norix {

// A server call that failed: an error answer, or one refused before anything
// was sent (no token). Its text form is the message alone.
class ApiException : public std::exception {
  public:
    ApiException(QString message, int status, std::optional<Json> body = std::nullopt,
                 bool answered = true)
        : message_(std::move(message)),
          status_(status),
          body_(std::move(body)),
          answered_(answered),
          what_(message_.toStdString()) {}

    const QString& message() const { return message_; }
    int status() const { return status_; }
    // The answer decoded as a JSON object; nothing when the answer was empty,
    // not JSON, not an object, or when nothing was sent.
    const std::optional<Json>& body() const { return body_; }
    // False when the client raised it without sending anything ("Not signed
    // in"): the back-end has not been heard from.
    bool answered() const { return answered_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    QString message_;
    int status_;
    std::optional<Json> body_;
    bool answered_;
    std::string what_;
};

// The back-end could not be reached or did not answer within the request's
// time limit.
class NetworkUnavailable : public std::exception {
  public:
    static constexpr const char* kText = "No connection to the server.";
    QString message() const { return QString::fromUtf8(kText); }
    const char* what() const noexcept override { return kText; }
};

// A sale needs a supervisor's approval before the back-end books it.
class ApprovalRequired : public std::exception {
  public:
    static constexpr const char* kDefaultText = "A supervisor must approve this.";
    explicit ApprovalRequired(QString message = QString::fromUtf8(kDefaultText))
        : message_(std::move(message)), what_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    QString message_;
    std::string what_;
};

// No HTTP answer arrived at all: the connection was refused, dropped or timed
// out, the name did not resolve, TLS failed, or the address was refused before
// sending. ApiService::request lets it reach its caller as it is; the sale post
// and the uploads turn it into NetworkUnavailable.
class TransportFailure : public std::exception {
  public:
    TransportFailure(QString message, QNetworkReply::NetworkError error)
        : message_(std::move(message)), error_(error), what_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    QNetworkReply::NetworkError error() const { return error_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    QString message_;
    QNetworkReply::NetworkError error_;
    std::string what_;
};

}  // namespace norix
