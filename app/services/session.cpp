/*
 * Keeps one record for the whole process and answers every question about the user by reading it
 * afresh, so nothing derived from it can go stale. Loading, saving and clearing replace the record
 * first and then hand the brand colour on, because the colour is read back from the record. A mode
 * change and a revalidation both merge the back-end's answer over the record and go through the
 * same save. Revalidation also runs a timer beside the request, and the two share one small state
 * object that the first of them closes.
 */
#include "app/services/session.h"

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <QtDebug>
#include <exception>
#include <memory>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/logging.h"
#include "app/services/notifications.h"
#include "app/services/secure_store.h"
#include "app/services/tasks.h"

namespace norix {

std::function<void()> Session::resetNotificationsHook = [] { Notifications::reset(); };
std::function<void(std::optional<QString>)> Session::adoptBrandHook = [](std::optional<QString> c) {
    AppTheme::adoptBrand(c);
};
// Starts empty, unlike the two hooks above, so signing out skips this step until a hook is set.
std::function<QCoro::Task<>()> Session::forgetOfflinePinHook;

namespace {

const QString kSessionKey = QStringLiteral("session_user");

void adoptBrand(std::optional<QString> colour) {
    // Calling an empty std::function throws, and resetForTests leaves this hook empty, hence the
    // test.
    if (Session::adoptBrandHook) Session::adoptBrandHook(std::move(colour));
}

// The record with every key of the answer put over it; the record in memory
// is copied, never changed in place.
Json mergedWith(const Json& answer) {
    // The merge is one level deep: {"id": 1, "mode": "a"} with the answer {"mode": "b"} becomes
    // {"id": 1, "mode": "b"}, while a nested object such as "business" is replaced whole. Keys the
    // answer lacks keep their old value.
    Json merged = Session::user().value();
    if (!merged.is_object()) merged = Json::object();
    for (const auto& [key, value] : answer.items()) merged[key] = value;
    return merged;
}

QStringList textsOf(const Json& list) {
    QStringList out;
    for (const Json& item : list) out << toText(item);
    return out;
}

}  // namespace

Observable<Json>& Session::user() {
    // Built on the first call, so other static objects may use it during start-up whatever their
    // order.
    static Observable<Json> record{Json::object()};
    return record;
}

QCoro::Task<> Session::load() {
    const auto saved = co_await SecureStore::read(kSessionKey);
    if (!saved) co_return;
    const auto decoded = parseJson(*saved);
    // Text that parses but is not an object, such as [1], counts as unreadable too.
    user().set(decoded && decoded->is_object() ? *decoded : Json::object());
    adoptBrand(brandColor());
}

QCoro::Task<> Session::save(Json record) {
    if (!record.is_object()) record = Json::object();
    // Memory is set before the store is written, so readers see the new record while the write is
    // still pending.
    user().set(record);
    adoptBrand(brandColor());
    co_await SecureStore::write(kSessionKey, toJsonString(record));
}

QCoro::Task<> Session::clear() {
    // Everything up to the first co_await runs inside the call itself, so the record is already
    // empty when the caller gets the task back.
    if (resetNotificationsHook) resetNotificationsHook();
    user().set(Json::object());
    adoptBrand(std::nullopt);
    co_await SecureStore::remove(kSessionKey);
    if (forgetOfflinePinHook) co_await forgetOfflinePinHook();
}

namespace {

// One revalidation against its limit: whichever ends first, the answer or the
// limit, decides; an answer that comes after the limit changes nothing.
struct Revalidation {
    // Also read by fetchUser after its wait, to learn that the limit has already passed.
    bool decided = false;
    QPromise<bool> outcome;

    void decide(bool heard) {
        if (decided) return;
        decided = true;
        outcome.addResult(heard);
        // The awaiting side resumes only when the future is finished; adding the result alone is
        // not enough.
        outcome.finish();
    }
};

// The pointer is taken by value so that the state outlives revalidate, which may have returned
// long before the request ends.
QCoro::Task<> fetchUser(std::shared_ptr<Revalidation> run) {
    Json answer;
    try {
        const QString method = QStringLiteral("GET");
        const QString path = QStringLiteral("/auth/user");
        answer = co_await ApiService::request(method, path);
    } catch (const ApiException& e) {
        // An error answer still means the back-end was heard from (a 401 has
        // already ended the session); "Not signed in" sent nothing.
        run->decide(e.answered());
        co_return;
    } catch (const std::exception&) {
        run->decide(false);
        co_return;
    }
    // Nothing suspends between this test and the start of the save, so a late answer cannot slip
    // into the record. Once the save has begun, the limit no longer stops it.
    if (run->decided) co_return;
    if (!isPresent(answer, "id")) {
        // An answer without an "id" is not merged, yet it shows that the back-end was reached.
        run->decide(true);
        co_return;
    }
    try {
        Json merged = mergedWith(answer);
        co_await Session::save(std::move(merged));
    } catch (const std::exception& e) {
        // A failed write is only logged: the record in memory is already the new one, and the
        // back-end was heard from.
        qCWarning(lcSession).noquote() << "saving the re-read user record failed:" << e.what();
    }
    run->decide(true);
}

}  // namespace

QCoro::Task<bool> Session::revalidate() {
    auto run = std::make_shared<Revalidation>();
    run->outcome.start();
    QFuture<bool> heard = run->outcome.future();
    // The application object as context ties the timer to its thread and drops the call once the
    // application is gone.
    QTimer::singleShot(ApiService::limitFor(kRevalidateLimit), QCoreApplication::instance(),
                       [run] { run->decide(false); });
    // Detached, because awaiting the request here would hold the caller past the limit.
    startDetached(fetchUser(run), QStringLiteral("session revalidation"));
    co_return co_await heard;
}

QCoro::Task<> Session::changeMode(QString mode) {
    Json body = Json::object();
    body["mode"] = jsonText(mode);
    const Json answer =
        co_await ApiService::request(QStringLiteral("PUT"), QStringLiteral("/auth/mode"), body);
    // The merge reads the record after the answer has come, so changes made to it during the
    // request are kept. A failed request leaves before this line and changes nothing.
    co_await save(mergedWith(answer));
}

QStringList Session::permissions() {
    return textsOf(listOf(user().value(), "permissions"));
}

bool Session::can(const QString& key) {
    return permissions().contains(key);
}

bool Session::canAny(const QStringList& keys) {
    // Each call of permissions() builds a new list from the record, so it is taken once for the
    // whole loop.
    const QStringList held = permissions();
    for (const QString& k : keys)
        if (held.contains(k)) return true;
    return false;
}

std::optional<QString> Session::brandColor() {
    const Json& business = field(user().value(), "business");
    if (!business.is_object() || !isPresent(business, "brand_color")) return std::nullopt;
    return toText(business, "brand_color");
}

bool Session::setupNeeded() {
    return isTrue(user().value(), "setup_needed");
}
bool Session::isSupplier() {
    return isTrue(user().value(), "is_supplier");
}

QString Session::mode() {
    const Json& m = field(user().value(), "mode");
    // Only a null mode falls back; an empty text is given back as it is.
    return m.is_null() ? QStringLiteral("management") : toText(m);
}

bool Session::isCashierMode() {
    return mode() == QStringLiteral("cashier");
}
QStringList Session::modes() {
    return textsOf(listOf(user().value(), "modes"));
}
bool Session::canSwitchMode() {
    // One mode or none leaves nothing to switch to.
    return modes().size() > 1;
}

void Session::resetForTests() {
    user().set(Json::object());
    resetNotificationsHook = nullptr;
    adoptBrandHook = nullptr;
    forgetOfflinePinHook = nullptr;
}

}  // namespace norix
