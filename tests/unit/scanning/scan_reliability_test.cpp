// Never lose a saved document, never send one twice, never leave one readable
// on disk: upload runs against a back-end that fails at random while the user
// saves, retries and discards, and a process killed in the middle of a run.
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

#include "app/services/offline/queue_store.h"
#include "app/services/preferences.h"
#include "app/services/secure_store.h"
#include "platform/plugins.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/faults.h"
#include "tests/unit/scanning/scanning_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

constexpr const char* kPassword = "pw-scan-reliable";

QString docRef(int n) {
    return QStringLiteral("app-doc-%1").arg(n, 2, 10, QLatin1Char('0'));
}

QList<ScanPage> pagesOf(const QString& ref) {
    // Each document's own pages, so the shop never takes two for one paper.
    return {{("first page of " + ref).toUtf8(), QStringLiteral("jpg")},
            {("%PDF second page of " + ref).toUtf8(), QStringLiteral("pdf")}};
}

std::map<QString, QueuedScan> byRef(const QList<QueuedScan>& list) {
    std::map<QString, QueuedScan> out;
    for (const QueuedScan& s : list) out[s.clientRef] = s;
    return out;
}

// Every listed document still has its sealed pages, and they open.
void expectPagesKept(const QueuedScan& s) {
    for (const QString& p : s.pages) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << p.toStdString();
        EXPECT_NO_THROW(awaitTask(ScanVault::open(f.readAll()))) << p.toStdString();
    }
}

class ScanRandomFaults : public testing::ScanningFixture {
  protected:
    void SetUp() override {
        ScanningFixture::SetUp();
        shop.mount(backend);
        ASSERT_TRUE(
            awaitTask(ApiService::login(DemoShop::kCashierEmail, kPassword))["token"].is_string());
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
        // Stalled answers outlast the client's limit.
        ApiService::limitOverride = std::chrono::milliseconds(250);
    }

    // After every run: a document gone from the device was taken once, a
    // listed one keeps its pages, and one whose removal was written is never
    // sent again.
    void checkAfterRun(const std::set<QString>& refs, const std::set<QString>& discarded) {
        const auto now = byRef(awaitTask(ScanQueue::all()));
        for (const QString& ref : refs) {
            const std::string r = ref.toStdString();
            ASSERT_LE(shop.scansAcceptedOf(r), 1u) << r;
            if (now.count(ref)) {
                ASSERT_FALSE(gone.count(ref)) << r << " came back onto the device";
                expectPagesKept(now.at(ref));
                continue;
            }
            if (!discarded.count(ref)) {
                ASSERT_EQ(shop.scansAcceptedOf(r), 1u) << r << " was lost";
            }
            const auto [it, first] = gone.emplace(ref, shop.scanPostsOf(r));
            ASSERT_EQ(it->second, shop.scanPostsOf(r)) << r << " was sent again after it left";
            (void)first;
            EXPECT_FALSE(QDir(ScanQueue::documentFolder(QStringLiteral("1"), ref)).exists()) << r;
        }
    }

    DemoShop shop{kPassword};
    std::map<QString, std::size_t> gone;  // uploads seen when it left the device
};

TEST_F(ScanRandomFaults, EveryDocumentIsTakenOnceOrStillOnTheDeviceWithItsPages) {
    constexpr int kDocuments = 30;
    std::set<QString> refs;
    for (int i = 1; i <= kDocuments; ++i) {
        refs.insert(docRef(i));
        awaitTask(ScanQueue::enqueue(pagesOf(docRef(i)), docRef(i), QStringLiteral("invoice"), 11));
    }
    auto faults = std::make_shared<RandomFaults>(20261227u, RandomFaults::Odds{});
    backend.handle("POST", "/scans",
                   withFaults(
                       shop.handler("POST", "/scans"),
                       [faults](const RecordedRequest& r) { return (*faults)(r); }, 600));

    // The user works while runs go on: a save, a discard and retries.
    std::set<QString> discarded;
    int calls = 0;
    ScanQueue::uploader = [&](QStringList paths, QueuedScan record) -> QCoro::Task<> {
        ++calls;
        if (calls == 3) {
            const QString extra = QStringLiteral("app-extra");
            refs.insert(extra);
            QList<ScanPage> pages = pagesOf(extra);
            co_await ScanQueue::enqueue(pages, extra, QStringLiteral("receipt"), std::nullopt);
        }
        if (calls == 6) {
            discarded.insert(docRef(kDocuments));
            co_await ScanQueue::discard(docRef(kDocuments));
        }
        if (calls % 9 == 0) {
            const QList<QueuedScan> listed = co_await ScanQueue::all();
            for (const QueuedScan& s : listed)
                if (s.status == QLatin1String("failed"))
                    co_await ScanQueue::retry(s.clientRef, false);
        }
        co_await ScanQueue::upload(paths, record);
    };

    const auto waiting = [this] {
        for (const QueuedScan& s : awaitTask(ScanQueue::all()))
            if (s.status != QLatin1String("failed")) return true;
        return false;
    };
    int runs = 0;
    while (runs < 400 && waiting()) {
        awaitTask(ScanQueue::sync());
        ++runs;
        checkAfterRun(refs, discarded);
        if (HasFatalFailure()) return;
    }
    ASSERT_FALSE(waiting()) << "still waiting after " << runs << " runs";

    // The refused ones, retried against a sound back-end, are taken too.
    backend.handle("POST", "/scans", shop.handler("POST", "/scans"));
    for (const QueuedScan& s : awaitTask(ScanQueue::all()))
        awaitTask(ScanQueue::retry(s.clientRef, false));
    awaitTask(ScanQueue::sync());
    checkAfterRun(refs, discarded);

    EXPECT_TRUE(awaitTask(ScanQueue::all()).isEmpty());
    EXPECT_EQ(ScanQueue::pending().value(), 0);
    for (const QString& ref : refs) {
        if (!discarded.count(ref)) {
            EXPECT_EQ(shop.scansAcceptedOf(ref.toStdString()), 1u) << ref.toStdString();
        }
    }
    EXPECT_EQ(shop.scansAcceptedOf("app-extra"), 1u);
    EXPECT_TRUE(QDir(ScanQueue::openedFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_GT(calls, kDocuments);
}

// --- A process killed in the middle of a run --------------------------------

constexpr const char* kChildVar = "NORIX_SCAN_CRASH_CHILD";

// The real secure store (the session keyring) and one folder of pages for
// both processes, under a tenant of the test's own.
class ScanCrashFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session; run under scripts/with-keyring";
        ASSERT_TRUE(dir.isValid());
        Prefs::useFile(QDir(dir.path()).filePath(QStringLiteral("preferences.ini")));
        platform::Registry::reset();
        platform::registerSecureStoragePlugin();
        reset();
    }
    void TearDown() override {
        reset();
        platform::Registry::reset();
        Prefs::reset();
    }
    static void reset() {
        ApiService::resetForTests();
        Session::resetForTests();
        ScanQueue::resetForTests();
        QueueStore::resetForTests();
    }
    QTemporaryDir dir;
};

// Runs only as the child: one upload run, until the parent kills it.
TEST_F(ScanCrashFixture, ChildRunsOneUpload) {
    if (qEnvironmentVariable(kChildVar) != QLatin1String("1"))
        GTEST_SKIP() << "runs as the child of ScanCrashFixture.AKilledRun...";
    ScanQueue::useFolderForTests(qEnvironmentVariable("NORIX_SCAN_CRASH_FOLDER"));
    ASSERT_TRUE(ApiService::setBaseUrl(qEnvironmentVariable("NORIX_SCAN_CRASH_BASE")));
    awaitTask(ApiService::setToken(qEnvironmentVariable("NORIX_SCAN_CRASH_TOKEN")));
    awaitTask(Session::save(Json{
        {"id", 2}, {"tenant_id", qEnvironmentVariable("NORIX_SCAN_CRASH_TENANT").toStdString()}}));
    awaitTask(ScanQueue::sync());
}

TEST_F(ScanCrashFixture, AKilledRunLeavesEveryDocumentTakenOnceOrOnTheDevice) {
    if (qEnvironmentVariable(kChildVar) == QLatin1String("1")) GTEST_SKIP();
    TestBackend backend;
    DemoShop shop{kPassword};
    shop.mount(backend);
    // Slow enough that the kill lands in the middle of the run.
    backend.handle("POST", "/scans",
                   withFaults(
                       shop.handler("POST", "/scans"),
                       [](const RecordedRequest&) {
                           return Fault{FaultKind::Delay, 60};
                       },
                       0));
    ASSERT_TRUE(ApiService::setBaseUrl(backend.baseUrl()));
    const Json login = awaitTask(ApiService::login(DemoShop::kCashierEmail, kPassword));
    const QString token = QString::fromStdString(login["token"].get<std::string>());
    const QString tenant = QStringLiteral("crash-scan-%1").arg(QCoreApplication::applicationPid());
    awaitTask(Session::save(Json{{"id", 2}, {"tenant_id", tenant.toStdString()}}));
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("support"));
    ScanQueue::useFolderForTests(folder);
    const QString key = ScanQueue::storeKey();

    constexpr int kDocuments = 30;
    std::vector<QString> refs;
    for (int i = 1; i <= kDocuments; ++i) {
        refs.push_back(docRef(i));
        awaitTask(ScanQueue::enqueue(pagesOf(docRef(i)), docRef(i), QStringLiteral("invoice"), 11));
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVar), QStringLiteral("1"));
    env.insert(QStringLiteral("NORIX_SCAN_CRASH_BASE"), backend.baseUrl());
    env.insert(QStringLiteral("NORIX_SCAN_CRASH_TOKEN"), token);
    env.insert(QStringLiteral("NORIX_SCAN_CRASH_TENANT"), tenant);
    env.insert(QStringLiteral("NORIX_SCAN_CRASH_FOLDER"), folder);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ScanCrashFixture.ChildRunsOneUpload")});
    ASSERT_TRUE(child.waitForStarted(10000));
    for (int i = 0; i < 4000 && shop.scanCount(1) < 8; ++i) QTest::qWait(5);
    ASSERT_GE(shop.scanCount(1), 8u) << "the child's run did not get going";
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_LT(shop.scanCount(1), static_cast<std::size_t>(kDocuments)) << "killed too late to tell";

    // After the restart, every document was taken once or is still on the
    // device with pages that open, ...
    QueueStore::resetForTests();
    const auto left = byRef(awaitTask(ScanQueue::all()));
    for (const QString& ref : refs) {
        const std::string r = ref.toStdString();
        EXPECT_LE(shop.scansAcceptedOf(r), 1u) << r;
        if (left.count(ref)) {
            expectPagesKept(left.at(ref));
        } else {
            EXPECT_EQ(shop.scansAcceptedOf(r), 1u) << r << " was lost";
        }
    }
    // ... and the next run sends the rest, each reference taken once, with
    // no page left open on disk.
    awaitTask(ScanQueue::sync());
    EXPECT_TRUE(awaitTask(ScanQueue::all()).isEmpty());
    EXPECT_EQ(shop.scanCount(1), static_cast<std::size_t>(kDocuments));
    for (const QString& ref : refs) {
        EXPECT_EQ(shop.scansAcceptedOf(ref.toStdString()), 1u) << ref.toStdString();
        EXPECT_LE(shop.scanPostsOf(ref.toStdString()), 2u) << ref.toStdString();
        EXPECT_FALSE(QDir(ScanQueue::documentFolder(tenant, ref)).exists()) << ref.toStdString();
    }
    EXPECT_TRUE(QDir(ScanQueue::openedFolder()).entryList(QDir::Files).isEmpty());
    awaitTask(SecureStore::remove(key));
}

}  // namespace
}  // namespace norix
