/*
 * Guards offline use of the app with a PIN, optional biometric unlock and a limit on the time
 * without contact. Settings and the PIN record live in the secure store and are mirrored in static
 * members, which load must fill before the start, resume and unlock paths read them. Those paths
 * drive one shared gate: the PIN lock comes first, and the expiry check can raise the expired
 * screen only once the gate is open. That check asks the session for an answer within a time limit
 * before it blocks anyone. PIN keys are derived on a worker thread, so the coroutines here suspend
 * and must look at shared state again afterwards.
 */
#include "app/services/offline/offline_access.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <coroutine>
#include <ctime>
#include <utility>

#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_log.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "platform/local_auth.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"

namespace norix {

bool OfflineAccess::hasPin = false;
bool OfflineAccess::biometricOn = false;
int OfflineAccess::autoLockMinutes = OfflineAccess::kDefaultAutoLockMinutes;
int OfflineAccess::fails = 0;
std::optional<OfflineAccess::MonotonicTime> OfflineAccess::backgroundAt;
std::function<OfflineAccess::MonotonicTime()> OfflineAccess::monotonicNow =
    OfflineAccess::systemMonotonicNow;

namespace {

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> fromBase64(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const QByteArray text = QByteArray::fromStdString(value.get<std::string>());
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
    // Only the standard padded form, as the record is written.
    if (decoded.decoded.toBase64() != text) return std::nullopt;
    return decoded.decoded;
}

// A one-shot answer that two sides race to give: the session check and its
// time limit.
struct Race {
    std::optional<bool> value;
    std::coroutine_handle<> waiter;

    void settle(bool v) {
        // The first answer wins; the later side finds a value and changes nothing.
        if (value) return;
        value = v;
        // The handle is cleared before the resume, so the waiter is resumed once. It runs inside
        // this call and reads value at once, which is why value is set first.
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

struct RaceAwaiter {
    std::shared_ptr<Race> race;
    // The check may settle the race before anyone waits; the coroutine then goes on without
    // suspending.
    bool await_ready() const noexcept { return race->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    bool await_resume() const { return *race->value; }
};

QCoro::Task<> runSessionCheck(std::shared_ptr<Race> race) {
    // If revalidate throws, settle is not reached and the timer gives the answer, false.
    const bool answered = co_await Session::revalidate();
    race->settle(answered);
}

// Session::revalidate within the limit; past it, no answer. A late answer
// still does what it does (records the contact, saves the record), it only
// no longer decides.
QCoro::Task<bool> sessionCheck() {
    // Shared ownership, because the check can outlive the caller: after a timeout it still settles
    // this object.
    auto race = std::make_shared<Race>();
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [race] { race->settle(false); });
    timer->start(ApiService::limitFor(OfflineAccess::kSessionCheckLimit));
    startDetached(runSessionCheck(race), QStringLiteral("offline session check"));
    // A named awaiter: g++ 12 destroys a temporary inside co_await twice.
    RaceAwaiter settled{race};
    const bool answered = co_await settled;
    timer->stop();
    // On a timeout this code runs inside the timer's own signal, so the timer must not be deleted
    // directly; deleteLater waits for the event loop.
    timer->deleteLater();
    co_return answered;
}

QCoro::Task<> storeFailsLogged(int count) {
    try {
        // setFails changes the count in memory before it writes, so after a failed write the new
        // count still holds for this run.
        co_await OfflineAccess::setFails(count);
    } catch (const std::exception& e) {
        qCWarning(lcOffline).noquote() << "storing the PIN failure count failed:" << e.what();
    }
}

std::optional<int> storedInt(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    // Text that is no number, or one too large for an int, gives nothing, and load then uses its
    // default. Spaces around the number are allowed.
    const int v = text->trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return v;
}

// The removal of a key whose failure matters: the platform store's refusal
// reaches the caller (SecureStore::remove passes over it).
QCoro::Task<> removeChecked(const QString& key) {
    auto store = platform::Registry::find<platform::SecureStorage>();
    if (!store) throw platform::SecureStorageError("secure storage is not available");
    co_await store->remove(key);
    // Also any copy an earlier version left in the preference store.
    co_await SecureStore::remove(key);
}

}  // namespace

// ---- OfflinePinRecord ----

QString OfflinePinRecord::toJson() const {
    Json record = Json::object();
    // The salt is held as raw bytes and encoded here; the hash is already Base64 text and goes in
    // as it is.
    record["s"] = base64(salt).toStdString();
    record["i"] = iterations;
    record["h"] = hash.toStdString();
    return toJsonString(record);
}

std::optional<OfflinePinRecord> OfflinePinRecord::fromJson(const QString& text) {
    const std::optional<Json> parsed = parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& record = *parsed;
    const Json& s = field(record, "s");
    const Json& i = field(record, "i");
    const Json& h = field(record, "h");
    if (!i.is_number()) return std::nullopt;
    const double count = std::trunc(i.get<double>());
    // The fraction is cut off first, so 0.9 becomes 0 and is refused. The upper bound keeps the
    // cast to int in range and limits how much work a stored record can ask of derive. The negated
    // form also refuses a NaN.
    if (!(count >= 1 && count <= OfflineAccess::kMaxIterations)) return std::nullopt;
    const auto salt = fromBase64(s);
    const auto key = fromBase64(h);
    // A record of the wrong key length is refused as a whole, so verifyPin does not derive a key
    // for it.
    if (!salt || salt->isEmpty() || !key || key->size() != OfflineAccess::kKeyBytes)
        return std::nullopt;
    OfflinePinRecord out;
    out.salt = *salt;
    out.iterations = static_cast<int>(count);
    // h is known to be a string here, since fromBase64 gives nothing for other types.
    out.hash = QString::fromStdString(h.get<std::string>());
    return out;
}

// ---- clocks and platform ----

OfflineAccess::MonotonicTime OfflineAccess::systemMonotonicNow() {
#if defined(__linux__)
    // Unlike the steady clock this keeps counting while the computer sleeps,
    // so a night with the lid closed counts as time away.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return std::chrono::seconds(ts.tv_sec) +
               std::chrono::duration_cast<MonotonicTime>(std::chrono::nanoseconds(ts.tv_nsec));
#endif
    // Also the fallback when the boot clock cannot be read. The starting point of these clocks is
    // arbitrary, so a reading has meaning only as a difference from another one.
    return std::chrono::duration_cast<MonotonicTime>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::shared_ptr<platform::LocalAuth> OfflineAccess::auth() {
    return platform::Registry::find<platform::LocalAuth>();
}

Observable<Gate>& OfflineAccess::gate() {
    // Created on first use, so it does not depend on the order in which static objects are
    // initialised.
    static Observable<Gate> g(Gate::none);
    return g;
}

// ---- key derivation ----

QByteArray OfflineAccess::derive(const QByteArray& password, const QByteArray& salt, int iterations,
                                 int length) {
    // Failures give an empty array instead of an exception. setPin sees it as an empty hash and
    // verifyPin as a wrong key length, so callers have to keep those tests.
    if (iterations < 1 || length < 1) return {};
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
    if (!kdf) return {};
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go at once, also when
    // the context could not be made.
    EVP_KDF_free(kdf);
    if (!ctx) return {};
    auto iter = static_cast<unsigned int>(iterations);
    char digest[] = "SHA256";
    // The parameters only point at password, salt, iter and digest, so these must stay alive until
    // EVP_KDF_derive returns. The digest length of 0 lets OpenSSL measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          const_cast<char*>(password.constData()),
                                          static_cast<size_t>(password.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()),
                                          static_cast<size_t>(salt.size())),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iter),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    QByteArray out(length, '\0');
    const int ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()),
                                  static_cast<size_t>(out.size()), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1) return {};
    return out;
}

QString OfflineAccess::hash(const QString& pin, const QByteArray& salt, int iterations) {
    return base64(derive(pin.toUtf8(), salt, iterations, kKeyBytes));
}

// ---- settings ----

QCoro::Task<> OfflineAccess::load() {
    try {
        const std::optional<QString> record = co_await SecureStore::readStrict(kPinKey);
        // Only presence counts, the record is not parsed. A damaged one therefore still shows the
        // lock, and verifyPin answers wrong for it.
        hasPin = record.has_value();
    } catch (const std::exception&) {
        // Unreadable is not absent: a PIN may be set, so the lock shows.
        qCWarning(lcOffline) << "the offline PIN record could not be read; locking";
        hasPin = true;
    }
    const std::optional<QString> bio = co_await SecureStore::read(kBiometricKey);
    // Biometric unlock stands in for a PIN only while there is one.
    biometricOn = hasPin && bio == QStringLiteral("1");
    autoLockMinutes =
        storedInt(co_await SecureStore::read(kAutoLockKey)).value_or(kDefaultAutoLockMinutes);
    fails = storedInt(co_await SecureStore::read(kFailsKey)).value_or(0);
}

QCoro::Task<> OfflineAccess::setBiometric(bool on) {
    // Without a PIN the request to switch on is stored as "0".
    const bool value = on && hasPin;
    // Written before the member changes, so a write that throws leaves the setting in memory as it
    // was. setFails does it the other way round, because a failed attempt must count even when the
    // store refuses.
    co_await SecureStore::write(kBiometricKey, value ? QStringLiteral("1") : QStringLiteral("0"));
    biometricOn = value;
}

QCoro::Task<> OfflineAccess::setAutoLockMinutes(int minutes) {
    co_await SecureStore::write(kAutoLockKey, QString::number(minutes));
    autoLockMinutes = minutes;
}

QCoro::Task<> OfflineAccess::setFails(int count) {
    fails = count;
    co_await SecureStore::write(kFailsKey, QString::number(count));
}

std::optional<double> OfflineAccess::hoursLeft() {
    const std::optional<double> since = DevicePolicy::hoursSinceOnline();
    if (!since) return std::nullopt;
    // With a limit of 72 and 70.5 hours since the last contact this gives 1.5; after 80 hours it
    // gives 0, not -8. Without any contact there is no value at all.
    return std::max(0.0, DevicePolicy::maxHours - *since);
}

// ---- the PIN ----

bool OfflineAccess::validPin(const QString& text) {
    if (text.size() < 4 || text.size() > 6) return false;
    // Compared with the ASCII digits, as QChar::isDigit would also accept digits of other scripts.
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QCoro::Task<> OfflineAccess::setPin(QString pin) {
    if (!validPin(pin)) throw std::invalid_argument(kInvalidPinText.toStdString());
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no secure random bytes for the PIN salt");
    // The derivation is slow on purpose, so it runs in the thread pool and leaves the calling
    // thread free. The lambda holds its own copies of the PIN and the salt.
    std::function<QString()> work = [pin, salt] { return hash(pin, salt, kIterations); };
    QFuture<QString> derived = QtConcurrent::run(std::move(work));
    OfflinePinRecord record;
    record.salt = salt;
    record.iterations = kIterations;
    record.hash = co_await derived;
    if (record.hash.isEmpty()) throw std::runtime_error("the PIN key could not be derived");
    // A refusal here reaches the caller with nothing changed.
    co_await SecureStore::write(kPinKey, record.toJson());
    hasPin = true;
    // A new PIN starts with no failures; if that reset cannot be stored, the PIN is set all the
    // same.
    co_await storeFailsLogged(0);
}

// Derives a key from the PIN with the stored salt and compares it with the stored key. An absent
// or damaged record counts as wrong; a store that cannot be read is reported separately, so that
// removePin can tell the two apart. The failure count is left to the callers.
QCoro::Task<PinCheck> OfflineAccess::verifyPin(QString pin) {
    std::optional<QString> stored;
    try {
        stored = co_await SecureStore::readStrict(kPinKey);
    } catch (const std::exception&) {
        co_return PinCheck::unreadable;
    }
    if (!stored) co_return PinCheck::wrong;
    const std::optional<OfflinePinRecord> record = OfflinePinRecord::fromJson(*stored);
    if (!record) {
        qCWarning(lcOffline) << "the stored offline PIN record is damaged";
        co_return PinCheck::wrong;
    }
    const QByteArray salt = record->salt;
    // Taken from the record, not from kIterations, so a PIN set with another count can still be
    // checked.
    const int iterations = record->iterations;
    std::function<QByteArray()> work = [pin, salt, iterations] {
        return derive(pin.toUtf8(), salt, iterations, kKeyBytes);
    };
    QFuture<QByteArray> derived = QtConcurrent::run(std::move(work));
    const QByteArray key = co_await derived;
    const QByteArray expected = QByteArray::fromBase64(record->hash.toLatin1());
    // The comparison reads kKeyBytes from both sides, so both lengths must be right first. This
    // also catches the empty result of a failed derivation.
    if (key.size() != kKeyBytes || expected.size() != kKeyBytes) co_return PinCheck::wrong;
    // CRYPTO_memcmp takes the same time wherever the keys differ, so its duration tells nothing
    // about the stored key.
    const bool same = CRYPTO_memcmp(key.constData(), expected.constData(), kKeyBytes) == 0;
    co_return same ? PinCheck::right : PinCheck::wrong;
}

QCoro::Task<bool> OfflineAccess::checkPin(QString pin) {
    const PinCheck result = co_await verifyPin(std::move(pin));
    co_return result == PinCheck::right;
}

QCoro::Task<> OfflineAccess::removePin(QString pin) {
    const PinCheck result = co_await verifyPin(std::move(pin));
    if (result == PinCheck::unreadable)
        throw SecureStoreUnreadable("The secure store could not be read.");
    if (result == PinCheck::wrong) throw OfflineStateError(kWrongPinText.toStdString());
    // Comes before any change in memory: if the store refuses, the exception leaves PIN and
    // biometric unlock as they were.
    co_await removeChecked(kPinKey);
    hasPin = false;
    // C++ allows no co_await inside a catch block, so the failure is noted here and the key is
    // removed after it.
    bool biometricStored = true;
    try {
        co_await setBiometric(false);
    } catch (const std::exception& e) {
        biometricStored = false;
        qCWarning(lcOffline).noquote() << "storing biometric unlock off failed:" << e.what();
    }
    if (!biometricStored) {
        // Off in memory; a "1" left behind counts for nothing without a PIN.
        biometricOn = false;
        co_await SecureStore::remove(kBiometricKey);
    }
    co_await storeFailsLogged(0);
}

QCoro::Task<> OfflineAccess::forgetPin() {
    co_await SecureStore::remove(kPinKey);
    co_await SecureStore::remove(kBiometricKey);
    hasPin = false;
    biometricOn = false;
    co_await storeFailsLogged(0);
    // Opens the gate from whatever state it is in, the PIN lock included.
    gate().set(Gate::none);
}

QCoro::Task<> OfflineAccess::onPasswordSignIn() {
    // The old PIN is dropped and the failure count returns to 0, which also ends a lockout reached
    // through kMaxFails.
    co_await forgetPin();
}

// ---- unlocking ----

QCoro::Task<bool> OfflineAccess::unlockWithPin(QString pin) {
    // Past the limit even the right PIN is refused, without deriving a key.
    if (fails >= kMaxFails) co_return false;
    const PinCheck result = co_await verifyPin(std::move(pin));
    if (result == PinCheck::right) {
        // The right PIN opens the lock even when the reset cannot be stored.
        co_await storeFailsLogged(0);
        co_await afterUnlock();
        co_return true;
    }
    // Counted in memory even when it cannot be stored.
    co_await storeFailsLogged(fails + 1);
    co_return false;
}

QCoro::Task<bool> OfflineAccess::unlockWithBiometric(QString reason) {
    // Failed PIN entries lock out this way in as well; a biometric success does not reset their
    // count.
    if (!biometricOn || fails >= kMaxFails) co_return false;
    const auto authenticator = auth();
    if (!authenticator) co_return false;
    platform::AuthOptions options;
    options.biometricOnly = true;
    options.useErrorDialogs = false;
    options.stickyAuth = false;
    options.sensitiveTransaction = true;
    platform::AuthResult answer;
    try {
        answer = co_await authenticator->authenticate(std::move(reason), options);
    } catch (const std::exception& e) {
        qCInfo(lcOffline).noquote() << "biometric unlock failed:" << e.what();
        co_return false;
    }
    if (!answer.authenticated) co_return false;
    // The PIN may have locked out or the setting gone while the prompt was up.
    if (!biometricOn || fails >= kMaxFails) co_return false;
    co_await afterUnlock();
    co_return true;
}

QCoro::Task<> OfflineAccess::afterUnlock() {
    // Must come before the check, because checkExpiry raises the expired screen only over an open
    // gate.
    gate().set(Gate::none);
    co_await checkExpiry();
}

QCoro::Task<bool> OfflineAccess::biometricAvailable() {
    const auto authenticator = auth();
    if (!authenticator) co_return false;
    try {
        if (!co_await authenticator->isAvailable()) co_return false;
        const QList<platform::BiometricKind> enrolled =
            co_await authenticator->enrolledBiometrics();
        co_return !enrolled.isEmpty();
    } catch (const std::exception&) {
        co_return false;
    }
}

// ---- start, background and the time limit ----

QCoro::Task<> OfflineAccess::onStart() {
    if (!ApiServiceToken::signedIn()) co_return;
    if (hasPin) {
        // The time limit is not checked yet; afterUnlock does that once the PIN lock is open.
        gate().set(Gate::pin);
        co_return;
    }
    gate().set(Gate::none);
    // Detached, so the start does not wait for the session check, which can take up to its time
    // limit.
    startDetached(checkExpiry(), QStringLiteral("offline time limit check"));
}

void OfflineAccess::onBackground() {
    backgroundAt = monotonicNow();
}

QCoro::Task<> OfflineAccess::onResume() {
    if (!ApiServiceToken::signedIn()) co_return;
    // Taken and cleared in one step, so a second resume without a new onBackground does not lock
    // on an old time.
    const std::optional<MonotonicTime> at = std::exchange(backgroundAt, std::nullopt);
    const Gate now = gate().value();
    // The PIN lock also comes over the expired screen; after the unlock the
    // expiry check brings that back while the limit holds.
    if (at && hasPin && (now == Gate::none || now == Gate::expired)) {
        const auto away = monotonicNow() - *at;
        // Whole minutes, rounded down: a count of 119,000,000 gives 1, which does not reach a
        // setting of 2. A setting of 0 locks on every return.
        const qint64 minutes = away.count() / 60'000'000;
        if (minutes >= autoLockMinutes) {
            gate().set(Gate::pin);
            co_return;
        }
    }
    if (gate().value() == Gate::none) co_await checkExpiry();
}

QCoro::Task<> OfflineAccess::checkExpiry() {
    if (!DevicePolicy::offlineExpired()) co_return;
    const bool answered = co_await sessionCheck();
    // The limit is read again because a contact may have been recorded while the check was
    // waiting, even if no answer came in time.
    if (answered || !DevicePolicy::offlineExpired()) co_return;
    // Never over the PIN lock, and never for a user who has left meanwhile.
    if (gate().value() == Gate::none && ApiServiceToken::signedIn()) gate().set(Gate::expired);
}

QCoro::Task<bool> OfflineAccess::retryExpired() {
    const bool answered = co_await sessionCheck();
    if (!answered && DevicePolicy::offlineExpired()) co_return false;
    // Only the expired screen is lifted; a PIN lock that came up during the check stays.
    if (gate().value() == Gate::expired) gate().set(Gate::none);
    co_return true;
}

// Resets the state in memory only; what the secure store holds is not touched.
void OfflineAccess::resetForTests() {
    gate().set(Gate::none);
    hasPin = false;
    biometricOn = false;
    autoLockMinutes = kDefaultAutoLockMinutes;
    fails = 0;
    backgroundAt.reset();
    monotonicNow = systemMonotonicNow;
}

}  // namespace norix
