#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>
#include <vector>

#include "platform/desktop_color_scheme.h"
#include "platform/one_shot.h"

Q_LOGGING_CATEGORY(lcScheme, "norix.platform.scheme")

namespace norix::platform {

namespace {

const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

// The portal's value: a uint32 inside one variant (ReadOne, SettingChanged)
// or two (the older Read). Anything we cannot read is no preference.
SchemePreference fromPortal(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    const int type = value.metaType().id();
    if (type != QMetaType::UInt && type != QMetaType::Int) return SchemePreference::none;
    switch (value.toInt()) {
        case 1:
            return SchemePreference::dark;
        case 2:
            return SchemePreference::light;
        default:
            return SchemePreference::none;
    }
}

}  // namespace

// Receives the portal's notices (Qt D-Bus delivers signals to slots only) and
// owns the callbacks of calls in flight.
class PortalReceiver : public QObject {
    Q_OBJECT
  public:
    explicit PortalReceiver(PortalColorScheme* owner) : owner_(owner) {}

    // Refreshes waiting for the answer of the read in flight.
    std::vector<OneShot<SchemePreference>> waiting;

    void answered() {
        auto done = std::move(waiting);
        waiting.clear();
        for (const auto& shot : done) shot.settle(owner_->current());
    }

  public slots:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
        if (ns != PortalColorScheme::kNamespace || key != PortalColorScheme::kKey) return;
        owner_->learn(fromPortal(value.variant()));
    }

  private:
    PortalColorScheme* owner_;
};

PortalColorScheme::PortalColorScheme(const QString& service)
    : service_(service), receiver_(std::make_unique<PortalReceiver>(this)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcScheme) << "no session bus; the colour scheme is not followed";
        return;
    }
    // Known by name before the first notice's slot is matched against it.
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(service_, kPath, kInterface, QStringLiteral("SettingChanged"), receiver_.get(),
                     SLOT(settingChanged(QString, QString, QDBusVariant))))
        qCWarning(lcScheme) << "cannot listen to the desktop portal's settings";
}

PortalColorScheme::~PortalColorScheme() {
    auto* receiver = static_cast<PortalReceiver*>(receiver_.get());
    // A source kept to the end of the process goes after the application
    // object, and with it the bus connection.
    if (QCoreApplication::instance() && hasBus())
        QDBusConnection::sessionBus().disconnect(
            service_, kPath, kInterface, QStringLiteral("SettingChanged"), receiver,
            SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Whoever still waits gets what we know.
    receiver->answered();
}

bool PortalColorScheme::hasBus() const {
    return QDBusConnection::sessionBus().isConnected();
}

QCoro::Task<SchemePreference> PortalColorScheme::refresh(std::chrono::milliseconds limit) {
    if (!hasBus()) co_return current();
    auto* receiver = static_cast<PortalReceiver*>(receiver_.get());
    OneShot<SchemePreference> shot;
    const bool first = receiver->waiting.empty();
    receiver->waiting.push_back(shot);
    // One read at a time; a refresh during one waits for its answer.
    if (first) read(false);
    QTimer::singleShot(limit, receiver, [this, shot] { shot.settle(current()); });
    co_return co_await shot.future();
}

void PortalColorScheme::read(bool legacy) {
    auto* receiver = static_cast<PortalReceiver*>(receiver_.get());
    QDBusMessage call = QDBusMessage::createMethodCall(
        service_, kPath, kInterface, legacy ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
    call << kNamespace << kKey;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [this, receiver, legacy](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusMessage reply = w->reply();
                         if (reply.type() == QDBusMessage::ErrorMessage) {
                             // Portals before version 2 only have Read.
                             if (!legacy && reply.errorName() == kUnknownMethod) {
                                 read(true);
                                 return;
                             }
                             qCDebug(lcScheme) << "desktop portal:" << reply.errorName();
                             learn(SchemePreference::none);
                         } else {
                             learn(fromPortal(reply.arguments().value(0)));
                         }
                         receiver->answered();
                     });
}

std::shared_ptr<DesktopColorScheme> makeDesktopColorScheme() {
    return std::make_shared<PortalColorScheme>();
}

}  // namespace norix::platform

#include "desktop_color_scheme_unix.moc"
