/*
 * Stands in for the platform services with objects a test can steer and inspect. A test sets
 * public fields as the answers, the code under test calls the interface, and the test then reads
 * the recorded calls from the same object. Where a method both records and can fail, it mostly
 * records first, so failed attempts show up too; FakePrinterLink::write is the exception.
 * installFakePlatform() must run before fake<F>() can find these objects.
 */
#include "tests/support/fake_platform.h"

#include "platform/platform_error.h"

namespace norix::fakes {

QByteArray FakeCharset::encode(const QString& text, platform::Encoding encoding) const {
    // The list is mutable so that this const method can record. encodeExact() adds to the same
    // list, also when it gives no bytes.
    encoded << text;
    return real_.encode(text, encoding);
}

std::optional<QByteArray> FakeCharset::encodeExact(const QString& text,
                                                   platform::Encoding encoding) const {
    encoded << text;
    return real_.encodeExact(text, encoding);
}

QString FakeCharset::decode(const QByteArray& bytes, platform::Encoding encoding) const {
    decoded << bytes;
    return real_.decode(bytes, encoding);
}

QCoro::Task<platform::NetworkStatus> FakeConnectivity::check() {
    ++checks;
    co_return status;
}

void FakeConnectivity::change(platform::NetworkStatus s) {
    // Set before the listeners are told, so one that calls check() from its callback already gets
    // the new status.
    status = s;
    changes().notify(s);
}

QCoro::Task<std::optional<QString>> FakeFileSelector::openFile(
    QList<platform::FileTypeFilter> filters, QString title) {
    requests.push_back({Kind::OpenFile, std::move(filters), std::move(title), {}});
    const std::optional<QString> answer = file;
    co_return answer;
}

QCoro::Task<QStringList> FakeFileSelector::openFiles(QList<platform::FileTypeFilter> filters,
                                                     QString title) {
    requests.push_back({Kind::OpenFiles, std::move(filters), std::move(title), {}});
    // A copy: `co_return member;` would move the answer out of the fake.
    const QStringList answer = files;
    co_return answer;
}

QCoro::Task<std::optional<QString>> FakeFileSelector::saveFile(
    QString suggestedName, QList<platform::FileTypeFilter> filters, QString title) {
    // Request holds the suggested name last, though it is the first parameter here; the braces
    // follow the order of the struct's fields.
    requests.push_back(
        {Kind::SaveFile, std::move(filters), std::move(title), std::move(suggestedName)});
    const std::optional<QString> answer = saveTarget;
    co_return answer;
}

QCoro::Task<std::optional<QString>> FakeFileSelector::chooseDirectory(QString title) {
    requests.push_back({Kind::ChooseDirectory, {}, std::move(title), {}});
    const std::optional<QString> answer = directory;
    co_return answer;
}

QCoro::Task<bool> FakePush::start() {
    ++starts;
    co_return startAnswer;
}

QCoro::Task<std::optional<QString>> FakePush::deviceToken() {
    // Answers from the field alone, whether or not start() was called.
    co_return token;
}

void FakePush::issueToken(const QString& t) {
    // Stored before the notification, so a listener that asks for deviceToken() does not see the
    // old one.
    token = t;
    tokenChanges().notify(t);
}

QCoro::Task<bool> FakeGeolocation::isServiceEnabled() {
    co_return serviceEnabled;
}

QCoro::Task<platform::LocationPermission> FakeGeolocation::checkPermission() {
    co_return permission;
}

QCoro::Task<platform::LocationPermission> FakeGeolocation::requestPermission() {
    ++permissionRequests;
    // The new permission stays: checkPermission() gives it from now on, as it would after a user's
    // answer.
    permission = permissionAfterRequest;
    co_return permission;
}

QCoro::Task<platform::Position> FakeGeolocation::currentPosition(
    platform::LocationAccuracy accuracy, std::chrono::milliseconds timeLimit) {
    // Recorded before the possible throw, so a failed request counts too. The time limit is only
    // noted; a failure comes without waiting for it.
    requests.push_back({accuracy, timeLimit});
    if (!position)
        throw platform::PlatformError(failureCode, QStringLiteral("fake position failure"));
    co_return *position;
}

QCoro::Task<bool> FakeLocalAuth::isAvailable() {
    if (fail)
        throw platform::PlatformError(QStringLiteral("fake"),
                                      QStringLiteral("fake local auth failure"));
    co_return available;
}

QCoro::Task<QList<platform::BiometricKind>> FakeLocalAuth::enrolledBiometrics() {
    if (fail)
        throw platform::PlatformError(QStringLiteral("fake"),
                                      QStringLiteral("fake local auth failure"));
    co_return enrolled;
}

QCoro::Task<platform::AuthResult> FakeLocalAuth::authenticate(QString prompt,
                                                              platform::AuthOptions options) {
    // The prompt is kept even if the call then throws. Without a failure the result is `answer`,
    // whatever `available` says.
    requests.push_back({std::move(prompt), options});
    if (fail)
        throw platform::PlatformError(QStringLiteral("fake"),
                                      QStringLiteral("fake local auth failure"));
    co_return answer;
}

namespace {
// Builds the one error that the printer link's methods share, so they all fail with the same code
// and message.
platform::PlatformError linkFailure() {
    return platform::PlatformError(QStringLiteral("fake"),
                                   QStringLiteral("fake printer link failure"));
}
}  // namespace

QCoro::Task<bool> FakePrinterLink::isBluetoothOn() {
    // Thrown inside a coroutine, the error is held in the task and reaches the caller when it
    // awaits, not at the call itself.
    if (fail) throw linkFailure();
    co_return bluetoothOn;
}

QCoro::Task<QList<platform::BluetoothDevice>> FakePrinterLink::pairedDevices() {
    if (fail) throw linkFailure();
    co_return paired;
}

QCoro::Task<bool> FakePrinterLink::connectPrinter(QString address) {
    connects << address;
    if (fail) throw linkFailure();
    // Each attempt replaces the earlier state. With only "A" in `reachable`, connecting to "A"
    // gives true, and then trying "B" gives false and leaves the link unconnected. A throw above
    // leaves the state as it was.
    connected = bluetoothOn && reachable.contains(address);
    co_return connected;
}

QCoro::Task<bool> FakePrinterLink::isConnected() {
    if (fail) throw linkFailure();
    co_return connected;
}

QCoro::Task<bool> FakePrinterLink::write(QByteArray bytes) {
    if (fail) throw linkFailure();
    // A refused write is not recorded, so `writes` holds just the bytes that were accepted.
    // Bluetooth is not looked at again: switching `bluetoothOn` off after connecting does not stop
    // writes unless the test clears `connected` too.
    if (!connected || !writeAnswer) co_return false;
    writes << bytes;
    co_return true;
}

QCoro::Task<> FakePrinterLink::disconnectPrinter() {
    ++disconnects;
    // The attempt is already counted, but the link stays connected when it fails.
    if (fail) throw linkFailure();
    connected = false;
    co_return;
}

QCoro::Task<bool> FakeUrlLauncher::openExternal(QUrl url) {
    opened << url;
    co_return answer;
}

QCoro::Task<bool> FakeShare::shareFiles(QStringList paths, QString text) {
    requests.push_back({std::move(paths), std::move(text)});
    // The request is recorded by now, so a test can check the paths and text of a share that
    // failed.
    if (failure) throw platform::PlatformError(QStringLiteral("fake"), *failure);
    co_return answer;
}

void installFakePlatform() {
    // Starting from an empty registry with new objects drops the answers and recordings of an
    // earlier test. References from fake<F>() must be fetched again after this call.
    platform::Registry::reset();
    platform::Registry::set<platform::Charset>(std::make_shared<FakeCharset>());
    platform::Registry::set<platform::Connectivity>(std::make_shared<FakeConnectivity>());
    platform::Registry::set<platform::FileSelector>(std::make_shared<FakeFileSelector>());
    platform::Registry::set<platform::Push>(std::make_shared<FakePush>());
    platform::Registry::set<platform::SecureStorage>(
        std::make_shared<platform::InMemorySecureStorage>());
    platform::Registry::set<platform::Geolocation>(std::make_shared<FakeGeolocation>());
    platform::Registry::set<platform::LocalAuth>(std::make_shared<FakeLocalAuth>());
    platform::Registry::set<platform::PrinterLink>(std::make_shared<FakePrinterLink>());
    platform::Registry::set<platform::UrlLauncher>(std::make_shared<FakeUrlLauncher>());
    platform::Registry::set<platform::Share>(std::make_shared<FakeShare>());
}

}  // namespace norix::fakes
