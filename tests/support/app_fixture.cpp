/*
 * Builds and takes down the application state around each test. Setting up points the preferences,
 * the secure store and the offline database at storage of the test's own and resets the services'
 * static state; taking down first lets detached tasks finish, then resets the services again and
 * deletes the folder. ApiFixture adds the address of its test back-end on top, and can put a token
 * and a user record in place.
 */
#include "tests/support/app_fixture.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QtDebug>

#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/clocks.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/notifications.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_actions.h"
#include "app/services/offline/offline_database.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/offline/sync_status.h"
#include "app/services/preferences.h"
#include "app/services/push.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/selling/bluetooth_printer.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/printer_service.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/services/tenant_cache.h"
#include "platform/registry.h"

namespace norix::testing {

namespace {
// Service state is static and would pass from one test to the next. A service that gains such
// state needs its reset here, since both SetUp and TearDown rely on this list.
void resetServices() {
    ApiService::resetForTests();
    ApiService::limitOverride.reset();
    Session::resetForTests();
    TenantCache::resetForTests();
    DevicePolicy::resetForTests();
    Lang::resetForTests();
    MainScreen::resetForTests();
    MoreHooks::resetForTests();
    AppTheme::resetForTests();
    DisplayPrefs::resetForTests();
    // A callback left by an earlier test could refer to objects that are gone.
    LoginScreen::onPasswordSignIn = nullptr;
    ScanQueue::resetForTests();
    OfflineSales::resetForTests();
    OfflineActions::resetForTests();
    SyncStatus::resetForTests();
    OfflineDatabase::resetForTests();
    Notifications::resetForTests();
    Push::resetForTests();
    WallClock::resetForTests();
    FloatingClockPrefs::resetForTests();
    CartStore::clear();
    BluetoothPrinter::resetForTests();
    PrinterService::resetForTests();
}
}  // namespace

void AppFixture::SetUp() {
    QStandardPaths::setTestModeEnabled(true);
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    Prefs::useFile(QDir(dir_->path()).filePath(QStringLiteral("preferences.ini")));
    secure = std::make_shared<platform::InMemorySecureStorage>();
    platform::Registry::set<platform::SecureStorage>(secure);
    // Runs once the preference file and secure store are in place, so whatever a reset touches
    // belongs to this test, and before the database path is set, so that no reset can undo it.
    resetServices();
    // Each test's local catalogue lies in its own folder.
    OfflineDatabase::useFile(QDir(dir_->path()).filePath(QStringLiteral("databases/kivuro.db")));
}

bool drainDetachedTasks(std::chrono::milliseconds limit) {
    const int ms = static_cast<int>(limit.count());
    // qWaitFor keeps processing events while it waits, which lets suspended tasks resume. It
    // returns as soon as the list is empty, or false once the limit has passed.
    return QTest::qWaitFor([] { return runningDetachedTasks().isEmpty(); }, ms);
}

void AppFixture::TearDown() {
    // Those that take longer are left to the end of the program.
    if (!drainDetachedTasks(std::chrono::seconds(3)))
        qInfo().noquote() << "tasks still running after the test:"
                          << runningDetachedTasks().join(QStringLiteral(", "));
    // The folder goes last, after the services and the preferences that use files in it have been
    // reset.
    resetServices();
    Prefs::reset();
    dir_.reset();
}

void ApiFixture::SetUp() {
    // The base class must run first: it resets ApiService, which would otherwise come after the
    // address is set.
    AppFixture::SetUp();
    ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
}

void ApiFixture::signIn(const QString& token) {
    awaitTask(ApiService::setToken(token));
    awaitTask(Session::save(Json{{"id", 1}}));
}

}  // namespace norix::testing
