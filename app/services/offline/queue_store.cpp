#include "app/services/offline/queue_store.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "app/services/offline/offline_log.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"

namespace norix {

Q_LOGGING_CATEGORY(lcOffline, "norix.offline")

namespace {
AsyncMutex& queueMutex() {
    static AsyncMutex mutex;
    return mutex;
}

const QString kAsideSuffix = QStringLiteral(":unreadable");

// The texts already kept aside, as a list; text that is not a list of texts
// is kept as one more text, so nothing is dropped.
QStringList asideTexts(const std::optional<QString>& stored) {
    QStringList out;
    if (!stored) return out;
    const auto parsed = parseJson(*stored);
    if (parsed && parsed->is_array()) {
        bool allText = true;
        for (const Json& e : *parsed) allText = allText && e.is_string();
        if (allText) {
            for (const Json& e : *parsed) out << QString::fromStdString(e.get<std::string>());
            return out;
        }
    }
    out << *stored;
    return out;
}
}  // namespace

bool AsyncMutex::Awaiter::await_ready() noexcept {
    if (mutex.held_) return false;
    mutex.held_ = true;
    return true;
}

void AsyncMutex::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
    mutex.waiters_.push_back(waiter);
}

void AsyncMutex::unlock() {
    if (waiters_.empty()) {
        held_ = false;
        return;
    }
    // The lock passes straight to the next waiter; it resumes from the event
    // loop, never inside the releasing coroutine.
    const std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

void AsyncMutex::resetForTests() {
    held_ = false;
    waiters_.clear();
}

QueueLockRelease::~QueueLockRelease() {
    queueMutex().unlock();
}

AsyncMutex::Awaiter QueueStore::lock() {
    return queueMutex().lock();
}

bool QueueStore::locked() {
    return queueMutex().held();
}

QString QueueStore::scopedKey(const QString& prefix) {
    const Json tenant = field(Session::user().value(), "tenant_id");
    const QString text = tenant.is_null() ? QString() : toText(tenant);
    return prefix + u':' + (text.isEmpty() ? QStringLiteral("0") : text);
}

bool QueueStore::hasTenant() {
    return !field(Session::user().value(), "tenant_id").is_null();
}

StoredQueue QueueStore::decode(const std::optional<QString>& text, const Readable& readable) {
    StoredQueue out;
    if (!text) return out;
    auto parsed = parseJson(*text);
    if (!parsed || !parsed->is_array()) {
        out.unreadable << *text;
        return out;
    }
    out.entries.reserve(parsed->size());
    for (Json& e : *parsed) {
        if (e.is_object() && readable(e))
            out.entries.push_back(std::move(e));
        else
            out.unreadable << QString::fromStdString(e.dump());
    }
    return out;
}

QCoro::Task<StoredQueue> QueueStore::read(QString key, Readable readable) {
    const std::optional<QString> text = co_await SecureStore::readStrict(key);
    StoredQueue out = decode(text, readable);
    if (!out.unreadable.isEmpty())
        qCWarning(lcOffline).noquote() << "queue" << key << "holds" << out.unreadable.size()
                                       << "unreadable part(s); they are kept aside";
    co_return out;
}

QCoro::Task<> QueueStore::write(QString key, StoredQueue queue) {
    if (!queue.unreadable.isEmpty()) {
        const QString asideKey = key + kAsideSuffix;
        const std::optional<QString> stored = co_await SecureStore::readStrict(asideKey);
        Json texts = Json::array();
        for (const QString& t : asideTexts(stored)) texts.push_back(t.toStdString());
        for (const QString& t : queue.unreadable) texts.push_back(t.toStdString());
        const QString asideText = QString::fromUtf8(toJsonBytes(texts));
        co_await SecureStore::write(asideKey, asideText);
    }
    Json list = Json::array();
    for (Json& e : queue.entries) list.push_back(std::move(e));
    const QString text = QString::fromUtf8(toJsonBytes(list));
    co_await SecureStore::write(key, text);
}

void QueueStore::resetForTests() {
    queueMutex().resetForTests();
}

}  // namespace norix
