// A signed-in user of business 7, the test back-end, the pages of the scan
// queue in the test's own folder, and a secure store that can be told to
// refuse reading one key or to answer late.
#pragma once

#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "app/services/api_service.h"
#include "app/services/json.h"
#include "app/services/scanning/document_capture.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/scanning/scan_vault.h"
#include "app/services/session.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/support/app_fixture.h"

namespace norix::testing {

// The in-memory store, with reads of chosen keys refused and every read
// answered after a pause when asked, as a real keyring may.
class ScanSecureStorage : public platform::InMemorySecureStorage {
  public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads[key];
        if (refusedKeys.count(key)) throw platform::SecureStorageError("refused");
        // The value as it stood when asked, answered later.
        const std::optional<QString> value = co_await InMemorySecureStorage::read(key);
        if (readPause.count() > 0) {
            QTimer t;
            t.setSingleShot(true);
            t.start(readPause);
            co_await t;
        }
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override {
        ++writes[key];
        co_await InMemorySecureStorage::write(key, value);
    }

    std::set<QString> refusedKeys;
    std::chrono::milliseconds readPause{0};
    std::map<QString, int> reads;
    std::map<QString, int> writes;
};

class ScanningFixture : public ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        store = std::make_shared<ScanSecureStorage>();
        secure = store;
        platform::Registry::set<platform::SecureStorage>(store);
        ScanQueue::useFolderForTests(supportDir());
        DocumentCapture::resetForTests();
    }
    void TearDown() override {
        DocumentCapture::resetForTests();
        ApiFixture::TearDown();
    }
    void signInBusiness(const Json& tenant = Json(7), int user = 1) {
        awaitTask(ApiService::setToken(QStringLiteral("tok-scan")));
        awaitTask(Session::save(Json{{"id", user}, {"tenant_id", tenant}, {"branch_id", 71}}));
    }
    // The stored list of the business, decoded; null when nothing is stored.
    Json stored(const QString& key = ScanQueue::storeKey()) const {
        const auto it = store->values().constFind(key);
        if (it == store->values().constEnd()) return Json();
        return parseJson(*it).value_or(Json("unreadable"));
    }
    void put(const QString& key, const QString& text) { awaitTask(store->write(key, text)); }
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    std::shared_ptr<ScanSecureStorage> store;
};

}  // namespace norix::testing
