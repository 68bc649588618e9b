// Recording fakes of the ten platform services. Each records what it was asked
// and answers what the test set. installFakePlatform() puts all ten into the
// registry in the host's order; fake<FakeX>() finds one again.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/charset.h"
#include "platform/connectivity.h"
#include "platform/file_selector.h"
#include "platform/geolocation.h"
#include "platform/local_auth.h"
#include "platform/printer_link.h"
#include "platform/push.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "platform/share.h"
#include "platform/url_launcher.h"

namespace norix::fakes {

// Converts for real (a conversion has nothing to fake) and records the texts.
class FakeCharset : public platform::Charset {
  public:
    using Interface = platform::Charset;
    QByteArray encode(const QString& text, platform::Encoding encoding) const override;
    std::optional<QByteArray> encodeExact(const QString& text,
                                          platform::Encoding encoding) const override;
    QString decode(const QByteArray& bytes, platform::Encoding encoding) const override;

    mutable QStringList encoded;
    mutable QList<QByteArray> decoded;

  private:
    platform::StandardCharset real_;
};

class FakeConnectivity : public platform::Connectivity {
  public:
    using Interface = platform::Connectivity;
    QCoro::Task<platform::NetworkStatus> check() override;

    // Sets what check() answers and tells the listeners, as a network change does.
    void change(platform::NetworkStatus status);
    int listenerCount() { return changes().count(); }

    platform::NetworkStatus status = platform::NetworkStatus::Online;
    int checks = 0;
};

class FakeFileSelector : public platform::FileSelector {
  public:
    using Interface = platform::FileSelector;
    enum class Kind { OpenFile, OpenFiles, SaveFile, ChooseDirectory };
    struct Request {
        Kind kind;
        QList<platform::FileTypeFilter> filters;
        QString title;
        QString suggestedName;
    };

    QCoro::Task<std::optional<QString>> openFile(QList<platform::FileTypeFilter> filters,
                                                 QString title = {}) override;
    QCoro::Task<QStringList> openFiles(QList<platform::FileTypeFilter> filters,
                                       QString title = {}) override;
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName,
                                                 QList<platform::FileTypeFilter> filters = {},
                                                 QString title = {}) override;
    QCoro::Task<std::optional<QString>> chooseDirectory(QString title = {}) override;

    // Answers; the defaults are a cancelled dialog.
    std::optional<QString> file;
    QStringList files;
    std::optional<QString> saveTarget;
    std::optional<QString> directory;
    QList<Request> requests;
};

class FakePush : public platform::Push {
  public:
    using Interface = platform::Push;
    bool isSupported() const override { return supported; }
    QCoro::Task<bool> start() override;
    QCoro::Task<std::optional<QString>> deviceToken() override;

    // Issues a new token and tells the listeners.
    void issueToken(const QString& t);
    void deliver(const platform::PushMessage& m) { messages().notify(m); }

    bool supported = false;
    bool startAnswer = false;
    std::optional<QString> token;
    int starts = 0;
};

class FakeGeolocation : public platform::Geolocation {
  public:
    using Interface = platform::Geolocation;
    struct Request {
        platform::LocationAccuracy accuracy;
        std::chrono::milliseconds timeLimit;
    };

    QCoro::Task<bool> isServiceEnabled() override;
    QCoro::Task<platform::LocationPermission> checkPermission() override;
    QCoro::Task<platform::LocationPermission> requestPermission() override;
    QCoro::Task<platform::Position> currentPosition(platform::LocationAccuracy accuracy,
                                                    std::chrono::milliseconds timeLimit) override;

    bool serviceEnabled = true;
    platform::LocationPermission permission = platform::LocationPermission::WhileInUse;
    // What the permission becomes once asked for.
    platform::LocationPermission permissionAfterRequest = platform::LocationPermission::WhileInUse;
    // Nothing: currentPosition throws PlatformError with `failureCode`.
    std::optional<platform::Position> position;
    QString failureCode = QStringLiteral("timeout");
    int permissionRequests = 0;
    QList<Request> requests;
};

class FakeLocalAuth : public platform::LocalAuth {
  public:
    using Interface = platform::LocalAuth;
    struct Request {
        QString prompt;
        platform::AuthOptions options;
    };

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<QList<platform::BiometricKind>> enrolledBiometrics() override;
    QCoro::Task<platform::AuthResult> authenticate(QString prompt,
                                                   platform::AuthOptions options = {}) override;

    bool available = false;
    QList<platform::BiometricKind> enrolled;
    platform::AuthResult answer{false, QStringLiteral("not available")};
    // When set, availability questions and authenticate throw PlatformError.
    bool fail = false;
    QList<Request> requests;
};

class FakePrinterLink : public platform::PrinterLink {
  public:
    using Interface = platform::PrinterLink;
    QCoro::Task<bool> isBluetoothOn() override;
    QCoro::Task<QList<platform::BluetoothDevice>> pairedDevices() override;
    QCoro::Task<bool> connectPrinter(QString address) override;
    QCoro::Task<bool> isConnected() override;
    QCoro::Task<bool> write(QByteArray bytes) override;
    QCoro::Task<> disconnectPrinter() override;

    bool bluetoothOn = true;
    QList<platform::BluetoothDevice> paired;
    // Addresses that connect; any other address gives false.
    QStringList reachable;
    bool connected = false;
    bool writeAnswer = true;
    // When set, every operation throws PlatformError.
    bool fail = false;

    QStringList connects;
    QList<QByteArray> writes;
    int disconnects = 0;
};

class FakeUrlLauncher : public platform::UrlLauncher {
  public:
    using Interface = platform::UrlLauncher;
    QCoro::Task<bool> openExternal(QUrl url) override;

    bool answer = true;
    QList<QUrl> opened;
};

class FakeShare : public platform::Share {
  public:
    using Interface = platform::Share;
    struct Request {
        QStringList paths;
        QString text;
    };
    QCoro::Task<bool> shareFiles(QStringList paths, QString text = {}) override;

    bool answer = true;
    // When set, shareFiles throws PlatformError with this message.
    std::optional<QString> failure;
    QList<Request> requests;
};

// Empties the registry and registers the ten fakes (an InMemorySecureStorage
// for the secure store) in the host's order.
void installFakePlatform();

// The fake registered for its interface; throws when the registry holds
// something else.
template <class F>
F& fake() {
    auto found = std::dynamic_pointer_cast<F>(platform::Registry::find<typename F::Interface>());
    if (!found)
        throw std::logic_error(std::string("no fake registered for ") + F::Interface::kPluginName);
    return *found;
}

template <>
inline platform::InMemorySecureStorage& fake<platform::InMemorySecureStorage>() {
    auto found = std::dynamic_pointer_cast<platform::InMemorySecureStorage>(
        platform::Registry::find<platform::SecureStorage>());
    if (!found) throw std::logic_error("no in-memory secure store registered");
    return *found;
}

}  // namespace norix::fakes
