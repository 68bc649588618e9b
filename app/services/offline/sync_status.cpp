#include "app/services/offline/sync_status.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <memory>
#include <optional>

#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_database.h"
#include "app/services/paged_reads.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "platform/connectivity.h"
#include "platform/registry.h"

namespace norix {

namespace {

Q_LOGGING_CATEGORY(lcSync, "norix.offline")

// Bumped by resetForTests, so a check or refresh left over from an earlier
// test never clears the flag of a later one.
int generation = 0;
bool checkingFlag = false;
bool refreshingFlag = false;

QPointer<QTimer> timer;
std::shared_ptr<platform::Connectivity> connectivity;
int connectivityListener = 0;

// Clears a flag when the step ends, whichever way it ends.
class FlagGuard {
  public:
    explicit FlagGuard(bool& flag) : flag_(flag), generation_(generation) { flag_ = true; }
    ~FlagGuard() {
        if (generation_ == generation) flag_ = false;
    }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

  private:
    bool& flag_;
    int generation_;
};

void startCheck(const char* why) {
    startDetached(SyncStatus::check(),
                  QStringLiteral("sync status check (%1)").arg(QLatin1String(why)));
}

// Something is still to be uploaded: a refused entry alone waits for a person
// and needs no upload run.
bool somethingQueued() {
    const int sales = OfflineSales::pending().value() - OfflineSales::failed().value();
    const int actions = OfflineActions::pending().value() - OfflineActions::failed().value();
    return sales > 0 || actions > 0;
}

// Whose catalogue a refresh is downloading: a list may only be written while
// the same user of the same business is signed in. (That nobody emptied the
// local copy meanwhile is the database's own check, by the epoch.)
struct CatalogueOwner {
    bool signedIn = false;
    Json tenant;
    Json user;

    static CatalogueOwner now() {
        CatalogueOwner o;
        const Json& record = Session::user().value();
        o.signedIn = record.is_object() && !record.empty();
        if (o.signedIn) {
            o.tenant = field(record, "tenant_id");
            o.user = field(record, "id");
        }
        return o;
    }

    bool stillCurrent() const {
        const CatalogueOwner later = now();
        return signedIn && later.signedIn && later.tenant == tenant && later.user == user;
    }
};

QCoro::Task<> requireToken() {
    const auto token = co_await ApiService::getToken();
    if (!token) throw PlainFailure(QStringLiteral("Not authenticated"));
}

// The lists are read straight from their bytes (on the DB worker), so the
// answer is never decoded here. No limit of its own: the stall limit ends an
// answer that stops coming.
QCoro::Task<HttpAnswer> getList(QString path, QueryValues query) {
    const QUrl address = ApiService::url(path, query);
    const HeaderList sent = ApiService::headers();
    co_return co_await ApiService::getBytes(address, sent);
}

// Every page of the product list, each written as it arrives, as the sale
// screen's product list reads it: 200 a page up to "last_page" (a large shop
// has more than 50), a 401 ends the session, and any page that is refused or
// empty, or holds no rows, ends the download. After page 1, up to four pages
// are asked for at once; they are written in page order.
QCoro::Task<> refreshProducts(CatalogueOwner owner, quint64 epoch) {
    co_await requireToken();
    auto ask = [](int page) {
        QueryValues query;
        query.insert(QStringLiteral("per_page"), QString::number(ApiService::kProductPageSize));
        query.insert(QStringLiteral("page"), QString::number(page));
        return getList(QStringLiteral("/products"), query);
    };
    bool sessionEnded = false;
    auto apply = [&](int page, HttpAnswer answer) -> QCoro::Task<std::optional<qint64>> {
        if (answer.status == 401) {
            sessionEnded = true;
            co_return std::nullopt;
        }
        if (answer.status != 200 || answer.bytes.isEmpty()) co_return std::nullopt;
        if (!owner.stillCurrent()) {
            qCInfo(lcSync) << "product page dropped: the session changed";
            co_return std::nullopt;
        }
        const PageSave saved = co_await OfflineDatabase::saveProductPage(answer.bytes, epoch);
        if (!saved.written) {
            qCInfo(lcSync) << "product page dropped: the local catalogue was emptied";
            co_return std::nullopt;
        }
        if (saved.saved == 0 && saved.skipped == 0) co_return std::nullopt;
        if (page >= saved.lastPage) co_return std::nullopt;
        co_return saved.lastPage;
    };
    QCoro::Task<> reading = readPagesInOrder(ask, apply, 0, kProductPagesInFlight);
    co_await std::move(reading);
    if (sessionEnded) co_await ApiService::endSession();
}

// The customer list, whatever the status of its answer: "data" when there is
// one.
QCoro::Task<> refreshCustomers(CatalogueOwner owner, quint64 epoch) {
    co_await requireToken();
    const QString path = QStringLiteral("/customers");
    const QueryValues none;
    const HttpAnswer answer = co_await getList(path, none);
    if (!owner.stillCurrent()) {
        qCInfo(lcSync) << "customer list dropped: the session changed";
        co_return;
    }
    const PageSave saved = co_await OfflineDatabase::saveCustomerPage(answer.bytes, epoch);
    if (!saved.written) qCInfo(lcSync) << "customer list dropped: the local catalogue was emptied";
}

}  // namespace

std::chrono::milliseconds SyncStatus::checkPeriod = SyncStatus::kCheckPeriod;

Observable<bool>& SyncStatus::reachable() {
    static Observable<bool> value(true);
    return value;
}

bool SyncStatus::checking() {
    return checkingFlag;
}

void SyncStatus::start() {
    stop();
    startCheck("start");

    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(checkPeriod);
    QObject::connect(timer, &QTimer::timeout, [] { startCheck("tick"); });
    timer->start();

    // Without network events the timer alone keeps watching.
    try {
        connectivity = platform::Registry::find<platform::Connectivity>();
        if (connectivity)
            connectivityListener = connectivity->changes().add(
                [](const platform::NetworkStatus&) { startCheck("network change"); });
    } catch (const std::exception& e) {
        qCWarning(lcSync).noquote() << "network change events are not available:" << e.what();
        connectivity.reset();
    }
}

void SyncStatus::stop() {
    if (timer) {
        timer->stop();
        delete timer;
    }
    timer = nullptr;
    if (connectivity) connectivity->changes().remove(connectivityListener);
    connectivity.reset();
    connectivityListener = 0;
}

bool SyncStatus::started() {
    return timer && timer->isActive();
}

QCoro::Task<bool> SyncStatus::ping() {
    try {
        const QString method = QStringLiteral("GET");
        const QUrl address = ApiService::url(QStringLiteral("/health"));
        // No token, no device id: the health check says nothing about who asks.
        const HeaderList none;
        const std::chrono::milliseconds limit = ApiService::limitFor(RequestLimits::healthCheck);
        const HttpAnswer answer =
            co_await ApiService::exchange(method, address, none, std::nullopt, limit);
        co_return answer.status >= 1 && answer.status <= 499;
    } catch (const std::exception& e) {
        qCDebug(lcSync).noquote() << "health check failed:" << e.what();
    } catch (...) {
        qCDebug(lcSync) << "health check failed";
    }
    co_return false;
}

QCoro::Task<> SyncStatus::check() {
    if (checkingFlag) co_return;
    FlagGuard busy(checkingFlag);

    const bool wasReachable = reachable().value();
    const bool ok = co_await ping();
    reachable().set(ok);
    if (!ok) co_return;
    DevicePolicy::markOnline();
    if (!wasReachable || somethingQueued()) {
        const SyncResult ignored = co_await syncNow(!wasReachable);
        Q_UNUSED(ignored);
    }
}

QCoro::Task<SyncResult> SyncStatus::syncNow(bool afterReconnect) {
    const bool ok = co_await ping();
    reachable().set(ok);
    if (!ok) co_return SyncResult{0, 0, true};
    DevicePolicy::markOnline();
    if (afterReconnect) {
        const bool heard = co_await Session::revalidate();
        Q_UNUSED(heard);
    }
    const SyncResult result = co_await OfflineSales::sync();
    const int sent = co_await OfflineActions::sync();
    Q_UNUSED(sent);
    co_await refreshCatalogue();
    co_return result;
}

QCoro::Task<> SyncStatus::refreshCatalogue() {
    if (refreshingFlag) co_return;
    FlagGuard busy(refreshingFlag);
    const CatalogueOwner owner = CatalogueOwner::now();
    const quint64 epoch = OfflineDatabase::clearCount();

    try {
        co_await refreshProducts(owner, epoch);
    } catch (const std::exception& e) {
        qCInfo(lcSync).noquote() << "product refresh failed:" << e.what();
    }
    try {
        co_await refreshCustomers(owner, epoch);
    } catch (const std::exception& e) {
        qCInfo(lcSync).noquote() << "customer refresh failed:" << e.what();
    }
}

SyncState SyncStatus::state() {
    if (OfflineSales::failed().value() > 0) return SyncState::failed;
    if (OfflineSales::syncing().value()) return SyncState::syncing;
    return reachable().value() ? SyncState::online : SyncState::offline;
}

MergedListenable& SyncStatus::changes() {
    static MergedListenable merged{&reachable(),
                                   &OfflineSales::pending(),
                                   &OfflineSales::failed(),
                                   &OfflineSales::syncing(),
                                   &OfflineSales::lastSynced(),
                                   &OfflineActions::pending(),
                                   &OfflineActions::failed()};
    return merged;
}

QColor SyncStatus::colour(SyncState state) {
    switch (state) {
        case SyncState::online:
            return QColor(0xFF22C55Eu);
        case SyncState::offline:
            return QColor(0xFFF59E0Bu);
        case SyncState::syncing:
            return QColor(0xFF3B82F6u);
        case SyncState::failed:
            return QColor(0xFFEF4444u);
    }
    return QColor(0xFF22C55Eu);
}

void SyncStatus::resetForTests() {
    stop();
    ++generation;
    checkingFlag = false;
    refreshingFlag = false;
    reachable().set(true);
    checkPeriod = kCheckPeriod;
}

}  // namespace norix
