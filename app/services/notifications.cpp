/*
 * Talks to the back-end about notifications and keeps the unread count in step with its answers.
 * Each co_await lets other calls run before the answer comes, so the methods share static state to
 * recognise stale results. poll() notes the reset count and takes a number before sending, then
 * checks both; reset() raises that count, and markRead() compares it too before lowering the
 * unread count.
 */
#include "app/services/notifications.h"

#include <QLoggingCategory>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "app/services/api_service.h"

namespace norix {

namespace {
Q_LOGGING_CATEGORY(lcNotifications, "norix.notifications")

qint64 countOf(const Json& value) {
    return std::max<qint64>(0, toInt(value));
}
}  // namespace

qint64 Notifications::lastSeenId = 0;
bool Notifications::hasPolled = false;
int Notifications::resets_ = 0;
int Notifications::pollsStarted_ = 0;
int Notifications::pollApplied_ = 0;
QSet<QString> Notifications::marking_;

Observable<int>& Notifications::unread() {
    static Observable<int> value(0);
    return value;
}

void Notifications::setUnread(const Json& count) {
    // Capped before the cast to int: 5'000'000'000 gives 1'000'000'000 rather than a wrapped
    // number.
    unread().set(static_cast<int>(std::min<qint64>(countOf(count), 1'000'000'000)));
}

QCoro::Task<std::optional<QString>> Notifications::poll() {
    const int resetsAtStart = resets_;
    const int mine = ++pollsStarted_;
    try {
        const Json answer = co_await ApiService::request(
            QStringLiteral("GET"), QStringLiteral("/notifications/unread-count"));
        // A reset since this poll was sent, or a later poll already applied:
        // this answer is stale.
        if (resets_ != resetsAtStart || pollApplied_ > mine) co_return std::nullopt;
        // If polls 4 and 5 overlap and 5 is applied first, 4 is dropped because 5 > 4; in the
        // other order both apply.
        pollApplied_ = mine;
        setUnread(field(answer, "unread_count"));
        const qint64 latest = countOf(field(answer, "latest_id"));
        // Must come before the two assignments below: with 7 stored, a latest id of 9 is an
        // arrival, but comparing after the update would never find one.
        const bool arrived = hasPolled && latest > lastSeenId;
        lastSeenId = latest;
        hasPolled = true;
        if (!arrived) co_return std::nullopt;
        const Json rows = co_await list(true);
        // list() suspended again, so a reset may have come since the first check.
        if (resets_ != resetsAtStart) co_return std::nullopt;
        const Json& data = listOf(rows, "data");
        if (data.empty() || !isPresent(data.at(0), "title")) co_return std::nullopt;
        co_return toText(data.at(0), "title");
    } catch (const std::exception& e) {
        qCInfo(lcNotifications).noquote() << "poll failed:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<Json> Notifications::list(bool unreadOnly) {
    std::optional<QueryValues> query;
    if (unreadOnly) query = QueryValues{{QStringLiteral("unread"), QStringLiteral("1")}};
    co_return co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/notifications"),
                                           std::nullopt, query);
}

QCoro::Task<bool> Notifications::markRead(Json id) {
    const QString key = toText(id);
    if (marking_.contains(key)) co_return false;
    marking_.insert(key);
    const int resetsAtStart = resets_;
    try {
        const QString path = QStringLiteral("/notifications/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(key)) +
                             QStringLiteral("/read");
        co_await ApiService::request(QStringLiteral("POST"), path);
    } catch (...) {
        // Without this, a failed mark would block every later try for the same id.
        marking_.remove(key);
        throw;
    }
    marking_.remove(key);
    // A poll or markAllRead() may have brought the count to 0 meanwhile.
    if (resets_ == resetsAtStart && unread().value() > 0) unread().set(unread().value() - 1);
    co_return true;
}

QCoro::Task<> Notifications::markAllRead() {
    co_await ApiService::request(QStringLiteral("POST"), QStringLiteral("/notifications/read-all"));
    unread().set(0);
}

void Notifications::reset() {
    // The poll numbers keep rising across resets.
    ++resets_;
    unread().set(0);
    lastSeenId = 0;
    hasPolled = false;
}

void Notifications::resetForTests() {
    reset();
    pollsStarted_ = 0;
    pollApplied_ = 0;
    marking_.clear();
}

}  // namespace norix
