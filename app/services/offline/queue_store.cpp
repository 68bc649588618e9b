#include "app/services/offline/queue_store.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <map>
#include <stdexcept>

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

// A queue held in memory and whom it was read for.
struct Held {
    Json owner;
    StoredQueue queue;
    // The text last read or written under the key: while the store holds
    // it, nobody else has changed the queue and what is held is current.
    std::optional<QString> stored;
};

std::map<QString, Held>& held() {
    static std::map<QString, Held> queues;
    return queues;
}

quint64 nextGeneration() {
    static quint64 generation = 0;
    return ++generation;
}

// The signed-in user and business, as the user record holds them.
Json owner() {
    const Json& user = Session::user().value();
    return Json::array({!user.empty(), field(user, "tenant_id"), field(user, "id")});
}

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
            out.entries.push_back(QueueEntry::of(std::move(e)));
        else
            out.unreadable << QString::fromStdString(e.dump());
    }
    return out;
}

QueueEntry QueueEntry::of(Json value) {
    QueueEntry e;
    e.ref = toText(value, "client_ref");
    e.text = toJsonBytes(value);
    e.value = std::move(value);
    return e;
}

std::vector<QueueEntry>::iterator StoredQueue::find(const QString& ref) {
    return std::find_if(entries.begin(), entries.end(),
                        [&ref](const QueueEntry& e) { return e.ref == ref; });
}

void StoredQueue::remove(const QString& ref) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&ref](const QueueEntry& e) { return e.ref == ref; }),
                  entries.end());
}

QString StoredQueue::text() const {
    qsizetype size = 2;
    for (const QueueEntry& e : entries) size += e.text.size() + 1;
    QByteArray out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        out += entries[i].text;
    }
    out += ']';
    return QString::fromUtf8(out);
}

QCoro::Task<StoredQueue*> QueueStore::open(QString key, Readable readable, Reader reader,
                                           bool check) {
    const Json now = owner();
    auto& queues = held();
    for (auto it = queues.begin(); it != queues.end();) {
        if (it->second.owner != now)
            it = queues.erase(it);
        else
            ++it;
    }
    auto it = queues.find(key);
    if (it != queues.end() && !check) co_return &it->second.queue;

    std::optional<QString> text;
    if (reader)
        text = co_await reader(key);
    else
        text = co_await SecureStore::readStrict(key);
    it = queues.find(key);
    if (it != queues.end() && it->second.owner == now && it->second.stored == text)
        co_return &it->second.queue;

    StoredQueue queue = decode(text, readable);
    if (!queue.unreadable.isEmpty())
        qCWarning(lcOffline).noquote() << "queue" << key << "holds" << queue.unreadable.size()
                                       << "unreadable part(s); they are kept aside";
    queue.generation = nextGeneration();
    // Held for whoever was signed in when the read began: a change during
    // the read drops it again at the next open.
    Held& h = queues[key];
    h.owner = now;
    h.queue = std::move(queue);
    h.stored = std::move(text);
    co_return &h.queue;
}

QCoro::Task<> QueueStore::write(QString key) {
    const auto it = held().find(key);
    if (it == held().end()) throw std::logic_error("the queue to write is not held");
    StoredQueue& queue = it->second.queue;
    try {
        if (!queue.unreadable.isEmpty()) {
            const QString asideKey = key + kAsideSuffix;
            const std::optional<QString> stored = co_await SecureStore::readStrict(asideKey);
            Json texts = Json::array();
            for (const QString& t : asideTexts(stored)) texts.push_back(t.toStdString());
            for (const QString& t : queue.unreadable) texts.push_back(t.toStdString());
            const QString asideText = QString::fromUtf8(toJsonBytes(texts));
            co_await SecureStore::write(asideKey, asideText);
        }
        const QString text = queue.text();
        co_await SecureStore::write(key, text);
        it->second.stored = text;
    } catch (...) {
        // What the store holds now is not known (the write may have been
        // applied in part): read it again next time.
        held().erase(key);
        throw;
    }
    queue.unreadable.clear();
}

void QueueStore::resetForTests() {
    queueMutex().resetForTests();
    held().clear();
}

}  // namespace norix
