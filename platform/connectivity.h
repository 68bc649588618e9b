// Network reachability: a one-shot check and change notifications.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

#include "platform/listeners.h"

class QNetworkInformation;
class QObject;

namespace norix::platform {

enum class NetworkStatus {
    Unknown,       // no way to tell; callers treat it as online
    Disconnected,  // no network at all
    Local,         // a network, but only the local one
    Site,          // a network up to the site's boundary
    Online,        // the internet
};

// False only for the definite answer "no network".
inline bool hasNetwork(NetworkStatus status) {
    return status != NetworkStatus::Disconnected;
}

class Connectivity {
  public:
    static constexpr const char* kPluginName = "connectivity";
    virtual ~Connectivity() = default;

    virtual QCoro::Task<NetworkStatus> check() = 0;

    // Listeners get every new status as the platform reports it; add() gives
    // the id to remove() with.
    ListenerList<NetworkStatus>& changes() { return changes_; }

  protected:
    ListenerList<NetworkStatus> changes_;
};

// On the operating system's network information (NetworkManager on Linux,
// the network list manager on Windows).
class QtConnectivity : public Connectivity {
  public:
    // Loads the named backend, or the platform's default when the name is
    // empty. Without a backend every answer is Unknown.
    explicit QtConnectivity(const QString& backend = {});
    ~QtConnectivity() override;

    QCoro::Task<NetworkStatus> check() override;
    bool hasBackend() const { return info_ != nullptr; }

  private:
    NetworkStatus current() const;

    QNetworkInformation* info_ = nullptr;  // owned by Qt, lives for the process
    std::unique_ptr<QObject> context_;     // ends our connections with us
};

}  // namespace norix::platform
