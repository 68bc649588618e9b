// Push messaging: a device token for the back-end and messages that arrive
// for this device.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QString>
#include <optional>

#include "platform/listeners.h"

namespace norix::platform {

struct PushMessage {
    QString title;
    QString body;
    QMap<QString, QString> data;
};

class Push {
  public:
    static constexpr const char* kPluginName = "push";
    virtual ~Push() = default;

    // Whether this machine can receive push messages at all.
    virtual bool isSupported() const = 0;
    // Starts the push service and asks the user to allow notifications;
    // true when both succeeded.
    virtual QCoro::Task<bool> start() = 0;
    // The current device token, or nothing when none was issued.
    virtual QCoro::Task<std::optional<QString>> deviceToken() = 0;

    ListenerList<QString>& tokenChanges() { return tokenChanges_; }
    ListenerList<PushMessage>& messages() { return messages_; }

  protected:
    ListenerList<QString> tokenChanges_;
    ListenerList<PushMessage> messages_;
};

// The desktop build never starts push messaging: no token, no messages.
class UnavailablePush : public Push {
  public:
    bool isSupported() const override { return false; }
    QCoro::Task<bool> start() override;
    QCoro::Task<std::optional<QString>> deviceToken() override;
};

}  // namespace norix::platform
