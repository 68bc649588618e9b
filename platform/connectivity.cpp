/*
 * Turns Qt's reachability into NetworkStatus, both on request and on change. The constructor sets
 * info_ only when a backend loaded and can report reachability; after that current() reads it and
 * Qt's signal feeds changes_. Otherwise info_ stays null and check() answers Unknown.
 */
#include "platform/connectivity.h"

#include <QNetworkInformation>
#include <QObject>

#include "platform/plugins.h"
#include "platform/registry.h"

namespace norix::platform {
namespace {

NetworkStatus fromQt(QNetworkInformation::Reachability r) {
    switch (r) {
        case QNetworkInformation::Reachability::Disconnected:
            return NetworkStatus::Disconnected;
        case QNetworkInformation::Reachability::Local:
            return NetworkStatus::Local;
        case QNetworkInformation::Reachability::Site:
            return NetworkStatus::Site;
        case QNetworkInformation::Reachability::Online:
            return NetworkStatus::Online;
        case QNetworkInformation::Reachability::Unknown:
            break;
    }
    return NetworkStatus::Unknown;
}

}  // namespace

QtConnectivity::QtConnectivity(const QString& backend) : context_(std::make_unique<QObject>()) {
    const bool loaded = backend.isEmpty() ? QNetworkInformation::loadDefaultBackend()
                                          : QNetworkInformation::loadBackendByName(backend);
    auto* info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) return;
    info_ = info;
    // context_ is destroyed before the base's changes_, so the lambda cannot notify a list that is
    // already gone.
    QObject::connect(info_, &QNetworkInformation::reachabilityChanged, context_.get(),
                     [this](QNetworkInformation::Reachability r) { changes_.notify(fromQt(r)); });
}

// Defined here because the header only forward-declares QObject, which unique_ptr must see whole
// to delete.
QtConnectivity::~QtConnectivity() = default;

NetworkStatus QtConnectivity::current() const {
    return info_ ? fromQt(info_->reachability()) : NetworkStatus::Unknown;
}

// Waits for nothing: the task finishes with the status Qt holds now.
QCoro::Task<NetworkStatus> QtConnectivity::check() {
    co_return current();
}

void registerConnectivityPlugin() {
    Registry::set<Connectivity>(std::make_shared<QtConnectivity>());
}

}  // namespace norix::platform
