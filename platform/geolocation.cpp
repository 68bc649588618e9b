/*
 * Answers questions about the device's position, through Qt Positioning where the build has it and
 * with fixed refusals otherwise. QtGeolocation creates a new position source for each question;
 * currentPosition connects that source and a guard timer to one OneShot, requests an update and
 * awaits whichever answers first. The outcome becomes either a Position or a PlatformError with a
 * code callers can test. Registration picks the implementation: the preprocessor decides first,
 * then whether Qt lists any source.
 */
#include "platform/geolocation.h"

#include <qcoro/qcorofuture.h>

#include <QTimer>
#include <variant>

#include "platform/one_shot.h"
#include "platform/platform_error.h"
#include "platform/plugins.h"
#include "platform/registry.h"

#if defined(NORIX_HAS_POSITIONING)
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#endif

namespace norix::platform {
namespace {
PlatformError notAvailable() {
    return PlatformError(QStringLiteral("not_available"),
                         QStringLiteral("location: ") + QString::fromLatin1(kNotAvailable));
}
}  // namespace

QCoro::Task<bool> UnavailableGeolocation::isServiceEnabled() {
    co_return false;
}

QCoro::Task<LocationPermission> UnavailableGeolocation::checkPermission() {
    co_return LocationPermission::DeniedForever;
}

// Gives the same final refusal as checkPermission, since asking cannot bring a location service
// into being.
QCoro::Task<LocationPermission> UnavailableGeolocation::requestPermission() {
    co_return LocationPermission::DeniedForever;
}

QCoro::Task<Position> UnavailableGeolocation::currentPosition(LocationAccuracy,
                                                              std::chrono::milliseconds) {
    throw notAvailable();
    // Never reached, but a co_return makes this function a coroutine: the exception then travels
    // in the task to whoever awaits it instead of leaving the call directly.
    co_return Position{};
}

#if defined(NORIX_HAS_POSITIONING)
namespace {

// Keeps only the source's name and parameters. No source outlives the call that created it, so
// overlapping requests do not share signals or errors.
class QtGeolocation : public Geolocation {
  public:
    QtGeolocation(QString source, QVariantMap parameters)
        : source_(std::move(source)), parameters_(std::move(parameters)) {}

    QCoro::Task<bool> isServiceEnabled() override {
        // May be null; the && below then answers false without touching it.
        auto s = create();
        co_return s &&
            s->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
    }

    // The desktop asks nothing before the first fix; the location service
    // itself refuses (an access error) when the user has not allowed it.
    QCoro::Task<LocationPermission> checkPermission() override {
        // A missing source and a refused one both count as Denied. Other errors still give
        // WhileInUse, so that answer does not promise that a fix will succeed.
        auto s = create();
        if (!s || s->error() == QGeoPositionInfoSource::AccessError)
            co_return LocationPermission::Denied;
        co_return LocationPermission::WhileInUse;
    }

    QCoro::Task<LocationPermission> requestPermission() override {
        co_return co_await checkPermission();
    }

    QCoro::Task<Position> currentPosition(LocationAccuracy accuracy,
                                          std::chrono::milliseconds timeLimit) override {
        // Lives in the coroutine's frame across the co_await, which keeps the source and its
        // connections alive until the answer is in.
        auto source = create();
        if (!source) throw notAvailable();
        source->setPreferredPositioningMethods(
            accuracy == LocationAccuracy::High ? QGeoPositionInfoSource::SatellitePositioningMethods
                                               : QGeoPositionInfoSource::AllPositioningMethods);
        using Outcome = std::variant<QGeoPositionInfo, QGeoPositionInfoSource::Error>;
        // Three handlers hold copies of this one answer: position, error and guard timer. The
        // first to settle it decides, and later signals are ignored.
        OneShot<Outcome> outcome;
        QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, source.get(),
                         [outcome](const QGeoPositionInfo& info) {
                             // An invalid fix is skipped and the wait goes on, until a valid one,
                             // an error or the guard.
                             if (info.isValid()) outcome.settle(info);
                         });
        QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, source.get(),
                         [outcome](QGeoPositionInfoSource::Error e) { outcome.settle(e); });
        // Our own limit too, a little later than the source's, for a source
        // that never answers at all.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &guard,
                         [outcome] { outcome.settle(QGeoPositionInfoSource::UpdateTimeoutError); });
        // For a limit of 10000 ms the source is given 10000 and the guard 11000, so a source that
        // reports its own timeout gets in first. Both lead to the same "timeout" error.
        guard.start(timeLimit + std::chrono::seconds(1));
        // Comes after the connections, so an answer emitted during this very call is not lost.
        source->requestUpdate(static_cast<int>(timeLimit.count()));

        QFuture<Outcome> pending = outcome.future();
        const Outcome result = co_await pending;
        if (const auto* e = std::get_if<QGeoPositionInfoSource::Error>(&result)) {
            switch (*e) {
                case QGeoPositionInfoSource::AccessError:
                    throw PlatformError(QStringLiteral("permission_denied"),
                                        QStringLiteral("location access refused"));
                case QGeoPositionInfoSource::UpdateTimeoutError:
                    throw PlatformError(QStringLiteral("timeout"),
                                        QStringLiteral("no position within the time limit"));
                default:
                    // The remaining errors share one code; the message keeps the enum's number for
                    // the log.
                    throw PlatformError(QStringLiteral("position_error"),
                                        QStringLiteral("position source error %1").arg(int(*e)));
            }
        }
        // Cannot fail: the variant has two alternatives, and each error case above has thrown.
        const auto& info = std::get<QGeoPositionInfo>(result);
        Position p;
        p.latitude = info.coordinate().latitude();
        p.longitude = info.coordinate().longitude();
        // Without this attribute accuracy stays empty, so an unknown accuracy is not mistaken for
        // 0 metres.
        if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
            p.accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
        }
        p.timestamp = info.timestamp();
        co_return p;
    }

  private:
    // The source gets no QObject parent, leaving the unique_ptr as its sole owner. The result can
    // be null, which each caller checks.
    std::unique_ptr<QGeoPositionInfoSource> create() const {
        if (source_.isEmpty()) {
            return std::unique_ptr<QGeoPositionInfoSource>(
                QGeoPositionInfoSource::createDefaultSource(parameters_, nullptr));
        }
        return std::unique_ptr<QGeoPositionInfoSource>(
            QGeoPositionInfoSource::createSource(source_, parameters_, nullptr));
    }

    QString source_;
    QVariantMap parameters_;
};

}  // namespace

std::shared_ptr<Geolocation> makeQtGeolocation(const QString& source,
                                               const QVariantMap& parameters) {
    // Creates no source yet, so a name Qt does not know shows up only when a question is asked.
    return std::make_shared<QtGeolocation>(source, parameters);
}

void registerGeolocationPlugin() {
    // Decided once, at registration: a source that appears later is not picked up unless this runs
    // again.
    if (QGeoPositionInfoSource::availableSources().isEmpty()) {
        Registry::set<Geolocation>(std::make_shared<UnavailableGeolocation>());
    } else {
        Registry::set<Geolocation>(makeQtGeolocation());
    }
}

#else

std::shared_ptr<Geolocation> makeQtGeolocation(const QString&, const QVariantMap&) {
    return nullptr;
}

void registerGeolocationPlugin() {
    Registry::set<Geolocation>(std::make_shared<UnavailableGeolocation>());
}

#endif

}  // namespace norix::platform
