// The device's position: whether a location service exists, the permission,
// and one current fix.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>

namespace norix::platform {

enum class LocationPermission { Denied, DeniedForever, WhileInUse, Always };
enum class LocationAccuracy { Low, High };

struct Position {
    double latitude = 0;             // degrees
    double longitude = 0;            // degrees
    std::optional<double> accuracy;  // metres, when the source reports it
    QDateTime timestamp;
};

class Geolocation {
  public:
    static constexpr const char* kPluginName = "geolocation";
    virtual ~Geolocation() = default;

    // A location service exists and is switched on.
    virtual QCoro::Task<bool> isServiceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // One fix within `timeLimit`. Throws PlatformError: "not_available",
    // "permission_denied", "timeout" or "position_error".
    virtual QCoro::Task<Position> currentPosition(LocationAccuracy accuracy,
                                                  std::chrono::milliseconds timeLimit) = 0;
};

// For machines without any position source.
class UnavailableGeolocation : public Geolocation {
  public:
    QCoro::Task<bool> isServiceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<Position> currentPosition(LocationAccuracy accuracy,
                                          std::chrono::milliseconds timeLimit) override;
};

// The position source of Qt Positioning named `source` (the platform's
// default when empty), created afresh for every question. Null when this
// build has no Qt Positioning.
std::shared_ptr<Geolocation> makeQtGeolocation(const QString& source = {},
                                               const QVariantMap& parameters = {});

}  // namespace norix::platform
