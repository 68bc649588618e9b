// Never lose a sale, never book one twice: upload runs against a back-end
// that fails at random, and a process killed in the middle of a run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <set>
#include <string>

#include "app/services/api_service.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/preferences.h"
#include "app/services/secure_store.h"
#include "app/services/session.h"
#include "platform/plugins.h"
#include "platform/registry.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/faults.h"
#include "tests/unit/offline/offline_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::numberedSale;

constexpr const char* kPassword = "pw-reliable";

// What the queue holds now, by reference.
std::map<std::string, QueuedSale> byRef(const QList<QueuedSale>& sales) {
    std::map<std::string, QueuedSale> out;
    for (const auto& s : sales) out[s.clientRef.toStdString()] = s;
    return out;
}

bool anyQueued(const QList<QueuedSale>& sales) {
    for (const auto& s : sales)
        if (s.status == QLatin1String("queued")) return true;
    return false;
}

class RandomFaultRuns : public testing::OfflineFixture {
  protected:
    void SetUp() override {
        OfflineFixture::SetUp();
        shop.mount(backend);
        awaitTask(ApiService::login(DemoShop::kCashierEmail, kPassword));
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
        // Stalled answers outlast the client's limit.
        ApiService::limitOverride = std::chrono::milliseconds(250);
    }

    // After every run: a sale gone from the queue is booked once, and a sale
    // whose acceptance was written back is never posted again.
    void checkAfterRun(const std::vector<std::string>& refs) {
        const auto now = byRef(awaitTask(OfflineSales::all()));
        for (const std::string& ref : refs) {
            if (now.count(ref)) {
                ASSERT_FALSE(accepted.count(ref)) << ref << " came back into the queue";
                continue;
            }
            ASSERT_EQ(shop.bookingsOf(ref), 1u) << ref << " left the queue unbooked";
            const std::size_t posts = shop.postsOf(ref);
            const auto [it, first] = accepted.emplace(ref, posts);
            ASSERT_EQ(it->second, posts) << ref << " was posted again after its acceptance";
            (void)first;
        }
    }

    DemoShop shop{kPassword};
    std::map<std::string, std::size_t> accepted;  // posts seen when written back
};

TEST_F(RandomFaultRuns, EverySaleIsBookedOnceOrStillQueued) {
    constexpr int kSales = 200;
    QList<QueuedSale> sales;
    std::vector<std::string> refs;
    for (int i = 1; i <= kSales; ++i) {
        sales << numberedSale(i);
        refs.push_back(sales.back().clientRef.toStdString());
    }
    putSales(sales);

    RandomFaults::Odds odds;
    auto faults = std::make_shared<RandomFaults>(20261222u, odds);
    backend.handle("POST", "/pos/invoices",
                   withFaults(
                       shop.handler("POST", "/pos/invoices"),
                       [faults](const RecordedRequest& r) { return (*faults)(r); }, 600));

    int runs = 0;
    int refusedInRuns = 0;
    int offlineRuns = 0;
    while (runs < 500 && anyQueued(awaitTask(OfflineSales::all()))) {
        const SyncResult r = awaitTask(OfflineSales::sync());
        ++runs;
        refusedInRuns += r.failed;
        offlineRuns += r.offline ? 1 : 0;
        checkAfterRun(refs);
        if (HasFatalFailure()) return;
    }
    ASSERT_FALSE(anyQueued(awaitTask(OfflineSales::all()))) << "still queued after " << runs;
    EXPECT_GT(offlineRuns, 10);
    EXPECT_GT(refusedInRuns, 0);

    // The refused ones, retried against a sound back-end, are booked too.
    backend.handle("POST", "/pos/invoices", shop.handler("POST", "/pos/invoices"));
    for (const auto& s : awaitTask(OfflineSales::all()))
        awaitTask(OfflineSales::retry(s.clientRef));
    awaitTask(OfflineSales::sync());
    checkAfterRun(refs);

    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
    EXPECT_EQ(shop.saleCount(), static_cast<std::size_t>(kSales));
    for (const std::string& ref : refs) EXPECT_EQ(shop.bookingsOf(ref), 1u) << ref;
    EXPECT_EQ(OfflineSales::pending().value(), 0);
}

// --- A process killed in the middle of a run --------------------------------

constexpr const char* kChildVar = "NORIX_CRASH_CHILD";

// The real secure store (the session keyring) so the queue outlives the
// process; keys of a tenant of the test's own.
class CrashFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session; run under scripts/with-keyring";
        ASSERT_TRUE(dir.isValid());
        Prefs::useFile(QDir(dir.path()).filePath(QStringLiteral("preferences.ini")));
        platform::Registry::reset();
        platform::registerSecureStoragePlugin();
        ApiService::resetForTests();
        Session::resetForTests();
        OfflineSales::resetForTests();
    }
    void TearDown() override {
        ApiService::resetForTests();
        Session::resetForTests();
        OfflineSales::resetForTests();
        platform::Registry::reset();
        Prefs::reset();
    }
    QTemporaryDir dir;
};

// Runs only as the child: one upload run, until the parent kills it.
TEST_F(CrashFixture, ChildRunsOneUpload) {
    if (qEnvironmentVariable(kChildVar) != QLatin1String("1"))
        GTEST_SKIP() << "runs as the child of CrashFixture.KilledRun";
    ASSERT_TRUE(ApiService::setBaseUrl(qEnvironmentVariable("NORIX_CRASH_BASE")));
    awaitTask(ApiService::setToken(qEnvironmentVariable("NORIX_CRASH_TOKEN")));
    awaitTask(Session::save(
        Json{{"id", 2}, {"tenant_id", qEnvironmentVariable("NORIX_CRASH_TENANT").toStdString()}}));
    awaitTask(OfflineSales::sync());
}

TEST_F(CrashFixture, AKilledRunLeavesEverySaleBookedOnceOrQueued) {
    if (qEnvironmentVariable(kChildVar) == QLatin1String("1")) GTEST_SKIP();
    TestBackend backend;
    DemoShop shop{kPassword};
    shop.mount(backend);
    // Slow enough that the kill lands in the middle of the run.
    backend.handle("POST", "/pos/invoices",
                   withFaults(
                       shop.handler("POST", "/pos/invoices"),
                       [](const RecordedRequest&) {
                           return Fault{FaultKind::Delay, 40};
                       },
                       0));
    ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    const Json login = awaitTask(ApiService::login(DemoShop::kCashierEmail, kPassword));
    const QString token = QString::fromStdString(login["token"].get<std::string>());
    const QString tenant = QStringLiteral("crash-%1").arg(QCoreApplication::applicationPid());
    awaitTask(Session::save(Json{{"id", 2}, {"tenant_id", tenant.toStdString()}}));
    const QString key = OfflineSales::key();

    constexpr int kSales = 60;
    std::vector<std::string> refs;
    Json list = Json::array();
    for (int i = 1; i <= kSales; ++i) {
        const QueuedSale s = numberedSale(i);
        refs.push_back(s.clientRef.toStdString());
        list.push_back(s.toJson());
    }
    awaitTask(SecureStore::write(key, QString::fromUtf8(toJsonBytes(list))));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVar), QStringLiteral("1"));
    env.insert(QStringLiteral("NORIX_CRASH_BASE"), backend.baseUrl());
    env.insert(QStringLiteral("NORIX_CRASH_TOKEN"), token);
    env.insert(QStringLiteral("NORIX_CRASH_TENANT"), tenant);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CrashFixture.ChildRunsOneUpload")});
    ASSERT_TRUE(child.waitForStarted(10000));
    for (int i = 0; i < 2000 && shop.saleCount() < 20; ++i) QTest::qWait(5);
    ASSERT_GE(shop.saleCount(), 20u) << "the child's run did not get going";
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const std::size_t bookedAtKill = shop.saleCount();
    ASSERT_LT(bookedAtKill, static_cast<std::size_t>(kSales)) << "killed too late to tell";

    // After the restart, every sale is booked once or still queued, ...
    const auto left = byRef(awaitTask(OfflineSales::all()));
    for (const std::string& ref : refs) {
        EXPECT_LE(shop.bookingsOf(ref), 1u) << ref;
        EXPECT_TRUE(left.count(ref) || shop.bookingsOf(ref) == 1) << ref << " was lost";
    }
    // ... and the next run books the rest, posting again, with the same
    // reference, at most the sales accepted since the last write-back (25 at
    // most) and the one in flight.
    const SyncResult r = awaitTask(OfflineSales::sync());
    EXPECT_FALSE(r.offline);
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
    EXPECT_EQ(shop.saleCount(), static_cast<std::size_t>(kSales));
    int postedTwice = 0;
    for (const std::string& ref : refs) {
        EXPECT_EQ(shop.bookingsOf(ref), 1u) << ref;
        EXPECT_LE(shop.postsOf(ref), 2u) << ref;
        postedTwice += shop.postsOf(ref) == 2 ? 1 : 0;
    }
    EXPECT_LE(postedTwice, 26);
    awaitTask(SecureStore::remove(key));
}

}  // namespace
}  // namespace norix
